#pragma once

// The story of a session: phases ("Connected", "While connected", "Disconnected", …), each with
// its lines in time order. The snapshot carries it; the Timeline pane shows it phase by phase,
// tinted; the Overview shows its latest lines with repeats merged; reports and copied texts write
// it as plain text. Times are on the sensor's clock.

#include "decode/base/SharedText.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct StoryLine {
    std::int64_t id = 0; ///< unique within one story, counted from 0 across the phases in order
    double time = 0;
    // Shared with the timeline row it is told from, when it is one row's words.
    SharedText text;
    std::optional<SharedText> note; ///< a second, quieter line of detail
    TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
    bool mist = false;                 ///< told from Mist rather than from the captured frames
    std::vector<std::int64_t> entries; ///< ids of the timeline entries the line tells, ascending

    friend bool operator==(const StoryLine&, const StoryLine&) = default;
};

struct StoryPhase {
    std::int64_t id = 0; ///< position in the story, from 0
    std::string title;
    double start = 0;
    double end = 0;
    std::vector<StoryLine> lines; ///< in time order
    bool ongoing = false;         ///< lasts to the end of the snapshot
    bool connected = false;       ///< the client is connected during the phase

    // The phase's tint: its worst line when that is a notice or a failure; otherwise success for
    // "Connected", "Reconnected" and "Moved", normal for any other title.
    TimelineEntry::Severity severity() const;

    friend bool operator==(const StoryPhase&, const StoryPhase&) = default;
};

namespace Story {

// Repeats merged: a line equal to the last group's in text, note, severity and Mist flag, at most
// 60 s after the group's latest line, joins the group; a group of two or more keeps its first line
// with every entry and "N times" added to its note.
std::vector<StoryLine> collapsed(const std::vector<StoryLine>& lines);
// The last `count` lines of all phases, repeats merged.
std::vector<StoryLine> latest(const std::vector<StoryPhase>& phases, std::size_t count);

} // namespace Story

namespace StoryText {

// The story as plain text: per phase "Title, <start> to <end>[, ongoing]", then each line as
// "  <time> text[ (note)][ [severity]][ [Mist]]", the severity left out when normal. `time` writes
// a sensor time.
std::vector<std::string> lines(const std::vector<StoryPhase>& phases, const std::function<std::string(double)>& time);
// time − origin as "%+.3f".
std::string relative(double time, double origin);
// Whether the story's times, from its first phase's start to its last end or line, moved to Mac
// time by `toMac`, lie on more than one day in `zone`.
bool passesMidnight(const std::vector<StoryPhase>& phases, const std::function<double(double)>& toMac,
                    std::string_view zone);
// A Mac time's clock text in `zone`: "HH:mm:ss", or "yyyy-MM-dd HH:mm:ss" when `dated` (a story
// that passes midnight, where a reconnection a day later must not read as a minute later).
std::string clockText(std::string_view zone, double macTime, bool dated);

} // namespace StoryText

} // namespace veltrane
