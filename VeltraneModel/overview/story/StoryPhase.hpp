#pragma once

// The story of a session: phases ("Connected", "While connected", "Disconnected", …), each with
// its lines in time order. The snapshot carries it; the Timeline pane shows it phase by phase,
// tinted; the Overview shows its latest lines with repeats merged; reports and copied texts write
// it as plain text. Times are on the sensor's clock.

#include "decode/base/SharedText.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The ids of the timeline entries a story line tells. Most lines tell one row, and a long
// session's Mist lines come by the thousand at every build: one id is held in place, and only a
// line of more has a list of its own.
class StoryEntryIds {
public:
    using value_type = std::int64_t;
    using iterator = std::int64_t*;
    using const_iterator = const std::int64_t*;

    StoryEntryIds() = default;
    StoryEntryIds(std::initializer_list<std::int64_t> ids) { append(ids.begin(), ids.end()); }

    std::size_t size() const { return single_ ? 1 : more_.size(); }
    bool empty() const { return size() == 0; }
    const std::int64_t* begin() const { return single_ ? &one_ : more_.data(); }
    const std::int64_t* end() const { return begin() + size(); }
    std::int64_t* begin() { return single_ ? &one_ : more_.data(); }
    std::int64_t* end() { return begin() + size(); }
    std::int64_t front() const { return *begin(); }

    // Room for `count`; a list only when more than one.
    void reserve(std::size_t count) {
        if (count > 1) spill(count);
    }
    void push_back(std::int64_t id) {
        if (single_) {
            spill(2);
        } else if (more_.empty()) {
            one_ = id;
            single_ = true;
            return;
        }
        more_.push_back(id);
    }
    template <typename It>
    void append(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }

    friend bool operator==(const StoryEntryIds& a, const StoryEntryIds& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const StoryEntryIds& a, const std::vector<std::int64_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // The id in place moves into the list, which then holds every id.
    void spill(std::size_t count) {
        more_.reserve(count);
        if (single_) {
            more_.push_back(one_);
            single_ = false;
        }
    }

    std::int64_t one_ = 0;
    bool single_ = false; ///< `one_` is the only id; `more_` is empty
    std::vector<std::int64_t> more_;
};

struct StoryLine {
    std::int64_t id = 0; ///< unique within one story, counted from 0 across the phases in order
    double time = 0;
    // Shared with the timeline row it is told from, when it is one row's words.
    SharedText text;
    std::optional<SharedText> note; ///< a second, quieter line of detail
    TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
    bool mist = false;                 ///< told from Mist rather than from the captured frames
    StoryEntryIds entries; ///< ids of the timeline entries the line tells, ascending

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
