#include "ReportDates.hpp"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace veltrane {
namespace SessionReport {

struct DateFormatter::Format {
    std::unique_ptr<icu::SimpleDateFormat> icu;
};

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z: beyond them years lose their four digits,
// and far beyond them ICU's calendar gives up.
static constexpr double earliestSeconds = -62135596800.0;
static constexpr double latestSeconds = 253402300799.999;

static std::unique_ptr<icu::SimpleDateFormat> makeFormat(std::string_view pattern,
                                                         std::string_view zone) {
    UErrorCode status = U_ZERO_ERROR;
    const auto icuPattern = icu::UnicodeString::fromUTF8(
        icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    const icu::Locale locale("en_US_POSIX");
    auto format = std::make_unique<icu::SimpleDateFormat>(icuPattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    const auto zoneID = icu::UnicodeString::fromUTF8(
        icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())));
    // An identifier the database does not know gives ICU's "Etc/Unknown", which is UTC.
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(zoneID), locale, status);
    if (U_FAILURE(status)) return nullptr;
    // Dates as ISO 8601 writes them: Gregorian all the way back, no Julian days before 1582.
    calendar->setGregorianChange(U_DATE_MIN, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptCalendar(calendar.release());
    return format;
}

DateFormatter::DateFormatter(std::string_view pattern, std::string_view zone)
    : format_(std::make_unique<Format>(Format{makeFormat(pattern, zone)})) {}

DateFormatter::DateFormatter(const DateFormatter& other)
    : format_(std::make_unique<Format>()) {
    if (other.format_ && other.format_->icu) format_->icu.reset(other.format_->icu->clone());
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    if (this != &other) *this = DateFormatter(other);
    return *this;
}

DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::text(double seconds) const {
    if (!format_ || !format_->icu) return "\u2013";
    if (!std::isfinite(seconds) || seconds < earliestSeconds || seconds > latestSeconds) return "\u2013";
    icu::UnicodeString formatted;
    // Whole milliseconds, as the pattern shows them; the microsecond allowance keeps a time such as
    // 1700000000.123, whose double lies just below, from showing .122.
    const double milliseconds = std::floor(seconds * 1000.0 + 1e-3);
    format_->icu->format(static_cast<UDate>(milliseconds), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

DateFormatter formatter(std::string_view pattern, std::string_view zone) {
    return DateFormatter(pattern, zone);
}

std::string timestamp(std::string_view zone, double macTime) {
    return formatter("yyyy-MM-dd HH:mm:ss.SSS", zone).text(macTime);
}

std::string zoneText(std::string_view zone, double macTime) {
    return std::string(zone) + ", UTC" + formatter("xxx", zone).text(macTime);
}

} // namespace SessionReport
} // namespace veltrane
