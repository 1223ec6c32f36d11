#pragma once

// A recorded session folder read back whole: every frame and status line of both radios, the side
// inputs of its metadata moved to the sensor clock, and the survey, each list in the order in
// which a replay must feed it. Loaded once, then shared read-only by every player made from it.
//
// The frames are most of a recording's memory, and they are held once (FrameStore). The load
// gathers them in stages, each radio on its own until the last:
//   1. decode: the radio's capture is decoded into a store of its own, the frames moved from the
//      decoder's batches in the order it yields them, which is the order of the radio's file;
//   2. (a rule that judges a frame by its neighbours in the file, such as a record dated far from
//      both, belongs here: the radio's frames are still in file order and nothing else is built
//      from them yet);
//   3. sort: the radio's store is put in frame order in place (a look only, when it is in order);
//   4. merge: the two radios' stores become the recording's, each frame moved once and each
//      drained chunk of the radios' stores given back at once.
// Frames never copy on the way: the analyzer and the seek read them where the store holds them.
//
// Threads: load blocks its caller until the whole folder is read; stages 1 to 3 run on a thread
// per radio, while the decoder and the link run their own tasks and child processes. A stop
// request ends it before the next radio or between two batches of frames, and dropping the frame
// stream ends the decoder behind it.

#include "session/SessionAnalyzer.hpp"
#include "session/replay/FrameStore.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

namespace veltrane {

class FrameDecoder;
class ReplaySensorLink;

// One status line with what the replay knows of it.
struct RadioStatus {
    Radio radio = Radio::capA;
    CaptureStatus status;
    std::optional<double> time;       ///< of the radio's latest stats or end line with a time, up to this one
    std::optional<std::int64_t> run;  ///< the number after " run=" in the raw line
    friend bool operator==(const RadioStatus&, const RadioStatus&) = default;
};

struct ReferenceAddress {
    double pi = 0; ///< sensor time from which the address held
    MACAddress address;
    friend bool operator==(const ReferenceAddress&, const ReferenceAddress&) = default;
};

struct ReplayRecording {
    FrameStore frames;                  ///< earlier first, then capA before capB, then frame number
    std::vector<RadioStatus> statuses;  ///< by time, a status without one first; ties as read
    std::vector<SessionAnalyzer::ClientSearch> searches; ///< by started
    std::vector<TimeWindow> sleeps;      ///< by end
    std::vector<TimeWindow> detachments; ///< by start
    std::vector<SessionAnalyzer::DeafStretch> deaf; ///< by the end of the window
    std::set<CaptureSource::Limit> sourceLimits;
    CapturePlace place = CapturePlace::client;
    bool groupDataCaptured = false;
    PerRadio<RecordingShortfall> shortfall; ///< only radios that lost something
    std::vector<SurveyScan> survey;          ///< by time, ties in file order
    std::vector<ReferenceAddress> referenceAddresses; ///< as stored, not sorted
    std::optional<MACAddress> referenceStarted;

    // Reads the folder through `link`, decoding each radio's pcap bytes with `decoder`. Throws
    // CancellationError when `stop` is requested, and the first error of a frame stream, of
    // reading a pcap file's extent, of reading or decoding session.json and of reading the survey.
    static std::shared_ptr<const ReplayRecording> load(const ReplaySensorLink& link, const FrameDecoder& decoder,
                                                       std::stop_token stop = {});

    // A recording from its parts, its lists put in the loader's orders; no survey, no reference.
    static std::shared_ptr<const ReplayRecording>
    init(FrameStore frames, std::vector<RadioStatus> statuses,
         std::vector<SessionAnalyzer::ClientSearch> searches, std::vector<TimeWindow> sleeps,
         std::vector<TimeWindow> detachments, std::vector<SessionAnalyzer::DeafStretch> deaf,
         std::set<CaptureSource::Limit> sourceLimits = {}, CapturePlace place = CapturePlace::client,
         PerRadio<RecordingShortfall> shortfall = {});
    static std::shared_ptr<const ReplayRecording>
    init(std::vector<RadioFrame> frames, std::vector<RadioStatus> statuses,
         std::vector<SessionAnalyzer::ClientSearch> searches, std::vector<TimeWindow> sleeps,
         std::vector<TimeWindow> detachments, std::vector<SessionAnalyzer::DeafStretch> deaf,
         std::set<CaptureSource::Limit> sourceLimits = {}, CapturePlace place = CapturePlace::client,
         PerRadio<RecordingShortfall> shortfall = {});

    // Times of the first and last frame; none without frames.
    std::optional<double> start() const;
    std::optional<double> end() const;

    // The stretches of each detachment in which the client was not heard for at least `gap`
    // seconds, by end; none without a client set.
    std::vector<TimeWindow> awaySpans(const std::optional<std::set<MACAddress>>& client, double gap) const;

    // Puts each list in its feeding order, moving frames in place rather than copying them.
    void sort();

    friend bool operator==(const ReplayRecording&, const ReplayRecording&) = default;
};

// The number after the first " run=" of a status line: ASCII digits, at least one; none without
// them or when they overflow.
std::optional<std::int64_t> statusRun(std::string_view line);

// Loads the recording behind `link` and plays it to its end into a fresh analyzer. The capture
// import calls it on the temporary recording it writes.
SessionAnalyzer analyzeRecording(const ReplaySensorLink& link, const FrameDecoder& decoder,
                                 std::optional<std::set<MACAddress>> client,
                                 std::optional<std::set<MACAddress>> reference,
                                 const EngineConfiguration& configuration, std::stop_token stop = {});

} // namespace veltrane
