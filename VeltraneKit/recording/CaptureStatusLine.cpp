#include "recording/CaptureStatusLine.hpp"

#include <fmt/format.h>

namespace veltrane {

namespace {

void appendCounter(std::string& line, std::string_view word, const std::optional<std::int64_t>& value) {
    if (value) fmt::format_to(std::back_inserter(line), " {}={}", word, *value);
}

} // namespace

std::string statsLine(std::string_view word, const CaptureStats& stats) {
    std::string line(word);
    if (stats.time) fmt::format_to(std::back_inserter(line), " ts={:.3f}", *stats.time);
    appendCounter(line, "recv", stats.received);
    appendCounter(line, "drop", stats.dropped);
    appendCounter(line, "ifdrop", stats.interfaceDropped);
    appendCounter(line, "ifrx", stats.interfaceReceived);
    appendCounter(line, "written", stats.written);
    appendCounter(line, "utrunc", stats.truncatedInUserSpace);
    appendCounter(line, "bad", stats.bad);
    return line;
}

std::string statusLine(const CaptureStatus& status) {
    struct Visitor {
        std::string operator()(const CaptureStatus::Started& started) const {
            const auto& start = started.start;
            std::string line = "start iface=" + start.source;
            if (start.instructions) fmt::format_to(std::back_inserter(line), " insns={}", *start.instructions);
            if (start.kernelFilter) line += " kernel_filter=" + *start.kernelFilter;
            if (start.usbSpeed) fmt::format_to(std::back_inserter(line), " usb={}", *start.usbSpeed);
            return line;
        }
        std::string operator()(const CaptureStatus::Stats& stats) const { return statsLine("stats", stats.stats); }
        std::string operator()(const CaptureStatus::Ended& ended) const { return statsLine("end", ended.stats); }
        std::string operator()(const CaptureStatus::Message& message) const { return message.text; }
    };
    return std::visit(Visitor{}, status.value);
}

std::string statusFileLine(const CaptureStatus& status, std::optional<std::int64_t> run) {
    auto line = statusLine(status);
    if (run && !std::holds_alternative<CaptureStatus::Message>(status.value))
        fmt::format_to(std::back_inserter(line), " run={}", *run);
    line += '\n';
    return line;
}

} // namespace veltrane
