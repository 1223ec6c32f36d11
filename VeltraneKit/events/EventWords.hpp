#pragma once

// The texts of an event. EventWords gives the short title, the detail line and the story phrase
// that the session window, the timeline and the story show; `line` gives the compact one-line form
// (a slug and key=value fields) written into the session report and summary, and `explainedLine`
// adds the name of the line's code to it. Fixed English; numbers in decimal without grouping;
// code names from the code tables; access points labelled with the session's AP names.

#include "events/APNames.hpp"
#include "events/Event.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct EventWords {
    std::string title;
    std::string detail; ///< empty when the kind has nothing to add
    std::string story;

    EventWords() = default;
    EventWords(std::string title, std::string detail, std::string story)
        : title(std::move(title)), detail(std::move(detail)), story(std::move(story)) {}
    EventWords(const Event::Kind& kind, const APNames& apNames);

    friend bool operator==(const EventWords&, const EventWords&) = default;
};

namespace EAPType {
// The name of an EAP method type ("PEAP" for 25); none for a type without a row.
std::optional<std::string_view> name(std::int64_t type);
} // namespace EAPType

// "deauthentication reason=3": the kind's slug and its present fields, one space apart.
std::string line(const Event::Kind& kind);
// The line with the name of its code: "deauthentication reason=3 (leaving by deauthentication)".
std::string explainedLine(const Event::Kind& kind);

} // namespace veltrane
