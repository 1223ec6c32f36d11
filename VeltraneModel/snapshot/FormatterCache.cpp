#include "snapshot/FormatterCache.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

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

const SessionReport::DateFormatter& FormatterCache::formatter(std::string_view zone) {
    const std::lock_guard lock(mutex_);
    auto found = formatters_.find(zone);
    if (found == formatters_.end()) {
        auto made = std::make_unique<const SessionReport::DateFormatter>(pattern, zone);
        warmUp(*made);
        found = formatters_.emplace(std::string(zone), std::move(made)).first;
    }
    return *found->second;
}

std::size_t FormatterCache::made() const {
    const std::lock_guard lock(mutex_);
    return formatters_.size();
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
