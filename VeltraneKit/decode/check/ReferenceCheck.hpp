#pragma once

// The decode run of the tshark check: the tested tshark decodes the module's reference capture
// twice at once, in fields mode and in the management decoder's JSON mode, each with the whole
// capture on its standard input and that input left open until the expected number of lines (or
// packets) has come out or the patience has run out. A tshark that holds its output back until its
// input ends would stall a live session, whose input never ends; such a run is named in `heldBack`.
// Comparing the outputs with the reference's is DecodeComparison.hpp.
//
// Threads: run() blocks its caller. Each child run has its own task (the runner's call), the
// runner's reader threads feed its Count, and the caller waits for the count or the patience;
// the two runs proceed side by side. A stop request ends the waits and terminates both children.

#include "decode/json/JSONPacketSplitter.hpp"
#include "host/Error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::DecodeCheck {

// The time a tshark child is given to hand out the expected output while its input is open.
inline constexpr std::chrono::milliseconds patience{10'000};

// The outputs of one tshark over the reference capture, byte for byte.
struct Output {
    std::string fields;     // fields mode: one tab-separated line per frame, the 82 Frame columns
    std::string management; // JSON mode: the array with one object per management frame

    friend bool operator==(const Output&, const Output&) = default;
};

// A frame of the reference capture that the tested tshark decodes otherwise.
struct Difference {
    std::int64_t frame = 0;
    std::vector<std::string> fields; // tshark field names; empty: the frame was not decoded at all

    // "frame 7 (not decoded)", "frame 3 (wlan.ssid, wlan.ds.current_channel, wlan.fc.retry and 2 more)".
    std::string description() const;

    friend bool operator==(const Difference&, const Difference&) = default;
};

struct Outcome {
    std::vector<Difference> differences;
    std::vector<std::string> heldBack;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The module's resource bundle is not found, or holds no "Reference".
class NotBundled : public Error {
public:
    NotBundled();
};

// A reference file could not be read: the system's reason and the path.
class FileReadError : public Error {
public:
    FileReadError(const std::filesystem::path& path, int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The whole file, or FileReadError.
std::string readWholeFile(const std::filesystem::path& path);

struct Reference {
    std::filesystem::path pcap; // "reference.pcap" of the folder; not read until a run
    Output expected;            // "reference-fields.txt" and "reference-management.json"
    std::string tshark;         // "reference-tshark.txt", the reference tshark's version line, trimmed

    // Reads the three output files in that order; the first that cannot be read fails the call.
    static Reference read(const std::filesystem::path& folder);
    // The "Reference" folder of the module's resource bundle, or NotBundled.
    static Reference fromResources();

    friend bool operator==(const Reference&, const Reference&) = default;
};

// The lines (fields mode) or packets (JSON mode) one run has put out, and how many are expected.
// Shared by a run and its output handler.
class Count {
public:
    Count(std::optional<std::int64_t> target, bool packets);

    // Counts the chunk's line feeds, or the packets it completes; true once the target is reached.
    bool add(std::string_view chunk);
    // Whether the target is reached.
    bool reached() const;

private:
    std::optional<std::int64_t> target_;
    std::unique_ptr<JSONPacketSplitter> splitter_;
    mutable std::mutex mutex_;
    std::int64_t seen_ = 0;
};

struct RunResult {
    std::string output;
    bool handedOut = false; // the expected count came out while the input was open
};

// Runs tshark with `arguments` and the capture on its standard input, which stays open until
// `count` is reached, the child ends, or `patience` is over. Throws the runner's error when the
// child cannot be started, DecodeError::tsharkFailed for a non-zero status, CancellationError
// when `stop` was requested.
RunResult runHoldingInput(const std::string& capture, const std::vector<std::string>& arguments,
                          const std::string& tsharkPath, std::chrono::milliseconds patience,
                          const std::shared_ptr<Count>& count, std::stop_token stop = {});

// Fields mode with the Frame columns; `expected` lines.
RunResult runFields(const std::string& capture, const std::string& tsharkPath, std::chrono::milliseconds patience,
                    std::int64_t expected, std::stop_token stop = {});
// The management decoder's JSON mode; `expected` packets.
RunResult runManagement(const std::string& capture, const std::string& tsharkPath,
                        std::chrono::milliseconds patience, std::int64_t expected, std::stop_token stop = {});

struct Decoded {
    Output output;
    std::vector<std::string> heldBack; // "the field list", then "the management frames' JSON"
};

// Both runs over the capture file at once, expecting as many lines and packets as `expected` holds.
// A capture that cannot be read fails before any child starts; a failing fields run stops the JSON
// run and its error is the one thrown.
Decoded run(const std::filesystem::path& pcap, const std::string& tsharkPath, const Output& expected,
            std::chrono::milliseconds patience, std::stop_token stop = {});

// run() and the comparison with the reference's outputs.
Outcome check(const Reference& reference, const std::string& tsharkPath,
              std::chrono::milliseconds patience = DecodeCheck::patience, std::stop_token stop = {});

} // namespace veltrane::DecodeCheck
