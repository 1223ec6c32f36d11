#pragma once

// Dates and clock times of the report, in a zone named by its identifier ("Europe/Amsterdam") and
// looked up in ICU's time-zone database: the process's TZ is process-wide and not thread-safe, and
// a report names its zone itself. Patterns are ICU's ("yyyy-MM-dd HH:mm", "xxx"), with the fixed
// "en_US_POSIX" locale so that the user's locale never changes a digit or a separator.

#include <memory>
#include <string>
#include <string_view>

namespace veltrane {
namespace SessionReport {

// A date formatter for one pattern and zone. A copy is independent. `text` calls only ICU's const
// formatting, which ICU keeps safe for use from several threads at once (its design guide, "Thread-safe
// const APIs": formatting a date works on a clone of the formatter's calendar), so one value may
// serve several threads; copying or assigning one must not run beside any other use of it.
class DateFormatter {
public:
    DateFormatter(std::string_view pattern, std::string_view zone);
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    // The date `seconds` after 1970 in the pattern; "–" when the time is not finite, lies outside
    // the years 1 to 9999, or the pattern or zone could not be set up.
    std::string text(double seconds) const;
    std::string operator()(double seconds) const { return text(seconds); }

private:
    struct Format; // ICU's formatter, kept out of this header
    std::unique_ptr<Format> format_;
};

DateFormatter formatter(std::string_view pattern, std::string_view zone);

// "yyyy-MM-dd HH:mm:ss.SSS" of a Mac time in the zone.
std::string timestamp(std::string_view zone, double macTime);

// The zone's identifier and its offset from UTC at that time: "Europe/Amsterdam, UTC+02:00".
std::string zoneText(std::string_view zone, double macTime);

} // namespace SessionReport
} // namespace veltrane
