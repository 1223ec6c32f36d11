#pragma once

// What the capture program says about a running capture (its standard-error lines, parsed), and
// which recorded frame each frame of a capture stream became.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

// The capture program's start line.
struct CaptureStart {
    std::string source;                       ///< the interface, or the input file of an offline run
    std::optional<std::int64_t> instructions; ///< length of the installed filter program ("insns")
    std::optional<std::string> kernelFilter;  ///< "yes", "no", "unknown" or "n/a"
    std::optional<std::int64_t> usbSpeed;     ///< Mbit/s of the USB device behind the interface

    friend bool operator==(const CaptureStart&, const CaptureStart&) = default;
};

// A stats or end line: each counter is absent when its key is missing or its value does not read.
struct CaptureStats {
    std::optional<double> time;                       ///< "ts", the sensor's clock
    std::optional<std::int64_t> received;             ///< "recv"
    std::optional<std::int64_t> dropped;              ///< "drop", for lack of buffer
    std::optional<std::int64_t> interfaceDropped;     ///< "ifdrop"
    std::optional<std::int64_t> written;              ///< "written", records output
    std::optional<std::int64_t> truncatedInUserSpace; ///< "utrunc": cut in user space, the kernel ran no filter
    std::optional<std::int64_t> bad;                  ///< "bad": frames the program could not read
    std::optional<std::int64_t> interfaceReceived;    ///< "ifrx", before any filter; older sensors lack it

    // Several runs of one radio as one: the latest time, each counter summed over the runs that
    // have it (absent when none has), interfaceReceived always absent.
    static CaptureStats total(const std::vector<CaptureStats>& runs);

    friend bool operator==(const CaptureStats&, const CaptureStats&) = default;
};

// One status line of the capture program.
struct CaptureStatus {
    struct Started {
        CaptureStart start;
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Stats {
        CaptureStats stats;
        friend bool operator==(const Stats&, const Stats&) = default;
    };
    struct Ended {
        CaptureStats stats;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    // Any other line, kept whole (the file lines and warnings among them).
    struct Message {
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };

    std::variant<Started, Stats, Ended, Message> value;

    // Never fails: a line that does not fit the start, stats or end form is a message.
    static CaptureStatus parse(const std::string& line);

    friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};

// The lines of a status file a reader builds values of: the capture program writes one a second,
// so this is more than four days of one capture. A file of more is refused before any is built:
// a status value costs over a hundred bytes, a line can be two.
inline constexpr std::size_t statusLinesKept = 400'000;

// Throws FileError naming `file` when `text`, a status file's bytes, has more than statusLinesKept
// non-empty lines.
void checkStatusLines(const std::filesystem::path& file, std::string_view text);

// Which record of a recording file each frame of a capture stream is, for a stream whose bytes are
// also written to a recording. One object is shared by the stream and the recorder that fills it;
// it holds one pair per run of consecutive records, not one entry per frame.
class RecordNumbers {
public:
    // The next (end - first) stream frames are the records first ... end - 1. Called by the
    // recorder after writing them.
    void add(std::int64_t first, std::int64_t end);

    // The record number of stream frame `stream` (counted from 1), or none outside 1 ... count().
    std::optional<std::int64_t> recordNumber(std::int64_t stream) const;

    std::int64_t count() const;
    // (stream number, record number) at the start of each run, in rising stream number.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs_;
    std::int64_t count_ = 0;
};

} // namespace veltrane
