#pragma once

// The thresholds in force after the user's optional thresholds.json: the analysis thresholds, the
// hint thresholds, and which keys of the file took effect or were not recognised. The file is
// edited by hand; nothing here writes it.

#include "analysis/EngineConfiguration.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "host/Error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A thresholds file that cannot be used: unreadable, not JSON, not a JSON object, or a value the
// thresholds refuse (of the wrong kind, or out of its sensible range: a judged window's length or
// step that is not above 0 s and at most a day, a count below 1). The message names the section and
// key, or says what is wrong with the file.
class ThresholdsError : public Error {
public:
    using Error::Error;
};

struct Thresholds {
    EngineConfiguration engine;
    HintConfiguration hints;
    std::vector<std::string> set;     // "hints.radiusSlow": recognised keys, sorted
    std::vector<std::string> unknown; // "hints.radiusSlwo", or a bare top-level key; sorted
    // What the user is told of a file that was used in part, a sentence each: the keys not known,
    // and each value refused while the rest of the file holds (it keeps its default).
    std::vector<std::string> notices;

    // The shortest step between judged windows a file may set, s.
    static constexpr double shortestWindowStep = 0.1;
    // The longest judged window, and the longest step between two, a file may set, s: a day.
    static constexpr double longestWindow = 86'400;
    // The largest signal offset a file may set for a band, dB, either way: past it every reading
    // leaves the scale the rules judge on (about -100 to 0 dBm).
    static constexpr double largestSignalOffset = 100;

    static Thresholds defaults() { return {}; }

    // $XDG_CONFIG_HOME/Veltrane/thresholds.json (an absolute XDG_CONFIG_HOME only), else
    // ~/.config/Veltrane/thresholds.json. The folder is not made.
    static std::filesystem::path fileURL();
    // The defaults when nothing is at the path; otherwise the file merged. Anything at the path but
    // a regular file of at most FileKind::thresholdsFile (a folder, a link, a FIFO, a device), or
    // a file that cannot be read, is a ThresholdsError that says why without naming the file.
    static Thresholds load(const std::filesystem::path& path);
    // A refusal that leaves nothing sensible (the file's form, a value of the wrong kind, a range
    // the defaults cannot stand in for) ends the merge with ThresholdsError. A value that only
    // contradicts its neighbours or leaves its range (a window shorter than the engine interval, a
    // step longer than the window, a share outside 0...1, a signal offset past largestSignalOffset)
    // keeps its default and is named in `notices`; the rest of the file is used.
    static Thresholds merge(std::string_view bytes);

    friend bool operator==(const Thresholds&, const Thresholds&) = default;
};

} // namespace veltrane
