#pragma once

// What the sensor's own recorder kept while no computer was attached: the finished recordings that
// belong to a session folder on this computer are fetched into it, the others are counted as
// another computer's, and those may be removed from the sensor. It sits above the live session
// runner, whose recorder fetch and merge it runs.
//
// Threads: every function blocks its caller until the sensor's commands are answered; the new
// session flow runs them off its own thread. Commands follow one another.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class MacClock;
class SensorLink;

namespace SensorLeftovers {

struct Report {
    struct Fetched {
        std::filesystem::path recording;    ///< the session folder that received the files
        std::optional<std::string> failure; ///< none: fetched completely

        friend bool operator==(const Fetched&, const Fetched&) = default;
    };

    std::vector<Fetched> fetched;     ///< by the sensor's session name
    std::vector<std::string> unknown; ///< the sensor's names of recordings this computer does not hold

    // One sentence for the user; none when there is nothing to tell.
    std::optional<std::string> text() const;

    friend bool operator==(const Report&, const Report&) = default;
};

// Fetches the finished recordings that are neither running nor the holder's into the session
// folders under `recordingFolder` that name them; none when the sensor's recordings cannot be
// listed. Never throws: each recording's trouble is its failure text.
std::optional<Report> fetch(const SensorLink& link, const std::filesystem::path& recordingFolder,
                            const MacClock& clock, std::stop_token stop = {});

// Removes each named recording from the sensor, whole; a failed removal does not stop the others.
// A name that is not a plain session name is never sent. A stop ends it between recordings: the
// removal under way runs to its end, and none is sent after it. Hands back, in the order given, the
// names the sensor may still hold: those never sent and those whose removal failed.
std::vector<std::string> remove(const SensorLink& link, const std::vector<std::string>& names,
                                std::stop_token stop = {});

// A name the sensor may be asked about: not empty, not "." or "..", no "/" and no control character.
bool isSessionName(std::string_view name);

// The highest run number in the folder's status files; 0 without any.
std::int64_t highestRun(const std::filesystem::path& folder);

} // namespace SensorLeftovers
} // namespace veltrane
