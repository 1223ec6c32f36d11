#include "snapshot/FormatterCache.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>

namespace veltrane {

FormatterCache& FormatterCache::shared() {
    static FormatterCache cache;
    return cache;
}

// ICU builds part of a formatter's state on its first uses: the number formatter behind each
// field compiles itself after a few calls and publishes the result with atomics of its own. A new
// formatter formats a few times before anyone else sees it, so that this state is complete before
// the cache's lock hands the formatter out, and later uses from any thread only read it.
static void warmUp(const SessionReport::DateFormatter& formatter) {
    for (int i = 0; i < 8; ++i) static_cast<void>(formatter.text(86399.999 * i));
}

// A zone's formatter and the zone itself, whose offsets ICU's const lookups give to any thread.
struct FormatterCache::Zone {
    SessionReport::DateFormatter formatter;
    std::unique_ptr<const icu::TimeZone> zone; ///< none when ICU could not make it
};

const FormatterCache::Zone& FormatterCache::zone(std::string_view identifier) {
    const std::lock_guard lock(mutex_);
    auto found = zones_.find(identifier);
    if (found == zones_.end()) {
        SessionReport::DateFormatter formatter(pattern, identifier);
        warmUp(formatter);
        // An identifier the database does not know gives "Etc/Unknown", which is UTC, as for the
        // formatter.
        const auto id = icu::UnicodeString::fromUTF8(
            icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())));
        std::unique_ptr<const icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(id));
        // Like the formatter, the zone builds its transition rules on first use: once here, under
        // the lock, so that later lookups from any thread only read them.
        if (timeZone) {
            UErrorCode status = U_ZERO_ERROR;
            std::int32_t raw = 0;
            std::int32_t dst = 0;
            for (const double at : {0.0, 1.7e12, 4.1e12}) timeZone->getOffset(at, false, raw, dst, status);
        }
        auto made = std::make_unique<const Zone>(Zone{std::move(formatter), std::move(timeZone)});
        found = zones_.emplace(std::string(identifier), std::move(made)).first;
    }
    return *found->second;
}

const SessionReport::DateFormatter& FormatterCache::formatter(std::string_view zone) {
    return this->zone(zone).formatter;
}

FormatterCache::FormatterCache() = default;
FormatterCache::~FormatterCache() = default;

std::size_t FormatterCache::made() const {
    const std::lock_guard lock(mutex_);
    return zones_.size();
}

std::string FormatterCache::timeOfDay(std::string_view identifier, double time) {
    const auto& found = zone(identifier);
    // 1970-01-01 to 2100-01-01: any other time, NaN included, goes through the formatter.
    if (!found.zone || !(time >= 0 && time < 4102444800.0)) return found.formatter.text(time);
    // Whole milliseconds as the formatter takes them.
    const double milliseconds = std::floor(time * 1000.0 + 1e-3);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    found.zone->getOffset(milliseconds, false, raw, dst, status);
    if (U_FAILURE(status)) return found.formatter.text(time);
    constexpr std::int64_t day = 86'400'000;
    const auto local = static_cast<std::int64_t>(milliseconds) + raw + dst;
    const auto ofDay = (local % day + day) % day;
    char text[] = "00:00:00.000";
    const auto digits = [&](std::size_t at, std::int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    digits(0, ofDay / 3'600'000, 2);
    digits(3, ofDay / 60'000 % 60, 2);
    digits(6, ofDay / 1000 % 60, 2);
    digits(9, ofDay % 1000, 3);
    return std::string(text, sizeof text - 1);
}

std::string FormatterCache::currentZone() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

} // namespace veltrane
