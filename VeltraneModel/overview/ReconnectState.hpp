#pragma once

// Whether the client's (re)association was captured, which tells the user whether to make the
// client reconnect: only a request captured during this live run shows the client's capabilities
// as they are now.

#include <optional>
#include <variant>

namespace veltrane {

class SessionSnapshot;
struct LiveState;

struct ReconnectState {
    // A request captured in this session, at `time` on the sensor's clock.
    struct Captured {
        double time = 0;
        friend bool operator==(const Captured&, const Captured&) = default;
    };
    // The live run waits for the client to reconnect.
    struct Needed {
        friend bool operator==(const Needed&, const Needed&) = default;
    };
    // No request captured, though the client was heard or the run goes on without waiting.
    struct ProfileMissing {
        friend bool operator==(const ProfileMissing&, const ProfileMissing&) = default;
    };
    // The client's address was never heard.
    struct NotHeard {
        friend bool operator==(const NotHeard&, const NotHeard&) = default;
    };
    // A request is known, but from before this live run started.
    struct Known {
        friend bool operator==(const Known&, const Known&) = default;
    };

    std::variant<Captured, Needed, ProfileMissing, NotHeard, Known> value = ProfileMissing{};

    // The state of a snapshot, during a live run when `live` is given (null otherwise).
    static ReconnectState make(const SessionSnapshot& snapshot, const LiveState* live);

    friend bool operator==(const ReconnectState&, const ReconnectState&) = default;
};

} // namespace veltrane
