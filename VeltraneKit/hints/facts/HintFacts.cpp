/*
 * Derives shares, percentiles and texts from facts already gathered, and converts the facts to and
 * from JSON. Derived values are computed on each call, and an empty optional stands for a missing
 * input or a denominator that is not positive, so callers can tell "unknown" from zero. Records
 * that hold lists sort them when made, and their medians and extremes depend on that order. Rate
 * facts live together in one shared, constant box that the setters replace as a whole. The retry
 * getters share one threshold on the capture share, which decides between the sensor's own figure
 * and Mist's.
 */
#include "hints/facts/HintFacts.hpp"

#include "host/Notation.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

std::optional<double> percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return std::nullopt;
    const auto index = static_cast<std::size_t>(std::round(double(sorted.size() - 1) * q));
    return sorted[std::min(index, sorted.size() - 1)];
}

// The negated test turns away zero, negative and not-a-number denominators alike.
std::optional<double> ratio(double numerator, double denominator) {
    if (!(denominator > 0)) return std::nullopt;
    return numerator / denominator;
}

} // namespace

std::optional<double> ninetiethPercentile(const std::vector<double>& sorted) { return percentile(sorted, 0.9); }
std::optional<double> tenthPercentile(const std::vector<double>& sorted) { return percentile(sorted, 0.1); }

// ---- nested records ----

std::vector<HintFacts::BTM::Response> HintFacts::BTM::declined() const {
    std::vector<Response> result;
    for (const auto& response : responses)
        if (response.declined()) result.push_back(response);
    return result;
}

// Sorts through madeFromFields, so the list may be handed over in any order.
HintFacts::Others::Others(std::vector<double> successes, std::int64_t quiet, std::optional<double> client)
    : successes(std::move(successes)), quiet(quiet), client(client) {
    madeFromFields();
}

// Has to run whenever the list was filled other than by the constructor, since the lowest and
// highest success are simply read from its ends.
void HintFacts::Others::madeFromFields() { std::sort(successes.begin(), successes.end()); }

std::optional<double> HintFacts::Others::medianSuccess() const { return median(successes); }
std::optional<double> HintFacts::Others::lowestSuccess() const {
    return successes.empty() ? std::nullopt : std::optional(successes.front());
}
std::optional<double> HintFacts::Others::highestSuccess() const {
    return successes.empty() ? std::nullopt : std::optional(successes.back());
}

std::optional<double> HintFacts::GroupData::framesPerSecond() const {
    return ratio(double(count.frames), double(count.seconds));
}
std::optional<double> HintFacts::GroupData::airtimeShare() const {
    // Dividing by a million turns microseconds into seconds: 300,000 µs of airtime within 1 s is a
    // share of 0.3.
    return ratio(double(count.airtime) / 1'000'000, double(count.seconds));
}
// Beacon intervals count in units of 1024 µs, so a DTIM period of 3 at an interval of 100 is 3 ×
// 100 × 0.001024 = 0.3072 s.
std::optional<double> HintFacts::GroupData::dtimSeconds() const {
    if (!dtimPeriod || !beaconInterval) return std::nullopt;
    return double(*dtimPeriod) * double(*beaconInterval) * 0.001024;
}

HintFacts::RadioClients::RadioClients(std::int64_t clients, std::int64_t counted, std::vector<double> sentAgain,
                                      std::vector<double> snr)
    : clients(clients), counted(counted), sentAgain(std::move(sentAgain)), snr(std::move(snr)) {
    madeFromFields();
}

// The percentiles below index straight into both lists and would return arbitrary values if these
// were not ascending.
void HintFacts::RadioClients::madeFromFields() {
    std::sort(sentAgain.begin(), sentAgain.end());
    std::sort(snr.begin(), snr.end());
}

std::optional<double> HintFacts::RadioClients::medianSentAgain() const { return median(sentAgain); }
// The ninetieth percentile stands for the worst, so a single extreme client does not set the
// figure in a larger group. For SNR low is bad, hence the tenth percentile there.
std::optional<double> HintFacts::RadioClients::worstSentAgain() const { return ninetiethPercentile(sentAgain); }
std::optional<double> HintFacts::RadioClients::medianSNR() const { return median(snr); }
std::optional<double> HintFacts::RadioClients::worstSNR() const { return tenthPercentile(snr); }

// Capped at 1, as a measured median can exceed the ceiling worked out for the client; 600 of 1200
// Mbps gives 0.5.
std::optional<double> HintFacts::Rates::ceilingShare() const {
    if (!median || !ceiling || !(ceiling->mbps > 0)) return std::nullopt;
    return std::min(1.0, *median / ceiling->mbps);
}
std::optional<double> HintFacts::Rates::oneStreamShare() const {
    return ratio(double(oneStream), double(withStreams));
}

std::optional<double> HintFacts::Reference::trustedDownlinkRetry(const HintConfiguration& configuration) const {
    // The success rate only has to be present; what comes back is the retry fraction, and only if
    // enough was captured.
    return trustedRetry(downlinkSuccess, downlinkRetryFraction, downlinkCaptureShare, configuration);
}
std::optional<double> HintFacts::Reference::trustedUplinkRetry(const HintConfiguration& configuration) const {
    return trustedRetry(uplinkSuccess, uplinkRetryFraction, uplinkCaptureShare, configuration);
}

std::optional<double> HintFacts::PowerSave::failedAfterWakeShare() const {
    const auto share = ratio(double(failedAfterWake), double(failed));
    // Capped so that counts that do not quite agree, such as 6 of 5, cannot give more than the
    // whole.
    return share ? std::optional(std::min(1.0, *share)) : std::nullopt;
}
std::optional<double> HintFacts::PowerSave::retriesPerWakeData() const {
    // A ratio and not a share, so it is left uncapped: 30 retries over 20 data frames give 1.5.
    return ratio(double(retriesAfterWake), double(dataAfterWake));
}
std::optional<double> HintFacts::PowerSave::retriesAfterWakeShare() const {
    const auto share = ratio(double(retriesAfterWake), double(retries));
    return share ? std::optional(std::min(1.0, *share)) : std::nullopt;
}

// Takes 58 bytes per MPDU off the carried rate: at 1000 MPDUs per second that is 1000 × 58 × 8 /
// 1,000,000 = 0.464 Mbps, so 10 Mbps leave 9.536. The result is never negative, and an input that
// is not a number gives 0.
std::optional<double> HintFacts::Carried::payloadMbps() const {
    if (!mpduRate) return std::nullopt;
    const double payload = mbps - *mpduRate * 58 * 8 / 1'000'000;
    if (std::isnan(payload)) return 0.0;
    return std::max(0.0, payload);
}

// The rate while actually sending: 50 Mbps carried in a quarter of the time is 200 Mbps on the
// air.
std::optional<double> HintFacts::Carried::onAir() const {
    if (!airtime || !(*airtime > 0)) return std::nullopt;
    return mbps / *airtime;
}

// ---- enumerations ----

std::span<const std::pair<HintFacts::Stall, std::string_view>> enumTexts(HintFacts::Stall) {
    using Stall = HintFacts::Stall;
    // Static storage keeps the returned span valid after the call. These texts are also what
    // fromRaw matches, so changing one stops previously stored text from being read.
    static constexpr std::array<std::pair<Stall, std::string_view>, 4> texts{{
        {Stall::passphrase, "passphrase"}, {Stall::login, "login"}, {Stall::cachedKey, "cachedKey"},
        {Stall::afterSAE, "afterSAE"}}};
    return texts;
}

std::span<const std::pair<HintFacts::Joins::Kind, std::string_view>> enumTexts(HintFacts::Joins::Kind) {
    using Kind = HintFacts::Joins::Kind;
    static constexpr std::array<std::pair<Kind, std::string_view>, 3> texts{{
        {Kind::login, "login"}, {Kind::reconnect, "reconnect"}, {Kind::roam, "roam"}}};
    return texts;
}

std::span<const std::pair<HintFacts::Disconnect::Order::Sign, std::string_view>> enumTexts(
    HintFacts::Disconnect::Order::Sign) {
    using Sign = HintFacts::Disconnect::Order::Sign;
    static constexpr std::array<std::pair<Sign, std::string_view>, 5> texts{{
        {Sign::fromClient, "fromClient"},
        {Sign::logoff, "logoff"},
        {Sign::clientDisconnect, "clientDisconnect"},
        {Sign::protectedWhileHeard, "protectedWhileHeard"},
        {Sign::keysDropped, "keysDropped"}}};
    return texts;
}

std::span<const std::pair<HintFacts::Disconnect::NotFromAP::Sign, std::string_view>> enumTexts(
    HintFacts::Disconnect::NotFromAP::Sign) {
    using Sign = HintFacts::Disconnect::NotFromAP::Sign;
    static constexpr std::array<std::pair<Sign, std::string_view>, 3> texts{{
        {Sign::saQueryAnswered, "saQueryAnswered"}, {Sign::signal, "signal"}, {Sign::sequence, "sequence"}}};
    return texts;
}

namespace {
template <typename E>
std::optional<E> fromRaw(std::string_view text) {
    // The default value only selects the overload of enumTexts. Matching is exact, including case,
    // and unknown text gives nullopt instead of a default value.
    for (const auto& [value, stored] : enumTexts(E{}))
        if (stored == text) return value;
    return std::nullopt;
}
} // namespace

std::optional<HintFacts::Stall> stallFromRaw(std::string_view text) { return fromRaw<HintFacts::Stall>(text); }
std::optional<HintFacts::Joins::Kind> joinsKindFromRaw(std::string_view text) {
    return fromRaw<HintFacts::Joins::Kind>(text);
}

// ---- the rate-facts box ----

std::optional<HintFacts::Rates> HintFacts::downlinkRates() const {
    // No box means none of the rate facts is known; with a box, the single part may still be
    // empty.
    return rateFacts ? rateFacts->value.downlink : std::nullopt;
}
std::optional<FirstTryCounts> HintFacts::firstTries() const {
    return rateFacts ? rateFacts->value.firstTries : std::nullopt;
}
std::optional<double> HintFacts::uplinkMedian() const {
    return rateFacts ? rateFacts->value.uplinkMedian : std::nullopt;
}
std::optional<OperatingMode> HintFacts::operatingMode() const {
    return rateFacts ? rateFacts->value.operatingMode : std::nullopt;
}

namespace {
// A copy of the current rate facts with one part replaced; no box when nothing is left.
template <typename Part>
void writeRatePart(Box<HintFacts::RateFacts>& box, std::optional<Part> HintFacts::RateFacts::*member,
                   std::optional<Part> value) {
    // Works on a copy because the boxed value is constant and may be shared with copies of these
    // facts, which must not see the change.
    auto facts = box ? box->value : HintFacts::RateFacts{};
    facts.*member = std::move(value);
    // Clearing the last part removes the box, so facts that were set and cleared look the same as
    // facts never set.
    if (facts == HintFacts::RateFacts{}) box = nullptr;
    else box = std::make_shared<const EquatableBox<HintFacts::RateFacts>>(std::move(facts));
}
} // namespace

// Passing nullopt clears this part and leaves the others alone; the setters can be called in any
// order.
void HintFacts::setDownlinkRates(std::optional<Rates> value) {
    writeRatePart(rateFacts, &RateFacts::downlink, std::move(value));
}
void HintFacts::setFirstTries(std::optional<FirstTryCounts> value) {
    writeRatePart(rateFacts, &RateFacts::firstTries, std::move(value));
}
void HintFacts::setUplinkMedian(std::optional<double> value) {
    writeRatePart(rateFacts, &RateFacts::uplinkMedian, value);
}
void HintFacts::setOperatingMode(std::optional<OperatingMode> value) {
    writeRatePart(rateFacts, &RateFacts::operatingMode, std::move(value));
}

// ---- derived values ----

std::optional<double> HintFacts::trustedRetry(std::optional<double> success, std::optional<double> retry,
                                              std::optional<double> captureShare,
                                              const HintConfiguration& configuration) {
    // Without a success rate, or with a capture share unknown or below the threshold, the retry
    // fraction is withheld. Retransmissions are easily missed when few frames are captured, and
    // the fraction would look too good.
    if (!success || !captureShare || !(*captureShare >= configuration.retransmitCaptureShare)) return std::nullopt;
    return retry;
}

// Gives Mist's figure just where the capture share is too low for trustedRetry; a share exactly at
// the threshold is enough for the sensor's own. An unknown share counts as too low unless the
// threshold is 0 or less. Even then a downlink success rate must exist.
std::optional<double> HintFacts::mistRetryFallback(const HintConfiguration& configuration) const {
    if (!downlinkSuccess) return std::nullopt;
    const bool tooLittle = downlinkCaptureShare ? *downlinkCaptureShare < configuration.retransmitCaptureShare
                                                : configuration.retransmitCaptureShare > 0;
    return tooLittle ? mistSentAgain : std::nullopt;
}

// Answers only when the channel is busy and would not be without this client. With a limit of 0.6,
// a utilization of 0.8 and a client share of 0.5, the others make up 0.3 and the result is 0.5;
// with a client share of 0.1 the others still reach 0.7 and there is none.
std::optional<double> HintFacts::ownBusyShare(const HintConfiguration& configuration) const {
    if (!qbssUtilization || !clientAirtimeShare) return std::nullopt;
    if (!(*qbssUtilization >= configuration.qbssHigh)) return std::nullopt;
    const double others = std::max(0.0, *qbssUtilization - *clientAirtimeShare);
    if (!(others < configuration.qbssHigh)) return std::nullopt;
    return clientAirtimeShare;
}

// Depends on rejoinAfter, which finish fills in, and looks only at the last disconnect in the
// list. A broadcast one does not count as open, since it gets no rejoin time.
bool HintFacts::lastDisconnectOpen() const {
    if (disconnects.empty()) return false;
    return !disconnects.back().broadcast && !disconnects.back().rejoinAfter;
}

std::string HintFacts::roamCountText() const {
    // A refused roam left the client where it was and is not counted.
    const auto seen = std::count_if(roams.begin(), roams.end(), [](const RoamFact& roam) { return roam.outcome != "refused"; });
    const auto unseen = static_cast<std::int64_t>(unseenRoams.size());
    const auto n = seen + unseen;
    const std::string count = n == 0 ? "no roam" : fmt::format("{} roam{}", n, n >= 2 ? "s" : "");
    // Two seen and one unseen give "3 roams, 1 the sensor did not see"; one unseen alone gives "1
    // roam the sensor did not see", where a separate number would only repeat the total.
    if (unseen == 0) return count;
    if (seen > 0) return fmt::format("{}, {} the sensor did not see", count, unseen);
    return count + " the sensor did not see";
}

// ---- the key-value form ----

nlohmann::json HintFacts::AccessCategories::encodeTo(std::string_view path) const {
    nlohmann::json j = nlohmann::json::object();
    j["counts"] = fields::encode(counts, jsonpath::child(path, "counts"));
    // An absent call is left out of the object and not written as null, while the counts are
    // always written.
    if (call) j["call"] = fields::encode(*call, jsonpath::child(path, "call"));
    return j;
}

HintFacts::AccessCategories HintFacts::AccessCategories::decodeFrom(const nlohmann::json& j, std::string_view path) {
    jsonpath::object(j, path);
    const auto& counts = jsonpath::required(j, "counts", path);
    // A missing key already fails in the lookup above; a null is reported separately as a type
    // mismatch, with the path of the field.
    if (counts.is_null())
        jsonpath::fail(JSONDecodingError::Kind::typeMismatch, jsonpath::child(path, "counts"), "a required value is null");
    auto decoded = fields::decode<Counts>(counts, jsonpath::child(path, "counts"));
    std::optional<Call> call;
    if (const auto* item = jsonpath::optional(j, "call")) call = fields::decode<Call>(*item, jsonpath::child(path, "call"));
    // Goes through the constructor, so decoded values are built the same way as gathered ones.
    return AccessCategories(std::move(decoded), std::move(call));
}

nlohmann::json HintFacts::toJSON() const { return fields::encode(*this, ""); }
HintFacts HintFacts::fromJSON(const nlohmann::json& j) { return fields::decode<HintFacts>(j, ""); }

// nlohmann::json finds these two functions by argument-dependent lookup, so they must stay in the
// namespace of HintFacts for its conversions to work.
void to_json(nlohmann::json& j, const HintFacts& facts) { j = facts.toJSON(); }
void from_json(const nlohmann::json& j, HintFacts& facts) { facts = HintFacts::fromJSON(j); }

} // namespace veltrane
