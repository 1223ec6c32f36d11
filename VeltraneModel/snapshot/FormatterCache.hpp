#pragma once

// The clock-time formatters of the presentation layer, one per time zone for the life of the
// process: "HH:mm:ss.SSS" in the "en_US_POSIX" locale, the zone named by its identifier
// ("Europe/Amsterdam"). Any thread may ask. The lock is held only while a zone is looked up, or
// its formatter made; formatting happens outside it, on a formatter that several threads share
// and nobody changes: DateFormatter::text calls ICU's const formatting only, which ICU keeps safe
// for concurrent use, and a new formatter is used a few times under the lock first, so that the
// state ICU builds lazily on first use is complete before another thread sees it.

#include "capturefiles/report/ReportDates.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace veltrane {

class FormatterCache {
public:
    static constexpr std::string_view pattern = "HH:mm:ss.SSS";

    // The process's one cache, made on first use.
    static FormatterCache& shared();

    FormatterCache();
    ~FormatterCache();
    FormatterCache(const FormatterCache&) = delete;
    FormatterCache& operator=(const FormatterCache&) = delete;

    // The zone's formatter, made the first time the identifier is asked for; it lives as long as
    // the cache. Two asks with one identifier get one formatter.
    const SessionReport::DateFormatter& formatter(std::string_view zone);
    // How many formatters the cache has made.
    std::size_t made() const;
    // The formatter's text of a time in the zone. Between 1970 and 2100 it is written from the
    // zone's offset at that moment, which ICU gives far faster than a formatting pass: a pane may
    // show thousands of clock times per snapshot. The same text either way.
    std::string timeOfDay(std::string_view zone, double time);

    // The identifier of ICU's default zone: the computer's own, as TZ or the system sets it.
    static std::string currentZone();

private:
    struct Zone;
    const Zone& zone(std::string_view identifier);

    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<const Zone>, std::less<>> zones_;
};

} // namespace veltrane
