#pragma once

// The client's 802.1X logins (and reauthentications) as the air showed them, rebuilt on demand from
// a link's events: from the first EAP message to EAP-Success or EAP-Failure, or to the event that
// cut the login short. Each login is split into the waits that say who kept the other side
// waiting: the client answering the AP's request (`client`), the AP and its RADIUS server sending
// the next request after the client's answer (`radius`), and a wait for the server that never got
// its answer (`unanswered`). Nothing is stored between calls.

#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct Event;

struct EAPExchange {
    enum class Outcome { success, failure, incomplete };

    // One wait of the exchange, from the message that began it to the one that ended it.
    struct Step {
        enum class Kind {
            client,     ///< from the AP's request to the client's response
            radius,     ///< from the client's response to the AP's next request, success or failure
            unanswered, ///< from the client's response to the event that cut the exchange short
        };

        Kind kind = Kind::client;
        double start = 0;                 ///< time of the message that began the wait
        double end = 0;                   ///< time of the message or event that ended it
        std::int64_t frame = 0;           ///< frame number of the message that began the wait
        std::optional<std::int64_t> id;   ///< EAP identifier of that message
        std::optional<std::int64_t> type; ///< EAP type of that message

        double duration() const { return end - start; }

        friend bool operator==(const Step&, const Step&) = default;
    };

    // The wait for the server that was still running when the exchange was cut short.
    struct Unanswered {
        enum class End { clientRestart, clientDisconnect, apRestart, apDisconnect };

        double wait = 0; ///< s, from the client's response to the event that cut the exchange short
        End end = End::clientRestart;

        friend bool operator==(const Unanswered&, const Unanswered&) = default;
    };

    double start = 0;                  ///< time of the event that opened the exchange
    std::optional<double> end;         ///< time of the event that closed it; empty when cut short by a restart
    std::int64_t firstFrame = 0;       ///< frame number of the opening event
    std::optional<Radio> radio;        ///< capture radio of the opening event
    Outcome outcome = Outcome::incomplete;
    std::optional<std::string> identityHash; ///< of the client's last identity response that had one
    std::optional<std::int64_t> method;      ///< type of the AP's last request of type 4 or more
    std::vector<double> radiusLatencies;     ///< s, one per radius step, in order
    std::int64_t requestRetransmissions = 0; ///< AP requests that repeated the previous identifier
    std::optional<Unanswered> unanswered;
    std::optional<double> failureWait; ///< s, from the waiting response to an EAP-Failure
    bool clientAlert = false; ///< ended in EAP-Failure after a client response with a TLS alert
    bool clientLeft = false;  ///< the client disconnected from the AP of a request it had not answered
    bool clientHeard = false; ///< that request was resent and the client had acknowledged a copy of it
    std::vector<Step> steps;  ///< in the order the waits ended

    // Field by field; doubles are equal only when neither is NaN.
    friend bool operator==(const EAPExchange&, const EAPExchange&) = default;
};

inline constexpr std::array<EAPExchange::Outcome, 3> allEAPOutcomes{
    EAPExchange::Outcome::success, EAPExchange::Outcome::failure, EAPExchange::Outcome::incomplete};
// "success", "failure", "incomplete".
std::string_view rawValue(EAPExchange::Outcome outcome);
std::optional<EAPExchange::Outcome> eapOutcomeFromRaw(std::string_view text);

inline constexpr std::array<EAPExchange::Unanswered::End, 4> allUnansweredEnds{
    EAPExchange::Unanswered::End::clientRestart, EAPExchange::Unanswered::End::clientDisconnect,
    EAPExchange::Unanswered::End::apRestart, EAPExchange::Unanswered::End::apDisconnect};
// "clientRestart", "clientDisconnect", "apRestart", "apDisconnect"; also the JSON form.
std::string_view rawValue(EAPExchange::Unanswered::End end);
std::optional<EAPExchange::Unanswered::End> unansweredEndFromRaw(std::string_view text);
// "the client started over", "the client left", "the AP started over", "the AP disconnected the client".
std::string_view text(EAPExchange::Unanswered::End end);
// The AP's side, not the client, ended the wait.
bool fromAP(EAPExchange::Unanswered::End end);

void to_json(nlohmann::json& j, const EAPExchange::Unanswered::End& end);
// Any text other than the four fails with JSONDecodingError.
void from_json(const nlohmann::json& j, EAPExchange::Unanswered::End& end);
// {"wait", "end"}; both required.
void to_json(nlohmann::json& j, const EAPExchange::Unanswered& unanswered);
void from_json(const nlohmann::json& j, EAPExchange::Unanswered& unanswered);

namespace Handshakes {

// The EAP exchanges of one link in the order they opened: `events` in capture order, and the
// capture times of the AP's EAP requests that the client acknowledged at the link layer.
std::vector<EAPExchange> eapExchanges(const std::vector<Event>& events, const std::set<double>& acknowledged);
// The same over a link's own list, without a copy of it.
std::vector<EAPExchange> eapExchanges(const ChunkedList<Event>& events, const std::set<double>& acknowledged);

} // namespace Handshakes

} // namespace veltrane
