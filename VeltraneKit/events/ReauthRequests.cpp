#include "events/ReauthRequests.hpp"

#include "analysis/RequiredJSON.hpp"

#include "decode/Frame.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <map>

namespace veltrane {

// Encrypted bodies up to this length are too short for anything but an EAP request.
static constexpr std::int64_t longestRequest = 43; // bytes
// A client data frame this soon after a request counts as its answer.
static constexpr double reauthAnswerWindow = 0.1; // s
// A run whose last request is older than this is over; a request this much after the previous
// one of its TID still joins its run.
static constexpr double runAge = 60; // s
// Gaps shorter than this are resends of one attempt, not the AP's back-off.
static constexpr double shortestGap = 1.0; // s
// The longest gap must reach this multiple of the first for the resends to have backed off.
static constexpr double backOff = 1.5;
// A series needs at least this many unanswered requests.
static constexpr std::int64_t fewestUnanswered = 3;

void ReauthRequests::add(const Frame& frame, const std::set<MACAddress>& clients, std::optional<Radio> radio) {
    constexpr std::int64_t ackType = 29;
    if (frame.typeSubtype == ackType) {
        if (!frame.tsf) return;
        if (const auto index = waiting.acknowledge(radio, frame.ra, *frame.tsf, ctsWindow);
            index && *index < requests->size())
            requests.mutate()[*index].acknowledged = true;
        return;
    }
    if (frame.kind() != Frame::Kind::data || frame.isNullData() || !frame.ta || !frame.ra) return;

    if (clients.contains(*frame.ta)) {
        // Only the requests just before the frame can be answered by it; the walk looks no further.
        std::vector<std::size_t> answered;
        for (std::size_t i = requests->size(); i-- > 0;) {
            const auto& request = (*requests)[i];
            const double before = frame.time - request.time;
            if (before < 0) continue;
            if (!(before <= reauthAnswerWindow)) break;
            if (!request.clientSent) answered.push_back(i);
        }
        if (!answered.empty()) {
            auto& recorded = requests.mutate();
            for (const auto i : answered) recorded[i].clientSent = true;
        }
    }

    if (!clients.contains(*frame.ra) || !frame.sequence) return;
    const auto length = frame.protectedBodyLength();
    if (!length || *length > longestRequest) return;
    const bool repeat = frame.retry && !requests->empty() && requests->back().sequence == frame.sequence;
    if (!repeat)
        requests.mutate().push_back(Request{frame.time, *frame.ta, frame.tid, *length, frame.sequence, false, false});
    if (frame.tsf) waiting.wait(radio, requests->size() - 1, *frame.tsf, *frame.ta);
}

namespace {

using Request = ReauthRequests::Request;
using Series = ReauthRequests::Series;

// A run's series as its first request begins it.
Series begun(const Request& request) {
    const std::int64_t unanswered = request.acknowledged && !request.clientSent ? 1 : 0;
    return Series{request.time, request.time, 1, unanswered, request.tid, request.length, 0, 0};
}

// The run grown by its next request; `gaps` counts the gaps of at least a second between them.
void grow(Series& series, std::int64_t& gaps, const Request& request) {
    const double gap = request.time - series.last;
    if (gap >= shortestGap) {
        if (gaps == 0) series.firstGap = gap;
        series.longestGap = std::max(series.longestGap, gap);
        gaps += 1;
    }
    series.last = request.time;
    series.count += 1;
    if (request.acknowledged && !request.clientSent) series.unanswered += 1;
}

// Enough requests went unanswered, and the gaps grew where there are two or more.
bool qualifies(const Series& series, std::int64_t gaps) {
    if (series.unanswered < fewestUnanswered) return false;
    return !(gaps >= 2 && !(series.longestGap >= backOff * series.firstGap));
}

} // namespace

std::optional<ReauthRequests::Series> ReauthRequests::Series::make(const std::vector<Request>& run, double at) {
    if (run.empty()) return std::nullopt;
    if (at - run.back().time > runAge) return std::nullopt;
    Series series = begun(run.front());
    std::int64_t gaps = 0;
    for (std::size_t i = 1; i < run.size(); ++i) grow(series, gaps, run[i]);
    if (!qualifies(series, gaps)) return std::nullopt;
    return series;
}

void ReauthRequests::Runs::add(const Request& request) {
    if (const auto found = newest_.find(request.tid); found != newest_.end()) {
        Run& run = runs_[found->second];
        auto& series = run.series;
        // Every request of a run has the length of its first.
        if (series.length == request.length && request.time - series.last <= runAge) {
            if (qualifies(series, run.gaps)) series_.erase({series.last, found->second});
            grow(series, run.gaps, request);
            if (qualifies(series, run.gaps)) series_.insert({series.last, found->second});
            return;
        }
    }
    newest_[request.tid] = runs_.size();
    Run run;
    run.series = begun(request);
    if (qualifies(run.series, run.gaps)) series_.insert({request.time, runs_.size()});
    runs_.push_back(run);
}

std::optional<ReauthRequests::Series> ReauthRequests::Runs::latest(double at) const {
    if (series_.empty()) return std::nullopt;
    const auto& [last, index] = *series_.begin();
    if (at - last > runAge) return std::nullopt;
    return runs_[index].series;
}

std::optional<ReauthRequests::Series> ReauthRequests::series(MACAddress ap, const std::vector<Request>& requests,
                                                              double until, double from) {
    // A time that is not a number, or an infinite one, never lies strictly between the two.
    Runs runs;
    for (const auto& request : requests)
        if (request.ap == ap && request.time > from && request.time < until) runs.add(request);
    return runs.latest(until);
}

void to_json(nlohmann::json& j, const ReauthRequests::Series& series) {
    j = nlohmann::json{{"first", series.first},           {"last", series.last},
                       {"count", series.count},           {"unanswered", series.unanswered},
                       {"length", series.length},         {"firstGap", series.firstGap},
                       {"longestGap", series.longestGap}};
    if (series.tid) j["tid"] = *series.tid;
}

static const nlohmann::json* jsonMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

static const nlohmann::json& requiredMember(const nlohmann::json& j, const char* key) {
    const auto* value = jsonMember(j, key);
    if (!value)
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    return *value;
}

using requiredjson::integer;
using requiredjson::number;

void from_json(const nlohmann::json& j, ReauthRequests::Series& series) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected a reauthentication series object");
    ReauthRequests::Series decoded;
    decoded.first = number(requiredMember(j, "first"), "first");
    decoded.last = number(requiredMember(j, "last"), "last");
    decoded.count = integer(requiredMember(j, "count"), "count");
    decoded.unanswered = integer(requiredMember(j, "unanswered"), "unanswered");
    if (const auto* tid = jsonMember(j, "tid")) decoded.tid = integer(*tid, "tid");
    decoded.length = integer(requiredMember(j, "length"), "length");
    decoded.firstGap = number(requiredMember(j, "firstGap"), "firstGap");
    decoded.longestGap = number(requiredMember(j, "longestGap"), "longestGap");
    series = decoded;
}

} // namespace veltrane
