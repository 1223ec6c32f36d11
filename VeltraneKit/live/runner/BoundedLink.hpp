#pragma once

// The sensor link of a live session: every command run gets a time bound chosen by its command,
// and a command still waiting when the owner stops the session gives up at once. Streams (captures,
// output lines, the claim) and downloads pass through unbounded: their owners end them.
//
// Threads: like every link, an immutable value usable from any thread. A bounded run starts the
// base's operation on a thread of its own (an ssh command blocks) and waits for whichever comes
// first: its answer, the bound on BootClock (which counts through suspend), the session's stop
// (never for the release of the claim, so that a session being stopped can still give it back) or
// the caller's own stop request. The losing operation is not waited for: its stop is requested,
// which ends the base's command (the ssh link terminates its ssh), and its thread is handed to the
// process's Reaper. A sensor that stops answering thus leaves no ssh behind per time-out.

#include "live/runner/RunControl.hpp"
#include "sensor/SensorLink.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace veltrane {

class BoundedLink final : public SensorLink {
public:
    // Seconds a command may take; called from any thread.
    using Bound = std::function<double(const SensorCommand&)>;

    BoundedLink(std::shared_ptr<const SensorLink> base, Bound bound, std::shared_ptr<RunControl> control);

    std::shared_ptr<const SensorLink> base; ///< the link that really reaches the sensor
    Bound bound;
    std::shared_ptr<RunControl> control; ///< its stop cuts waiting commands off

    // SensorError::noAnswer after the bound, logged; LiveSession::Stopped after the session's stop;
    // CancellationError when `stop` is requested; the base's own failure unchanged.
    std::string run(const SensorCommand& command, std::stop_token stop = {}) const override;
    std::string run(const SensorCommand& command, std::string input, std::stop_token stop = {}) const override;
    CaptureStream capture(Radio radio, const std::string& filter) const override;
    Channel<std::string> lines(const SensorCommand& command) const override;
    std::optional<Channel<std::string>> claim(const SensorClaim& claim) const override;
    // The base's session link, bounded alike.
    std::shared_ptr<const SensorLink> forSession(const std::string& session) const override;
    SensorDownload fetch(const SensorCommand& command, const std::filesystem::path& file,
                         std::stop_token stop = {}, std::uint64_t largest = anySize) const override;

private:
    std::string bounded(const SensorCommand& command, std::function<std::string(std::stop_token)> operation,
                        std::stop_token stop) const;
};

} // namespace veltrane
