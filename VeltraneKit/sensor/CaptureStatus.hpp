#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

// The capture program's start line.
struct CaptureStart {
    std::string source;
    std::optional<std::int64_t> instructions;
    std::optional<std::string> kernelFilter;
    std::optional<std::int64_t> usbSpeed; ///< Mbit/s

    friend bool operator==(const CaptureStart&, const CaptureStart&) = default;
};

// The cumulative counters of one capture run.
struct CaptureStats {
    std::optional<double> time; ///< s, sensor clock
    std::optional<std::int64_t> received;
    std::optional<std::int64_t> dropped;
    std::optional<std::int64_t> interfaceDropped;
    std::optional<std::int64_t> written;
    std::optional<std::int64_t> truncatedInUserSpace;
    std::optional<std::int64_t> bad;
    std::optional<std::int64_t> interfaceReceived;

    // Several runs of one radio summed: the latest time, each counter the sum of those present.
    static CaptureStats total(const std::vector<CaptureStats>& runs) {
        CaptureStats sum;
        const auto add = [](std::optional<std::int64_t>& into, const std::optional<std::int64_t>& value) {
            if (value) into = into.value_or(0) + *value;
        };
        for (const auto& run : runs) {
            if (run.time && (!sum.time || *run.time > *sum.time)) sum.time = run.time;
            add(sum.received, run.received);
            add(sum.dropped, run.dropped);
            add(sum.interfaceDropped, run.interfaceDropped);
            add(sum.written, run.written);
            add(sum.truncatedInUserSpace, run.truncatedInUserSpace);
            add(sum.bad, run.bad);
        }
        return sum;
    }

    friend bool operator==(const CaptureStats&, const CaptureStats&) = default;
};

// One status line of a capture.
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
    struct Message {
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };
    using Value = std::variant<Started, Stats, Ended, Message>;

    Value value;

    friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};

} // namespace veltrane
