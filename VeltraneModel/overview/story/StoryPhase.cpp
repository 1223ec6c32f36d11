/*
 * Judges a phase's tint, merges repeated lines and writes the story as plain text. `collapsed` and
 * `latest` share one test for repeats and one 60 s window; `latest` uses them to find from the
 * back how far to copy, then lets `collapsed` do the merging. If the rule changes in one of the
 * two, the count of lines `latest` returns no longer holds. The text helpers leave the choice of
 * clock to the caller, who passes a function for writing or converting times.
 */
#include "overview/story/StoryPhase.hpp"

#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane {

using Severity = TimelineEntry::Severity;

// std::max goes by the declared order of the severities, so that order decides what is worst. A
// phase without lines stays at success and falls through to the title.
Severity StoryPhase::severity() const {
    Severity worst = Severity::success;
    for (const auto& line : lines) worst = std::max(worst, line.severity);
    if (worst == Severity::notice || worst == Severity::failure) return worst;
    if (title == "Connected" || title == "Reconnected" || title == "Moved") return Severity::success;
    return Severity::normal;
}

namespace Story {

// Id, time and entries are left out on purpose, as they differ between repeats. What remains is
// plain equality, so a line equal to one member of a group equals them all, which `latest` relies
// on.
static bool repeats(const StoryLine& line, const StoryLine& group) {
    return line.text == group.text && line.note == group.note && line.severity == group.severity &&
           line.mist == group.mist;
}

std::vector<StoryLine> collapsed(const std::vector<StoryLine>& lines) {
    struct Group {
        StoryLine line;
        std::int64_t count = 1;
        double latest = 0;
    };
    std::vector<Group> groups;
    for (const auto& line : lines) {
        if (!groups.empty()) {
            auto& last = groups.back();
            // Within 60 s of the group's latest line, not of its first: a steady repeat stays one line.
            if (repeats(line, last.line) && line.time - last.latest <= 60) {
                ++last.count;
                last.latest = line.time;
                // The group keeps its first line's time and id but gathers the entries of every
                // repeat.
                last.line.entries.append(line.entries.begin(), line.entries.end());
                continue;
            }
        }
        groups.push_back({line, 1, line.time});
    }
    std::vector<StoryLine> out;
    out.reserve(groups.size());
    for (auto& group : groups) {
        if (group.count >= 2) {
            const std::string times = std::to_string(group.count) + " times";
            // Three repeats with the note "x" give "x, 3 times"; without a note it is just "3
            // times". Single lines keep their note unchanged.
            group.line.note = group.line.note ? group.line.note->str() + ", " + times : times;
        }
        out.push_back(std::move(group.line));
    }
    return out;
}

std::vector<StoryLine> latest(const std::vector<StoryPhase>& phases, std::size_t count) {
    // Only the lines of the last `count` groups are copied and merged, so the cost follows what is
    // shown, not the session's length. A line starts a group unless it repeats the line before it
    // within 60 s: repeating is equality, so the group's first line and the one before agree.
    std::vector<const StoryLine*> suffix;
    std::size_t starts = 0;
    const StoryLine* later = nullptr;
    for (auto phase = phases.rbegin(); phase != phases.rend() && count > 0; ++phase) {
        bool done = false;
        for (auto line = phase->lines.rbegin(); line != phase->lines.rend(); ++line) {
            // `starts` goes up only when `later` proves to begin a group, as the && skips it
            // otherwise. With count 2 and lines A at 0 s, A at 50 s, B at 60 s, C at 70 s, the
            // walk counts C, then B, and stops before copying either A.
            if (later && !(repeats(*later, *line) && later->time - line->time <= 60) && ++starts == count) {
                done = true;
                break;
            }
            suffix.push_back(&*line);
            later = &*line;
        }
        if (done) break;
    }
    std::vector<StoryLine> lines;
    lines.reserve(suffix.size());
    // The suffix was gathered newest first and `collapsed` needs time order, so it is turned round
    // here.
    for (auto line = suffix.rbegin(); line != suffix.rend(); ++line) lines.push_back(**line);
    auto merged = collapsed(lines);
    // Surplus groups go from the front, which keeps the newest.
    if (merged.size() > count) merged.erase(merged.begin(), merged.end() - static_cast<std::ptrdiff_t>(count));
    return merged;
}

} // namespace Story

namespace StoryText {

std::vector<std::string> lines(const std::vector<StoryPhase>& phases, const std::function<std::string(double)>& time) {
    std::vector<std::string> out;
    for (const auto& phase : phases) {
        std::string heading = phase.title + ", " + time(phase.start) + " to " + time(phase.end);
        if (phase.ongoing) heading += ", ongoing";
        out.push_back(std::move(heading));
        for (const auto& line : phase.lines) {
            std::string text = "  " + time(line.time) + " " + line.text.str();
            if (line.note) text += " (" + line.note->str() + ")";
            if (line.severity != Severity::normal) text += " [" + std::string(name(line.severity)) + "]";
            if (line.mist) text += " [Mist]";
            out.push_back(std::move(text));
        }
    }
    return out;
}

// The sign is written for later times too: 12.5 against 10 gives "+2.500".
std::string relative(double time, double origin) { return fmt::format("{:+.3f}", time - origin); }

bool passesMidnight(const std::vector<StoryPhase>& phases, const std::function<double(double)>& toMac,
                    std::string_view zone) {
    if (phases.empty()) return false;
    double first = phases.front().start, last = first;
    for (const auto& phase : phases) {
        first = std::min(first, phase.start);
        last = std::max(last, phase.end);
        // Lines are in time order, so the last one is enough, and it may lie after the phase's
        // end.
        if (!phase.lines.empty()) last = std::max(last, phase.lines.back().time);
    }
    // The first 10 characters of a timestamp are its date. An empty `toMac` means the times are
    // used as they are.
    const auto day = [&](double time) { return Format::timestamp(zone, toMac ? toMac(time) : time).substr(0, 10); };
    return day(first) != day(last);
}

std::string clockText(std::string_view zone, double macTime, bool dated) {
    if (!dated) return Format::clockTime(zone, macTime);
    const auto stamp = Format::timestamp(zone, macTime);
    // "yyyy-MM-dd HH:mm:ss" is 19 characters, so anything finer than seconds is cut; a shorter
    // stamp is kept whole.
    return stamp.size() >= 19 ? stamp.substr(0, 19) : stamp;
}

} // namespace StoryText

} // namespace veltrane
