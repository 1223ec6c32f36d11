/*
 * Makes the session and host names a claim sends, and reads from the sensor's text who holds it.
 * Session names join a local date with a random suffix; host names are reduced to a small
 * character set. In the other direction fromOutput tries parse on each line until one names a
 * holder, and description words that holder for display.
 */
#include "sensor/SensorClaim.hpp"

#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <random>

#include <unistd.h>

namespace veltrane {

// The local broken-down time of `date`; the epoch for a date time_t cannot hold.
static std::tm localTime(double date) {
    std::time_t seconds = 0;
    const double whole = std::floor(date);
    // The upper test is strict because the largest 64-bit time_t rounds up to 2^63 as a double, a
    // value the cast could not hold.
    if (std::isfinite(whole) && whole >= static_cast<double>(std::numeric_limits<std::time_t>::min()) &&
        whole < static_cast<double>(std::numeric_limits<std::time_t>::max()))
        seconds = static_cast<std::time_t>(whole);
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) parts = std::tm{};
    return parts;
}

static std::string formatted(const std::tm& parts, const char* pattern) {
    char text[64];
    const auto length = std::strftime(text, sizeof text, pattern, &parts);
    return std::string(text, length);
}

std::string SensorClaim::newSessionID(double date) {
    // One generator per thread, so concurrent calls share no state and need no lock.
    static thread_local std::mt19937 generator{std::random_device{}()};
    const auto suffix = std::uniform_int_distribution<unsigned>(0, 0xffff)(generator);
    // %Y writes more than four digits after the year 9999; the sensor takes that as well.
    return formatted(localTime(date), "%Y%m%d-%H%M%S") + fmt::format("-{:04x}", suffix);
}

static bool allowedInHost(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
}

std::string SensorClaim::hostName(std::string_view computerName) {
    constexpr std::size_t longest = 64;
    std::string result;
    for (const char c : computerName) {
        if (result.size() == longest) break;
        // One "-" per character: the continuation bytes of a UTF-8 sequence add none of their own.
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) continue;
        // The result is ASCII, so its size counts characters. "Zoë's Mac" becomes "Zo--s-Mac": the
        // two bytes of "ë" give one "-".
        result += allowedInHost(c) ? c : '-';
    }
    if (result.empty()) return "mac";
    return result;
}

std::string SensorClaim::hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return hostName(std::string_view{});
    return hostName(std::string_view(name));
}

std::optional<SensorHolder> SensorHolder::parse(std::string_view line) {
    const auto parsed = parseKeyValueSubstring(line);
    // A missing "held" differs from "1" as well, so such a line names no holder.
    if (parsed.word != "claim" || parsed.value("held") != "1") return std::nullopt;
    const auto session = parsed.value("session");
    if (!session) return std::nullopt;
    SensorHolder holder;
    holder.session = std::string(*session);
    if (const auto host = parsed.value("host")) holder.host = std::string(*host);
    holder.since = sensorline::decimal(parsed.value("since"));
    holder.recorder = parsed.value("recorder") == "1";
    return holder;
}

std::optional<SensorHolder> SensorHolder::fromOutput(std::string_view output) {
    while (!output.empty()) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) end = output.size();
        if (auto holder = parse(output.substr(0, end))) return holder;
        // A last line without "\n" has end at the size, so end + 1 would lie past the text; the
        // clamp leaves it empty and ends the loop.
        output.remove_prefix(std::min(end + 1, output.size()));
    }
    return std::nullopt;
}

std::string SensorHolder::description() const {
    auto text = "session " + session + " from " + host;
    if (since) text += " since " + formatted(localTime(*since), "%H:%M");
    return text;
}

} // namespace veltrane
