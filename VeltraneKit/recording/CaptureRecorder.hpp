#pragma once

// The writer of one radio's pcap and status files. A radio's capture stream passes through it on
// its way to the decoder: every chunk is written (whole records only, one global header a file)
// before it is handed on, so the decoder never sees a frame the file does not hold. A thread of
// the recorder's own makes the files durable by the sync policy, at most once a second and only
// after something was written or a sync failed; each failure is counted for the session's record.
//
// Threads: every operation may be called from any thread. The state mutex is held across each
// write and truncate of the files and around the record numbering's update (order: recorder state,
// then the numbering's own lock), never across a sync.

#include "decode/base/BaseValues.hpp"
#include "host/Clock.hpp"
#include "recording/KnownFrames.hpp"
#include "recording/RecordingFile.hpp"
#include "sensor/SensorLink.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane {

class RecordingReservation;

// Cuts one capture's byte stream into its global header and whole records. Keeps only the
// unfinished tail; whole records that arrive in one chunk are handed back as a view into it.
class PcapStreamCutter {
public:
    struct Parts {
        std::optional<std::string_view> header{}; // the stream's 24 bytes, in the call that completes them
        // A record finished from earlier chunks, then the whole records that follow in this chunk.
        // Valid until the next take().
        std::array<std::string_view, 2> records{};
        std::int64_t count = 0;
        // The first record header the pcap reader refuses, told as "whose stored length is 0" and
        // the like: the stream is corrupt from there on, and the records before it are all that
        // can be written and read back.
        std::optional<std::string> refused{};
        bool empty() const noexcept { return records[0].empty() && records[1].empty(); }
    };

    Parts take(std::string_view chunk);
    bool bigEndian() const noexcept { return bigEndian_; }
    std::size_t pendingSize() const noexcept { return pending_.size(); }

private:
    // The record's stored length; none, with `parts.refused` set, for a header the reader refuses.
    std::optional<std::uint32_t> storedLength(std::string_view recordHeader, Parts& parts) const;

    std::string pending_{};   // the start of the header or of a record
    std::string completed_{}; // the record finished in the last take()
    std::optional<std::string> header_{};
    bool bigEndian_ = false;
    bool nanoseconds_ = false;
};

class CaptureRecorder {
public:
    // What a recorder writes to, opened and cut back to whole records.
    struct Files {
        std::unique_ptr<RecordingFile> pcap{};
        std::string pcapName{};
        std::optional<std::filesystem::path> url{};
        std::unique_ptr<RecordingFile> status{};
        std::string statusName{};
        std::int64_t written = 0;   // whole records in the pcap file
        std::uint64_t end = 0;      // its length
        std::uint64_t statusEnd = 0; // the status file's length, at the end of its last line
    };
    struct SyncCounts {
        std::int64_t syncs = 0;
        double longest = 0; // seconds
        double total = 0;
        bool failed = false;
    };
    // The syncs that failed so far, periodic or asked for, and the reason of the latest. Linux tells
    // a failed writeback to one sync of the file only, and a later sync may succeed over pages that
    // never reached the disk: a writer that needs its data durable notes the count before its
    // writes and compares it after its own sync, whichever sync saw the failure.
    struct SyncFailures {
        std::int64_t count = 0;
        std::optional<std::string> last{};
        friend bool operator==(const SyncFailures&, const SyncFailures&) = default;
    };
    struct Fetched {
        std::int64_t added = 0;
        std::int64_t repeated = 0;
        friend bool operator==(const Fetched&, const Fetched&) = default;
    };
    // Time in nanoseconds, original length, frame bytes.
    using Observer = std::function<void(std::int64_t, std::int64_t, std::string_view)>;

    static constexpr std::size_t fetchBatch = 0x400000;

    // The radio's files in the reserved folder, created through the reservation (or opened again
    // when it created them before). Throws RecordingError, FileWriteError, FileError, PcapError.
    static std::shared_ptr<CaptureRecorder> init(const std::shared_ptr<RecordingReservation>& reservation,
                                                 Radio radio, RecordingSync sync,
                                                 std::shared_ptr<const MacClock> clock = nullptr);
    // The radio's existing pcap file in `folder` (and its status file, made when missing), with
    // the policy fsync.
    static std::shared_ptr<CaptureRecorder> appendingTo(const std::filesystem::path& folder, Radio radio,
                                                        std::shared_ptr<const MacClock> clock = nullptr);
    // A recorder on files opened elsewhere. Its clock times the syncs alone: the boot clock
    // (BootTimeClock) unless a test gives its own.
    static std::shared_ptr<CaptureRecorder> make(Files files, RecordingSync sync,
                                                 std::shared_ptr<const MacClock> clock = nullptr);

    // The release: stops the capture tasks and the sync thread, syncs a last time, logs the sync
    // summary and closes both files.
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // A stream whose pcap bytes and statuses have passed through this recorder, with a fresh
    // numbering. A failed write ends its pcap stream with RecordingError (writeFailed). Statuses
    // are written as they are taken and taken no further than some lines ahead of their reader.
    // The tasks end with their input, when their output's reader goes away, or with the recorder.
    CaptureStream record(CaptureStream input, std::optional<std::int64_t> run);
    // Ends the recording of the streams of run `run` and of every run before it: once this
    // returns, none of their records reaches the file any more, so that a capture started next on
    // the radio follows the stopped one's last record. Their streams end as if their input had.
    void endRuns(std::int64_t run);

    // Writes the header (once a file) and whole records; numbers them into `numbers`. A failed
    // write is cut back and throws RecordingError (writeFailed); when the cut fails too, the
    // recorder is broken and every later write fails at once. Writes nothing and gives false for
    // the stream of a `run` that has been ended.
    bool write(std::optional<std::string_view> header, std::span<const std::string_view> records,
               std::int64_t count, RecordNumbers& numbers, std::optional<std::int64_t> run = std::nullopt);
    // Writes `records` (and the header, when the file has none) and adds `count` to `total`,
    // emptying both; on a failure leaves them as they were and throws.
    void flushPending(std::int64_t& count, std::string_view header, std::string& records, std::int64_t& total);
    // Writes the statuses' lines, each with the run tag. Never fails: the first failure is kept.
    void appendStatuses(const std::vector<CaptureStatus>& statuses, std::int64_t run) noexcept;

    // The frame bytes of the records from `offset` to the end of the pcap file.
    KnownFrames recordsSince(std::uint64_t offset) const;
    // Appends the records of a fetched pcap file whose frame bytes are not in `known`, in the
    // recording's own format, in batches. Throws FileError, PcapError, RecordingError.
    Fetched appendFetched(const std::filesystem::path& file, const KnownFrames& known,
                          const Observer& observer = {});

    // One sync now, by the policy, when something was written since the last one or `evenClean`
    // (a caller that must know its writes are durable: the timer may have taken them into a sync
    // of its own that failed). The failure's description, or none; it is logged once a recorder,
    // counted in syncFailures(), and the files stay to be synced again.
    std::optional<std::string> syncNow(bool evenClean = false);
    // The sync of the session's end, whose outcome its record keeps: the timer stops (a tick under
    // way is waited for), then one sync by the policy, written to since the last or not. Its
    // failure, or none, counted as syncNow's; the files stay to be synced at the release. From one
    // thread at a time.
    std::optional<std::string> syncLast();
    // The first tick after `base` that lies after `now`: missed ticks are skipped. Never more than
    // a tick after `now`, for a clock that went back.
    static double nextSync(double base, double now);

    const std::string& pcapName() const noexcept { return pcapName_; }
    const std::string& statusName() const noexcept { return statusName_; }
    const std::optional<std::filesystem::path>& url() const noexcept { return url_; }
    std::uint64_t end() const;
    std::int64_t written() const;
    bool wroteHeader() const;
    // The description of the first failed status write.
    std::optional<std::string> failure() const;
    std::optional<std::string> broken() const;
    SyncCounts syncCounts() const;
    SyncFailures syncFailures() const;

private:
    struct State {
        bool dirty = false;
        SyncCounts counts{};
        SyncFailures syncFailures{};
        bool wroteHeader = false;
        std::optional<std::string> failure{};
        std::int64_t written = 0;
        std::uint64_t end = 0;
        std::optional<std::string> broken{};
        std::uint64_t statusEnd = 0; // just past the status file's last whole line
        bool statusTorn = false;     // it holds part of a line that could not be cut off
        std::optional<std::int64_t> endedRuns{}; // the runs up to this one write nothing more
    };

    CaptureRecorder(Files files, RecordingSync sync, std::shared_ptr<const MacClock> clock);
    void syncLoop(std::stop_token stop);
    void writeStatus(const CaptureStatus& status, std::optional<std::int64_t> run) noexcept;
    // Under the state lock: the status file back to its last whole line. Throws the file's error.
    void cutStatusBack();
    void pcapTask(std::stop_token stop, Channel<std::string> input, Channel<std::string>::Sender output,
                  std::shared_ptr<RecordNumbers> numbers, std::optional<std::int64_t> run);
    void statusTask(std::stop_token stop, Channel<CaptureStatus> input, Channel<CaptureStatus>::Sender output,
                    std::optional<std::int64_t> run);
    void logSyncSummary() noexcept;

    std::unique_ptr<RecordingFile> pcap_;
    const std::string pcapName_;
    const std::optional<std::filesystem::path> url_;
    std::unique_ptr<RecordingFile> status_;
    const std::string statusName_;
    const RecordingSync sync_;
    const std::shared_ptr<const MacClock> clock_;

    mutable std::mutex mutex_;
    State state_;

    std::mutex tasksMutex_;
    std::vector<std::jthread> tasks_;
    std::jthread syncThread_; // last: starts once everything it uses exists
};

} // namespace veltrane
