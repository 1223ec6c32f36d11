/*
 * Turns the files of a recorded session into one sorted recording that players share. Each radio's
 * capture is decoded on a thread of its own, rid of frames with broken times and sorted; once the
 * threads have joined, the frames are merged and the statuses appended in radio order. Metadata
 * and survey scans follow, with host times converted to the sensor clock, and a final sort puts
 * the event lists in the order later reads rely on. A stop or a failure leaves the load as an
 * exception, so a partial recording is never returned.
 */
#include "session/replay/ReplayRecording.hpp"

#include "capturefiles/MappedFile.hpp"
#include "capturefiles/PcapFile.hpp"
#include "capturefiles/TimeOutliers.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "host/BoundedJSON.hpp"
#include "host/Error.hpp"
#include "host/ProcessRunner.hpp"
#include "host/RegularFile.hpp"
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "session/replay/ReplayPlayer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <thread>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <limits>

namespace veltrane {

namespace fs = std::filesystem;

// Reads the decimal digits after the first " run=" and ignores what follows them, so "x run=12 y"
// gives 12. Gives nothing when the marker is absent, no digit follows it, or the number does not
// fit.
std::optional<std::int64_t> statusRun(std::string_view line) {
    const auto at = line.find(" run=");
    if (at == std::string_view::npos) return std::nullopt;
    std::int64_t run = 0;
    std::size_t k = at + 5;
    const std::size_t first = k;
    for (; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k) {
        const int digit = line[k] - '0';
        // Tested before multiplying, since signed overflow is undefined. With run at
        // 922337203685477580, a digit 7 still fits the 64-bit maximum, while a digit 8 lowers the
        // limit to 922337203685477579 and is refused.
        if (run > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        run = run * 10 + digit;
    }
    if (k == first) return std::nullopt;
    return run;
}

// The run of each non-empty line of a status file; none for a file that is gone or is not UTF-8, so
// that its statuses (which the link gives none of then either) line up with no runs. Throws
// FileError for anything but a regular status file, as the link's capture fails for it.
static std::vector<std::optional<std::int64_t>> statusRuns(const fs::path& file) {
    const auto read = RegularFile::read(file, FileKind::statusFile);
    if (!read) return {};
    const std::string& text = *read;
    if (repairedUTF8(text) != text) return {};
    checkStatusLines(file, text);
    std::vector<std::optional<std::int64_t>> runs;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Empty lines add no entry, but a line without a run adds an empty one, so that entry k
        // belongs to status k. The text "a run=1", a blank line, then "b" gives 1 and none.
        if (end > at) runs.push_back(statusRun(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    return runs;
}

// A file the link found, read whole; one gone since is a FileError as any other.
static std::string readWhole(const fs::path& file, const FileKind& kind) {
    auto read = RegularFile::read(file, kind);
    if (!read) throw FileError(file, ENOENT);
    return std::move(*read);
}

// Ascending by `key`; a NaN key goes last so the order stays strict.
template <typename T, typename Key>
static void sortStably(std::vector<T>& list, Key key) {
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        const double x = key(a);
        const double y = key(b);
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return x < y;
    });
}

void ReplayRecording::sort() {
    frames.sort();
    // A status without a time sorts as minus infinity, ahead of all timed ones. The player uses
    // the same value when it decides whether a status is due, so the two must agree.
    sortStably(statuses, [](const RadioStatus& s) { return s.time.value_or(-std::numeric_limits<double>::infinity()); });
    sortStably(searches, [](const SessionAnalyzer::ClientSearch& s) { return s.started; });
    // Sleeps, like deaf stretches below, are ordered by end because the player feeds them once
    // their end has passed and stops at the first one that is not due.
    sortStably(sleeps, [](const TimeWindow& w) { return w.end; });
    sortStably(detachments, [](const TimeWindow& w) { return w.start; });
    sortStably(deaf, [](const SessionAnalyzer::DeafStretch& d) { return d.window.end; });
}

std::shared_ptr<const ReplayRecording>
ReplayRecording::init(std::vector<RadioFrame> frames, std::vector<RadioStatus> statuses,
                      std::vector<SessionAnalyzer::ClientSearch> searches, std::vector<TimeWindow> sleeps,
                      std::vector<TimeWindow> detachments, std::vector<SessionAnalyzer::DeafStretch> deaf,
                      std::set<CaptureSource::Limit> sourceLimits, CapturePlace place,
                      PerRadio<RecordingShortfall> shortfall) {
    return init(FrameStore(std::move(frames)), std::move(statuses), std::move(searches), std::move(sleeps),
                std::move(detachments), std::move(deaf), std::move(sourceLimits), place, std::move(shortfall));
}

std::shared_ptr<const ReplayRecording>
ReplayRecording::init(FrameStore frames, std::vector<RadioStatus> statuses,
                      std::vector<SessionAnalyzer::ClientSearch> searches, std::vector<TimeWindow> sleeps,
                      std::vector<TimeWindow> detachments, std::vector<SessionAnalyzer::DeafStretch> deaf,
                      std::set<CaptureSource::Limit> sourceLimits, CapturePlace place,
                      PerRadio<RecordingShortfall> shortfall) {
    // Takes the lists in any order, since sort() runs before the recording is shared as const.
    // Survey scans, reference addresses and the group data flag are not set on this path.
    auto recording = std::make_shared<ReplayRecording>();
    recording->frames = std::move(frames);
    recording->statuses = std::move(statuses);
    recording->searches = std::move(searches);
    recording->sleeps = std::move(sleeps);
    recording->detachments = std::move(detachments);
    recording->deaf = std::move(deaf);
    recording->sourceLimits = std::move(sourceLimits);
    recording->place = place;
    recording->shortfall = std::move(shortfall);
    recording->sort();
    return recording;
}

std::optional<double> ReplayRecording::start() const {
    if (frames.empty()) return std::nullopt;
    // The first frame is the earliest only because the frames have been sorted.
    return frames.front().frame.time;
}

std::optional<double> ReplayRecording::end() const {
    if (frames.empty()) return std::nullopt;
    return frames.back().frame.time;
}

std::vector<TimeWindow> ReplayRecording::awaySpans(const std::optional<std::set<MACAddress>>& client,
                                                   double gap) const {
    // Within each detachment, finds the stretches of at least `gap` seconds between frames sent by
    // the client, counting the detachment's two ends as marks too. A detachment from 100 to 400
    // with client frames at 130 and 350 gives the marks 100, 130, 350, 400; with a gap of 60 only
    // 130 to 350 becomes a span.
    std::vector<TimeWindow> spans;
    if (detachments.empty() || !client || client->empty()) return spans;
    std::vector<double> times;
    for (const auto& detachment : detachments) {
        times.clear();
        times.push_back(detachment.start);
        // The binary search needs the frames in time order. Frames whose time is NaN sit last and
        // compare false here, as they do in the loop's bound below, so they neither upset the
        // search nor get counted.
        auto it = std::lower_bound(frames.begin(), frames.end(), detachment.start,
                                   [](const RadioFrame& f, double t) { return f.frame.time < t; });
        for (; it != frames.end() && it->frame.time <= detachment.end; ++it)
            if (it->frame.ta && client->contains(*it->frame.ta)) times.push_back(it->frame.time);
        times.push_back(detachment.end);
        for (std::size_t k = 1; k < times.size(); ++k)
            if (times[k] - times[k - 1] >= gap) spans.push_back({times[k - 1], times[k]});
    }
    // Detachments come by start and may overlap, so a long early one can yield a span that ends
    // after those of a later one. The player consumes spans by end.
    sortStably(spans, [](const TimeWindow& w) { return w.end; });
    return spans;
}

namespace {

// What one radio's capture gives: its frames, in frame order once the radio's stages are done; its
// statuses and shortfall, joined in radio order afterwards.
struct RadioPart {
    FrameStore frames;
    std::vector<RadioStatus> statuses;
    std::optional<RecordingShortfall> shortfall;
};

// Stage 1: the radio's frames in the order the decoder yields them.
void decodeRadio(RadioPart& part, CaptureStream& capture, const std::shared_ptr<UnreadableLines>& unreadable,
                 const FrameDecoder& decoder, Radio radio, std::stop_token stop) {
    auto decoded = decoder.decodeFrames(capture.pcap, unreadable);
    for (;;) {
        if (stop.stop_requested()) {
            // Both the decoder's stream and the capture feeding it are cancelled before leaving,
            // so that neither goes on producing for a reader that is gone.
            decoded.cancel();
            capture.pcap.cancel();
            throw CancellationError();
        }
        auto batch = decoded.receiveAll(stop);
        if (batch.empty()) {
            if (stop.stop_requested()) continue; // the wait was stopped, not the stream ended
            break;
        }
        for (auto& frame : batch) part.frames.push_back(RadioFrame{radio, std::move(frame)});
    }
}

// Leaves out the records whose time a damaged header put more than a day from both records beside
// them in the radio's file (the decoder gives a radio's frames in file order: this runs before
// their sort); returns how many.
std::int64_t dropTimeOutliers(FrameStore& frames) {
    TimeOutliers::Finder finder;
    for (const auto& frame : frames) finder.add(frame.frame.time);
    const auto outliers = finder.finish();
    if (outliers.empty()) return 0;
    // One pass walks the frames and the outlier indexes together, which needs the indexes
    // ascending. Kept frames slide down over the dropped ones: with four frames and outlier 1,
    // frame 2 moves to slot 1, frame 3 to slot 2, and truncate(3) removes the leftover.
    auto next = outliers.begin();
    std::size_t kept = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (next != outliers.end() && *next == static_cast<std::int64_t>(k)) {
            ++next;
            continue;
        }
        // Before the first outlier both positions are equal, and the test avoids moving a frame
        // onto itself.
        if (kept != k) frames.mutableAt(kept) = std::move(frames.mutableAt(k));
        ++kept;
    }
    frames.truncate(kept);
    return static_cast<std::int64_t>(outliers.size());
}

void loadRadio(RadioPart& part, const ReplaySensorLink& link, const FrameDecoder& decoder, Radio radio,
               std::stop_token stop) {
    // The file's extent is read before its frames pile up: reading it walks every record, and the
    // file's pages count as the load's own while that lasts. It is the extent the link delivers up
    // to, read the same way; its error is told in its place, after the frame stream's.
    std::optional<PcapCut> cut;
    std::exception_ptr cutFailure;
    try {
        cut = link.cut(radio);
    } catch (...) {
        cutFailure = std::current_exception();
    }
    auto capture = link.capture(radio, "");
    auto unreadable = std::make_shared<UnreadableLines>();
    decodeRadio(part, capture, unreadable, decoder, radio, stop);
    if (cutFailure) std::rethrow_exception(cutFailure);
    const auto damaged = dropTimeOutliers(part.frames);
    // Stage 3; stage 2 has no rule yet.
    part.frames.sort();
    // The unreadable count is final only now that the decoder's stream has been drained. With no
    // cut, no unreadable line and no dropped frame, the shortfall stays empty, which tells a
    // complete capture from one with losses.
    if (cut || unreadable->count() > 0 || damaged > 0)
        part.shortfall = RecordingShortfall{cut, unreadable->count(), damaged};

    std::vector<std::optional<std::int64_t>> runs;
    // A radio without a status file leaves the list empty, and each of its statuses then gets no
    // run.
    if (const auto file = link.statusFiles.find(radio); file != link.statusFiles.end()) runs = statusRuns(file->second);
    // The latest capture time seen so far, carried on to statuses that bring none: times of none,
    // 12.5, none are stored as none, 12.5, 12.5.
    std::optional<double> runningTime;
    std::size_t index = 0;
    while (auto status = capture.status.receive(stop)) {
        const CaptureStats* stats = nullptr;
        if (const auto* s = std::get_if<CaptureStatus::Stats>(&status->value)) stats = &s->stats;
        if (const auto* e = std::get_if<CaptureStatus::Ended>(&status->value)) stats = &e->stats;
        if (stats && stats->time) runningTime = stats->time;
        // `stats` points into the status that is moved away here, so its time has to be copied out
        // beforehand.
        part.statuses.push_back(
            RadioStatus{radio, std::move(*status), runningTime, index < runs.size() ? runs[index] : std::nullopt});
        ++index;
    }
    // receive also comes back empty when the wait is stopped, so without this check a cut-off
    // status list would pass for a whole one.
    if (stop.stop_requested()) throw CancellationError();
}

void applyMetadata(ReplayRecording& recording, const SessionMetadata& metadata) {
    const auto sensorTime = [&](double macTime) { return metadata.clock.sensorTime(macTime); };
    for (const auto& search : metadata.searches.value_or(std::vector<SessionMetadata::Search>{})) {
        SessionAnalyzer::ClientSearch s;
        // Times already on the sensor clock are used as they are. Only entries without them go
        // through the session's clock conversion, and the same choice is made for deaf stretches
        // and reference addresses below.
        if (search.pi) {
            s.lost = search.pi->lost;
            s.started = search.pi->started;
            s.found = search.pi->found;
        } else {
            s.lost = sensorTime(search.lost);
            s.started = sensorTime(search.started);
            if (search.found) s.found = sensorTime(*search.found);
        }
        s.bssid = search.bssid;
        s.followed = search.followed.value_or(false);
        recording.searches.push_back(s);
    }
    for (const auto& sleep : metadata.sleeps.value_or(std::vector<SessionMetadata::Sleep>{}))
        recording.sleeps.push_back({sensorTime(sleep.start), sensorTime(sleep.end)});
    for (const auto& detachment : metadata.detachments.value_or(std::vector<SessionMetadata::Detachment>{})) {
        // A detachment without an end runs to the end of the session, or to its own start if that
        // is not recorded either. The maximum keeps the window from running backwards: a start of
        // 500 and a converted end of 480 give 500 to 500, which holds no away span.
        const double end = detachment.piEnd
                               ? *detachment.piEnd
                               : std::max(detachment.piStart, sensorTime(metadata.ended.value_or(detachment.start)));
        recording.detachments.push_back({detachment.piStart, end});
    }
    for (const auto& deaf : metadata.deafRadios.value_or(std::vector<SessionMetadata::DeafRadio>{})) {
        const TimeWindow window = deaf.pi ? *deaf.pi : TimeWindow{sensorTime(deaf.start), sensorTime(deaf.end)};
        recording.deaf.push_back({deaf.radio, window, deaf.serving});
    }
    if (metadata.source)
        for (const auto limit : metadata.source->limits()) recording.sourceLimits.insert(limit);
    recording.place = metadata.place.value_or(CapturePlace::client);
    // True as soon as one capture's filter contains exactly this text. It is a plain substring
    // match, so the same condition with other spacing or order does not count.
    recording.groupDataCaptured =
        std::any_of(metadata.captures.begin(), metadata.captures.end(), [](const SessionMetadata::Capture& c) {
            return c.filter.find("and type data and (wlan[4] & 1) = 1") != std::string::npos;
        });
    if (const auto reference = metadata.reference()) {
        // The player compares this address with those its analyzer follows as reference, and hands
        // over the addresses below only when it is among them.
        recording.referenceStarted = reference->address;
        for (const auto& entry : reference->addresses.value_or(std::vector<SessionMetadata::Client::Address>{}))
            recording.referenceAddresses.push_back({entry.pi ? *entry.pi : sensorTime(entry.time), entry.address});
    }
}

} // namespace

std::shared_ptr<const ReplayRecording> ReplayRecording::load(const ReplaySensorLink& link, const FrameDecoder& decoder,
                                                             std::stop_token stop) {
    auto recording = std::make_shared<ReplayRecording>();
    // Checked before any thread starts, so a load that is already cancelled opens no capture.
    if (stop.stop_requested()) throw CancellationError();
    // The radios' files are independent: decode them at once. The error told is the first radio's
    // with a failure, as if they had been read in turn: a failure stops the radios after it, whose
    // errors could no longer be told, and never those before it.
    std::array<std::stop_source, allRadios.size()> stops;
    // Passes the caller's stop on to each radio's own source. The sources are separate so that one
    // radio's failure can stop a later radio without stopping an earlier one. If the stop has come
    // in the meantime, the callback runs right here in its constructor.
    std::stop_callback forward(stop, [&stops] {
        for (auto& source : stops) source.request_stop();
    });
    std::array<RadioPart, allRadios.size()> parts;
    std::array<std::exception_ptr, allRadios.size()> failures;
    {
        // Leaving this block destroys the threads, which joins them. Each thread writes only its
        // own slot of `parts` and `failures`, so no lock is needed and both arrays are complete
        // afterwards.
        std::vector<std::jthread> loaders;
        for (std::size_t k = 0; k < allRadios.size(); ++k) {
            // A radio without a capture file keeps an empty part, and the merge then returns the
            // other radio's store as it is.
            if (!link.pcapFiles.contains(allRadios[k])) continue;
            loaders.emplace_back([&, k] {
                try {
                    loadRadio(parts[k], link, decoder, allRadios[k], stops[k].get_token());
                } catch (...) {
                    failures[k] = std::current_exception();
                    // If radio 0 fails, radio 1 is stopped and its cancellation lands in its own
                    // slot; if radio 1 fails, radio 0 runs on, as it may still have an error that
                    // comes first.
                    for (std::size_t later = k + 1; later < stops.size(); ++later) stops[later].request_stop();
                }
            });
        }
    }
    // Comes before the failures are looked at, so a stop by the caller is told as a cancellation
    // whatever the radios recorded.
    if (stop.stop_requested()) throw CancellationError();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    // Stage 4.
    static_assert(allRadios.size() == 2, "the merge takes two radios");
    // Both stores were sorted in loadRadio, as the merge requires. Passing them by move lets it
    // release their chunks as it goes.
    recording->frames = FrameStore::merge(std::move(parts[0].frames), std::move(parts[1].frames));
    for (std::size_t k = 0; k < allRadios.size(); ++k) {
        auto& part = parts[k];
        // Appended in radio order, which the stable sort below keeps for statuses with equal
        // times.
        std::move(part.statuses.begin(), part.statuses.end(), std::back_inserter(recording->statuses));
        if (part.shortfall) recording->shortfall[allRadios[k]] = *part.shortfall;
    }
    if (link.metadataFile) {
        nlohmann::json json;
        // Only text that does not parse as JSON is turned into a decoding error here. Failures to
        // read the file, or to convert the parsed value to metadata further down, pass through
        // unchanged.
        try {
            json = parseBounded(readWhole(*link.metadataFile, FileKind::sessionRecord), SessionDirectory::metadataName,
                                SessionDirectory::valueBudget);
        } catch (const nlohmann::json::parse_error& error) {
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                    std::string("session.json is not JSON: ") + error.what());
        }
        applyMetadata(*recording, json.get<SessionMetadata>());
    }
    if (link.surveyFile) {
        auto survey = SessionDirectory::readSurveyFile(*link.surveyFile);
        // The link had found this file, so an empty result means it has gone since, and that is an
        // error rather than a session without a survey.
        if (!survey) throw FileError(*link.surveyFile, ENOENT);
        recording->survey = std::move(*survey);
    }
    // The frames are in order already; the other lists are sorted here.
    recording->sort();
    // sort() leaves the survey out, so it is ordered here. The player stops at the first scan
    // later than its play time and would hold back earlier ones behind it.
    sortStably(recording->survey, [](const SurveyScan& s) { return s.time; });
    return recording;
}

SessionAnalyzer analyzeRecording(const ReplaySensorLink& link, const FrameDecoder& decoder,
                                 std::optional<std::set<MACAddress>> client,
                                 std::optional<std::set<MACAddress>> reference,
                                 const EngineConfiguration& configuration, std::stop_token stop) {
    // Loads, plays and returns in one blocking call. The stop token reaches only the load; once
    // playing has begun it runs to the end. The result is a copy of the analyzer, since the player
    // that owns it ends with this function.
    ReplayPlayer player(ReplayRecording::load(link, decoder, stop), std::move(client), std::move(reference),
                        configuration);
    player.finish();
    return player.analyzer();
}

} // namespace veltrane
