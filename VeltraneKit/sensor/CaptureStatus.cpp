#include "sensor/CaptureStatus.hpp"

#include "host/FileError.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace veltrane {

namespace line = sensorline;

// Keeps the sum absent until a run has the counter; a sum past the range stays at its bound
// rather than wrapping.
static void addCounter(std::optional<std::int64_t>& sum, const std::optional<std::int64_t>& value) {
    if (!value) return;
    if (!sum) {
        sum = value;
        return;
    }
    std::int64_t result = 0;
    if (__builtin_add_overflow(*sum, *value, &result))
        result = *value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    sum = result;
}

CaptureStats CaptureStats::total(const std::vector<CaptureStats>& runs) {
    CaptureStats result;
    for (const auto& run : runs) {
        if (run.time && (!result.time || *run.time > *result.time)) result.time = run.time;
        addCounter(result.received, run.received);
        addCounter(result.dropped, run.dropped);
        addCounter(result.interfaceDropped, run.interfaceDropped);
        addCounter(result.written, run.written);
        addCounter(result.truncatedInUserSpace, run.truncatedInUserSpace);
        addCounter(result.bad, run.bad);
    }
    return result;
}

CaptureStatus CaptureStatus::parse(const std::string& text) {
    const auto message = [&] { return CaptureStatus{Message{text}}; };
    // Every piece after the first must be a key=value pair here, which the shared cutter does not
    // demand; check that first.
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        auto end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (!first && std::string_view(text).substr(at, end - at).find('=') == std::string_view::npos)
            return message();
        first = false;
        at = end;
    }
    const auto parsed = parseKeyValueLine(text);
    if (!parsed.word) return message();
    if (*parsed.word == "start") {
        auto source = parsed.value("iface");
        if (!source) source = parsed.value("file");
        if (!source) return message();
        CaptureStart start{std::string(*source), line::integer<std::int64_t>(parsed.value("insns")), std::nullopt,
                           line::integer<std::int64_t>(parsed.value("usb"))};
        if (const auto filter = parsed.value("kernel_filter")) start.kernelFilter = std::string(*filter);
        return CaptureStatus{Started{std::move(start)}};
    }
    if (*parsed.word == "stats" || *parsed.word == "end") {
        const auto counter = [&](std::string_view key) { return line::integer<std::int64_t>(parsed.value(key)); };
        CaptureStats stats{line::decimal(parsed.value("ts")), counter("recv"), counter("drop"), counter("ifdrop"),
                           counter("written"), counter("utrunc"), counter("bad"), counter("ifrx")};
        if (*parsed.word == "stats") return CaptureStatus{Stats{stats}};
        return CaptureStatus{Ended{stats}};
    }
    return message();
}

void RecordNumbers::add(std::int64_t first, std::int64_t end) {
    if (end <= first) return; // no frames: a run of none would only shadow the one before it
    std::lock_guard lock(mutex_);
    const auto next = count_ + 1;
    const bool continues = !runs_.empty() && runs_.back().second + next - runs_.back().first == first;
    if (!continues) runs_.emplace_back(next, first);
    count_ += end - first;
}

std::optional<std::int64_t> RecordNumbers::recordNumber(std::int64_t stream) const {
    std::lock_guard lock(mutex_);
    if (stream < 1 || stream > count_) return std::nullopt;
    // The last run that starts at or before `stream`.
    auto after = std::upper_bound(runs_.begin(), runs_.end(), stream,
                                  [](std::int64_t n, const auto& run) { return n < run.first; });
    if (after == runs_.begin()) return std::nullopt;
    const auto& [s, r] = *std::prev(after);
    return stream + r - s;
}

std::int64_t RecordNumbers::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::pair<std::int64_t, std::int64_t>> RecordNumbers::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

void checkStatusLines(const std::filesystem::path& file, std::string_view text) {
    std::size_t lines = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        if (end > at && ++lines > statusLinesKept)
            throw FileError(file, EFBIG,
                            fmt::format("it is too large to read here: it holds more than {} status lines", statusLinesKept));
        at = end + 1;
    }
}

} // namespace veltrane
