#pragma once

// What the sensor's recorder holds for a session, from the record list commands: its state, the
// finished and the open capture files, and the logs.
//
// File names come from the sensor and become local paths when the files are fetched, so only names
// of the recorder's own form pass: "capA-" or "capB-", 1 to 16 digits, ".pcap", optionally ".part",
// and the logs capA.log, capB.log and record.log. A line naming anything else is skipped like any
// malformed line (the sensor refuses to fetch such a name anyway).

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

struct RecordListing {
    struct State {
        struct Running {
            std::optional<double> since; ///< when the recorder started, on the sensor's clock
            friend bool operator==(const Running&, const Running&) = default;
        };
        struct Ended {
            std::string reason = "cut"; ///< "cut" when the sensor names none: power lost or killed
            std::optional<double> at;
            /// What kept a "refused" or "failed" recorder from recording: "space", "no-interface", ...
            std::optional<std::string> why = std::nullopt;
            friend bool operator==(const Ended&, const Ended&) = default;
        };
        // The sensor has no recording of the session.
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };

        std::variant<Running, Ended, None> value;

        bool isRunning() const { return std::holds_alternative<Running>(value); }
        friend bool operator==(const State&, const State&) = default;
    };

    struct File {
        Radio radio = Radio::capA;
        std::string name; ///< on the sensor, ".part" at its end while open
        std::int64_t size = 0;
        std::optional<std::string> sha256;
        friend bool operator==(const File&, const File&) = default;
    };

    State state;
    std::vector<File> files; ///< finished capture files, in listing order
    std::vector<File> parts; ///< capture files still open, in listing order
    std::map<std::string, std::int64_t> logs;
    std::optional<std::string> cause; ///< why the recorder started: "dropped-..."; none when the session started it

    // The listing of a one-session record list output; none without a "record" line.
    static std::optional<RecordListing> parse(std::string_view output);
    // Session to state, from the all-sessions listing.
    static std::map<std::string, State> parseSessions(std::string_view output);

    friend bool operator==(const RecordListing&, const RecordListing&) = default;
};

// For a recorder the sensor refused at its start or that ended because it could not record, what
// became of the stretch away, in the session's words (lower case, no full stop); none otherwise.
std::optional<std::string> recorderNotRecording(const RecordListing::State& state);

// The recorder's own rule for the capture files it writes.
bool isRecordingFileName(std::string_view name);
// capA.log, capB.log or record.log.
bool isRecordingLogName(std::string_view name);

} // namespace veltrane
