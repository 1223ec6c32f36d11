/*
 * Follows group key renewals in three steps. Frames to the client become requests that start or
 * extend a run, later ACKs and client data frames set flags on requests already stored, and a
 * disconnect makes note sum up the best matching run. Frames must arrive in capture order and
 * before the disconnect they precede, because matching looks at a run's newest request or at what
 * waits on a radio. The ACK, client and disconnect paths read the shared state first and call
 * mutate only when they have something to write. The JSON functions carry the summaries, not the
 * runs.
 */
#include "events/GroupKeyRequests.hpp"

#include "decode/Frame.hpp"
#include "events/EapolKeyMessage.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace veltrane {

// An encrypted group message 1 carries the wrapped group key: shorter bodies are something else.
static constexpr std::int64_t shortestRequest = 147; // bytes
// The length recorded for a group message 1 that was decoded, not encrypted.
static constexpr std::int64_t decodedMessage = -1;
// A client data frame this soon after a request counts as its answer.
static constexpr double answerWindow = 0.1; // s
// An AP resends an unanswered message after at least this long and gives up well within the
// longest; a request outside the two starts a new run.
static constexpr double shortestResend = 0.2; // s
// Not larger than lookBack, so the pruning in add never removes the request that the new one
// follows.
static constexpr double longestResend = 30;   // s
// A disconnect looks back this far for the run that preceded it.
static constexpr double lookBack = 30; // s

void GroupKeyRequests::add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio,
                           std::int64_t ctsWindow) {
    constexpr std::int64_t ackType = 29;
    if (frame.typeSubtype == ackType) {
        if (!frame.tsf || state->waiting.waiting.empty()) return;
        // Looked at before changing anything, so that most ACKs leave a shared state shared.
        const auto waiting = state->waiting.waiting.find(radio);
        if (waiting == state->waiting.waiting.end() || frame.ra != waiting->second.ap ||
            !withinTSFWindow(waiting->second.tsf, *frame.tsf, ctsWindow))
            return;
        // acknowledge repeats the radio, receiver and window checks made above on the same entry,
        // so the tag is present and can be dereferenced. The two sets of checks must stay equal.
        auto& s = state.mutate();
        const auto tag = s.waiting.acknowledge(radio, frame.ra, *frame.tsf, ctsWindow);
        const auto run = s.runs.find(tag->tid);
        if (run == s.runs.end()) return;
        // The request may be gone: another radio can have started a new run for this TID while
        // this radio still waited, so a miss is normal.
        const auto request = std::find_if(run->second.rbegin(), run->second.rend(),
                                          [&](const Request& r) { return r.time == tag->time; });
        if (request != run->second.rend()) request->acknowledged = true;
        return;
    }
    // Null data frames carry no payload, so they count neither as a request nor as the client's
    // answer.
    if (frame.kind() != Frame::Kind::data || frame.isNullData() || !frame.ta || !frame.ra) return;

    if (clients.contains(*frame.ta)) {
        // Only the newest request of a run can be answered, and only once. After a request at
        // 10.00 s, client data at 10.06 s answers it, but data at 10.15 s or before 10.00 s does
        // not.
        const auto answers = [&](const std::vector<Request>& run) {
            if (run.empty() || run.back().clientSent) return false;
            const double after = frame.time - run.back().time;
            return after >= 0 && after <= answerWindow;
        };
        if (std::none_of(state->runs.begin(), state->runs.end(), [&](const auto& entry) { return answers(entry.second); }))
            return;
        // One client frame can answer the newest requests of several TIDs at once.
        for (auto& [tid, run] : state.mutate().runs)
            if (answers(run)) run.back().clientSent = true;
        return;
    }

    if (!clients.contains(*frame.ra) || !frame.sequence) return;
    std::int64_t length = decodedMessage;
    const bool groupMessage = frame.eapol().eapolType == 3 && frame.eapol().keyInfo &&
                              eapolKeyMessage(static_cast<std::uint16_t>(*frame.eapol().keyInfo & 0xFFFF)) ==
                                  EapolKeyMessage::group1;
    // A decoded message 1 counts whatever its size. Anything else needs a protected body: 146
    // bytes are ignored, 147 are taken as a request.
    if (!groupMessage) {
        const auto body = frame.protectedBodyLength();
        if (!body || *body < shortestRequest) return;
        length = *body;
    }

    auto& s = state.mutate();
    auto& run = s.runs[frame.tid];
    // A retry with the newest request's sequence number is the same request sent again and is not
    // counted twice. It still reaches wait below with its own TSF, since an ACK to the retry could
    // lie outside the window measured from the first copy.
    const bool resend = !run.empty() && frame.retry && run.back().sequence == frame.sequence;
    if (!resend) {
        const Request request{frame.time, *frame.ta, frame.tid, length, frame.sequence, false, false};
        const auto sinceLast = run.empty() ? 0.0 : frame.time - run.back().time;
        // All requests of a run share one AP and one length, which lets note judge a run by its
        // first entry. With equal lengths, requests at 5.0 s and 6.0 s form a run of two; another
        // at 6.1 s is only 0.1 s later, so it replaces them as a run of one.
        if (!run.empty() && run.back().ap == *frame.ta && run.back().length == length &&
            sinceLast >= shortestResend && sinceLast <= longestResend) {
            // Requests beyond the look-back of any later disconnect can never be counted again;
            // dropping them keeps a run that a sender stretches for ever from growing with it.
            std::erase_if(run, [&](const Request& r) { return frame.time - r.time > lookBack; });
            run.push_back(request);
        } else {
            run.assign(1, request);
        }
    }
    // The tag holds the stored request's time, not this frame's, so an ACK to a retry marks the
    // original entry.
    if (frame.tsf) s.waiting.wait(radio, WaitTag{frame.tid, run.back().time}, *frame.tsf, *frame.ta);
}

GroupKeyRequests::Runs GroupKeyRequests::recentRuns(const Runs& runs, double at) {
    Runs recent;
    for (const auto& [tid, run] : runs) {
        auto& kept = recent[tid];
        // For a disconnect at 100 s, a request at 70 s is kept, while one at 69.9 s or at 100 s
        // itself is not.
        for (const auto& request : run)
            if (request.time < at && at - request.time <= lookBack) kept.push_back(request);
    }
    return recent;
}

void GroupKeyRequests::note(MACAddress ap, double at) {
    // Points into the local copy `recent`, which outlives every use, so the mutate at the end
    // cannot invalidate it.
    const std::vector<Request>* chosen = nullptr;
    const auto recent = recentRuns(state->runs, at);
    for (const auto& [tid, run] : recent) {
        if (run.empty() || run.front().ap != ap) continue;
        // One encrypted frame alone may be anything long; a decoded message 1 is certain.
        if (run.size() < 2 && run.front().length != decodedMessage) continue;
        // The run with the latest last request wins. On a tie the first in map order stays, and an
        // absent TID sorts before any number.
        if (!chosen || run.back().time > chosen->back().time) chosen = &run;
    }
    if (!chosen) return;

    const auto& run = *chosen;
    Series series;
    series.first = run.front().time;
    series.last = run.back().time;
    series.count = static_cast<std::int64_t>(run.size());
    series.acknowledged = std::count_if(run.begin(), run.end(), [](const Request& r) { return r.acknowledged; });
    series.answered = std::count_if(run.begin(), run.end(), [](const Request& r) { return r.clientSent; });
    // The marker -1 stays internal: a decoded message 1 gives an absent length.
    if (run.front().length != decodedMessage) series.length = run.front().length;
    series.tid = run.front().tid;
    state.mutate().beforeDisconnect.insert_or_assign(at, series);
}

void to_json(nlohmann::json& j, const GroupKeyRequests::Series& series) {
    j = nlohmann::json{{"first", series.first},
                       {"last", series.last},
                       {"count", series.count},
                       {"acknowledged", series.acknowledged},
                       {"answered", series.answered}};
    if (series.length) j["length"] = *series.length;
    if (series.tid) j["tid"] = *series.tid;
}

// Treats a null value like a missing key. The pointer refers into `j` and is valid only as long as
// that value.
static const nlohmann::json* member(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

static const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    const auto* value = member(j, key);
    if (!value)
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("A group-key series has no value for the key \"{}\".", key));
    return *value;
}

// An unsigned value above the signed 64-bit maximum is refused, as the conversion would change it.
// A float such as 3.0 is refused too.
static std::int64_t integerOf(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a group-key series is not an integer.", key));
    return value.get<std::int64_t>();
}

static double numberOf(const nlohmann::json& value, const char* key) {
    if (!value.is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of a group-key series is not a number.", key));
    return value.get<double>();
}

void from_json(const nlohmann::json& j, GroupKeyRequests::Series& series) {
    // Without this check, a value of another type would be reported as a missing key.
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "A group-key series must be a JSON object.");
    // Decoded into a local first, so a throw halfway leaves the caller's series unchanged.
    GroupKeyRequests::Series decoded;
    decoded.first = numberOf(required(j, "first"), "first");
    decoded.last = numberOf(required(j, "last"), "last");
    decoded.count = integerOf(required(j, "count"), "count");
    decoded.acknowledged = integerOf(required(j, "acknowledged"), "acknowledged");
    decoded.answered = integerOf(required(j, "answered"), "answered");
    if (const auto* length = member(j, "length")) decoded.length = integerOf(*length, "length");
    if (const auto* tid = member(j, "tid")) decoded.tid = integerOf(*tid, "tid");
    series = decoded;
}

} // namespace veltrane
