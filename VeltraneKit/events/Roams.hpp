#pragma once

// The client's moves from one access point to another. The connection tracker cuts the client's
// life into joins; a join that names the AP the client came from is a roam. The roam tracker
// follows those joins event by event, keeps one roam pending while its join runs, notes how the
// client authenticated, when it went off the air and came back, and how long the client, the AP
// and the authentication server behind the AP each made the others wait; it files the roam once
// the join completes, is refused or ends, and then times the first data frame with the new AP.
//
// A plain value fed once per frame, after the link analyzer, with the events of that frame.

#include "analysis/EngineConfiguration.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/Event.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class BSSTable;
class ConnectionTracker;
struct Frame;
struct MLOMapping;

struct Roam {
    // How the roam ended; a pending roam is `incomplete`.
    struct Outcome {
        enum class Case { refused, completed, failed, incomplete };

        Case kind = Case::incomplete;
        std::int64_t status = 0; ///< the refusing status code; 0 for every other case

        static Outcome refused(std::int64_t status) { return {Case::refused, status}; }
        static Outcome completed() { return {Case::completed, 0}; }
        static Outcome failed() { return {Case::failed, 0}; }
        static Outcome incomplete() { return {Case::incomplete, 0}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    enum class Method { ft, pmkCaching, fullLogin, sae, other };

    MACAddress from;                        ///< the AP the client came from
    MACAddress to;                          ///< the AP of the join
    double start = 0;                       ///< the join's start
    std::int64_t frame = 0;                 ///< the join's frame number
    std::optional<Radio> radio;
    std::optional<double> left;             ///< last time the client was heard sending to its old AP
    std::optional<double> rejoined;         ///< first roam message of the client after a `left` past `start`
    std::optional<std::int64_t> authAlgorithm; ///< of the client's authentication to the new AP
    bool reassociation = false;
    std::optional<std::int64_t> akm;
    bool pmkid = false;
    bool eap = false;                       ///< an EAP exchange ran with the new AP
    std::optional<double> done;             ///< the join's keys time, once completed
    std::optional<double> resumed;          ///< first data frame with the new AP after `done`
    Outcome outcome;
    double waitClient = 0;
    double waitAP = 0;
    double waitServer = 0;
    std::optional<std::int64_t> clientSignal; ///< strongest client frame to the new AP while pending

    Method method() const;
    // From `left` to `rejoined` (or `start`), never below 0; none without `left`.
    std::optional<double> offAir() const;
    // From `left` (or `start`) to `done`; none without `done`.
    std::optional<double> duration() const;
    // "roam from=... to=... method=... outcome=... [ms=...] [off_air_ms=...] wait_ms=c/a/s".
    std::string description() const;

    friend bool operator==(const Roam&, const Roam&) = default;
};

// The stored texts "ft", "pmkCaching", "fullLogin", "sae", "other".
std::string_view rawValue(Roam::Method method);
std::optional<Roam::Method> roamMethodFromRaw(std::string_view text);

// JSON: the stored text; any other text fails the decode.
void to_json(nlohmann::json& j, const Roam::Method& method);
void from_json(const nlohmann::json& j, Roam::Method& method);

class RoamTracker {
public:
    struct Message {
        double time = 0;
        bool fromClient = false;
        bool eapResponse = false; ///< it was the client's EAP response
        std::optional<std::string> request; ///< its label, client messages only
        std::optional<double> comeback; ///< s: the AP refused with status 30 and named when to come back
        friend bool operator==(const Message&, const Message&) = default;
    };

    // Two data frames with equal keys are one frame sent again.
    struct DataKey {
        MACAddress transmitter;
        std::int64_t tid = -1; ///< -1 without a TID
        std::int64_t sequence = 0;
        friend bool operator==(const DataKey&, const DataKey&) = default;
    };

    struct Data {
        double time = 0;
        std::optional<DataKey> key; ///< none without a sequence number
        friend bool operator==(const Data&, const Data&) = default;
    };

    struct Held {
        Event event;
        std::optional<Radio> radio;
        friend bool operator==(const Held&, const Held&) = default;
    };

    explicit RoamTracker(EngineConfiguration configuration = {});

    // One frame with the events the link analyzer made of it; `connection` is the link's tracker
    // after the frame; `table` and `mapping` (may be null) serve the same-AP test.
    void add(const Frame& frame, const std::vector<Event>& events, const std::set<MACAddress>& clientAddresses,
             const ConnectionTracker& connection, std::optional<Radio> radio, const BSSTable& table,
             const MLOMapping* mapping);

    // The filed roams followed by the pending one.
    std::vector<Roam> allRoams() const;

    EngineConfiguration configuration;
    std::vector<Roam> roams; ///< in the order they were filed
    std::optional<Roam> pending;
    std::optional<std::size_t> join; ///< index of the followed join
    std::optional<Message> lastMessage;
    std::optional<double> lastToCurrent;
    std::vector<Data> dataWithCurrent;
    std::optional<MACAddress> activityAP;
    std::optional<std::size_t> resuming; ///< index in `roams` of the roam awaiting its first data
    std::vector<Held> held;

    friend bool operator==(const RoamTracker&, const RoamTracker&) = default;

private:
    struct Call;

    void noteJoin(const Call& call);
    void startRoam(const Call& call);
    void finishPending(const Call& call);
    void completePending(std::optional<double> keys);
    void hold(const Call& call, const Event& event);
    void noteMessage(const Event& event);
    bool activeBefore(double x) const;
    void noteActivity(const Call& call, double now);
    void noteResumption(const Call& call, double now);
};

} // namespace veltrane
