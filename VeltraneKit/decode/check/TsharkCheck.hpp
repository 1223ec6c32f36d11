#pragma once

// The verdict on one tshark: is there an executable, does it run, is it recent enough, does it know
// every field the decoders ask for, does it decode the reference capture as the reference tshark
// did, and does it hand out its output while its input is open. The verdict holds facts; the texts
// the windows show are made from them on demand.
//
// The expensive part (the field listing and the two reference decodes) runs once per executable,
// version line, file date and reference for the whole process, shared by every caller that asks,
// also at the same time. Threads: run() blocks its caller, which may be any thread; the shared
// work runs on a thread of its own that no caller's cancellation stops.

#include "decode/check/ReferenceCheck.hpp"

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct TsharkCheck {
    std::optional<std::string> path;        // the executable checked; absent when none was found
    std::optional<std::string> versionLine; // the first non-empty line of "--version"
    std::vector<std::string> missing;       // required field names this tshark does not know
    std::optional<std::string> fieldCheckFailed;
    std::vector<DecodeCheck::Difference> differences; // by ascending frame number
    std::vector<std::string> heldBack;
    std::optional<std::string> reference; // the reference's tshark version line
    std::optional<std::string> decodeCheckFailed;

    struct Version {
        std::int64_t major = 0;
        std::int64_t minor = 0;
        std::optional<std::int64_t> patch;

        // The version in a "TShark (Wireshark) 4.6.1 (...)" line, found anywhere in it.
        static std::optional<Version> fromLine(std::string_view line);

        // "4.6", "4.6.1".
        std::string description() const;

        friend bool operator==(const Version&, const Version&) = default;
        // By major, minor, then patch with an absent patch as 0: 4.6 and 4.6.0 are unordered
        // though not equal.
        friend std::partial_ordering operator<=>(const Version& a, const Version& b);
    };

    // The oldest tshark the decoder accepts: 4.6.
    static const Version minimum;

    // Checks the executable at `path`, or the one the decoder would locate when absent, against
    // `reference` (absent: the module's own). Never fails: every failure is a field.
    static TsharkCheck run(std::optional<std::string> path = std::nullopt,
                           std::optional<DecodeCheck::Reference> reference = std::nullopt,
                           std::chrono::milliseconds patience = DecodeCheck::patience);

    std::optional<Version> version() const;
    // The first problem that makes this tshark unusable for decoding at all.
    std::optional<std::string> installProblem() const;
    // installProblem, else the first problem with the reference decode; absent when it passed.
    std::optional<std::string> problem() const;
    // problem, else the version and the path.
    std::string summary() const;

    friend bool operator==(const TsharkCheck&, const TsharkCheck&) = default;
};

// The cache key's date: the content modification time of the file the path leads to (links
// resolved), in seconds since 1970 in the shortest form that reads back the same; "-" when unknown.
std::string modificationStamp(const std::string& path);

} // namespace veltrane
