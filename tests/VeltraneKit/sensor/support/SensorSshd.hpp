#pragma once

// A sensor behind a real sshd, for the tests of the ssh link: Debian's sshd on 127.0.0.1 and a
// free port, host and user keys made at start, keys only. Every session enters a fake sensor home
// (its bin/ first on PATH: the sensor's own radio command with its files in the home, the built
// capture program, a sudo that just runs its arguments) and runs exactly the line the link sent, through sh -c.
//
// The client side is the link's own options with the control socket moved into the fixture's
// folder, and -F a configuration with the identity, the port and a known-hosts file that holds
// the server's key. Everything lives in one folder under /tmp (a control socket's path must be
// short), removed with the object together with the master connection and the server.

#include "sensor/SSHSensorLink.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::sshtest {

class SensorSshd {
public:
    // Why the fixture cannot run on this machine (no sshd, ssh or ssh-keygen), or none.
    static std::optional<std::string> unavailable();

    // Starts the server; throws std::runtime_error with the server's own words when it fails.
    SensorSshd();
    ~SensorSshd();
    SensorSshd(const SensorSshd&) = delete;
    SensorSshd& operator=(const SensorSshd&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The fake sensor's home: the sessions' working folder and $HOME.
    std::filesystem::path home() const { return folder_ / "home"; }
    int port() const { return port_; }
    // The host alias of the client configuration.
    static constexpr const char* destination = "sensor";

    // A link to the sensor with the default client configuration.
    std::shared_ptr<SSHSensorLink> link() const;
    // A link through another client configuration and control folder name (at most a few
    // characters): a separate master connection, so that a check of the host key really runs.
    std::shared_ptr<SSHSensorLink> linkWith(const std::filesystem::path& config, const std::string& control,
                                            const std::string& destination = SensorSshd::destination) const;
    // The link's default options with the control socket under `control` and -F `config` first.
    std::vector<std::string> options(const std::filesystem::path& config, const std::string& control) const;

    // Writes a client configuration for the alias "sensor" with this identity, the given port and
    // known-hosts file.
    std::filesystem::path writeClientConfig(const std::string& name, int port,
                                            const std::filesystem::path& knownHosts) const;
    // "[127.0.0.1]:<port> <type> <key>" for a public key file.
    std::string knownHostsLine(const std::filesystem::path& publicKey) const;
    // A fresh ed25519 key pair at `path` (and `path`.pub).
    void makeKey(const std::filesystem::path& path) const;

    // Fills the home with the radio command harness's fake sensor: the sysfs tree of two capture
    // sticks on two USB controllers, the survey card and eth0 under sys/, and stubs of the sensor's
    // tools (iw, nmcli, vcgencmd, ...) in bin/ answering from fake/. Its values are those of
    // tests/sensor-software/helpers.bash; a test unplugs a radio by removing its sys/ entries.
    void fakeSensor() const;
    // Replaces the sensor's radio command by one with canned answers (see the fixture's source).
    void useCannedRadio() const;
    // An executable script in the fake home's bin/, replacing any tool of that name.
    void installTool(const std::string& name, const std::string& script) const;
    void writeHomeFile(const std::string& name, const std::string& bytes) const;

    // The server goes away on its port: it stops listening and every connection drops at once,
    // while the commands the connections ran go on (a sensor whose network went away).
    void stopServer();
    // Listens again on the same port, with the same keys.
    void startServer();

private:
    void stop();

    std::filesystem::path folder_;
    int port_ = 0;
    int serverPid_ = -1;
};

// A free TCP port on 127.0.0.1, as the kernel hands out for port 0.
int freePort();

// Polls `condition` until it holds or `seconds` have passed; true when it held. For conditions
// that another process makes true.
bool eventually(const std::function<bool()>& condition, double seconds = 10);

// Hands the sensor over to its own recorder as a detaching session does: claims it, starts the
// recorder for the claim's session with `filters` and, once it runs, waits for the claim's channel
// to end (the recorder took the claim over). The record start's output; throws
// std::runtime_error when the claim is not confirmed.
std::string startRecorder(const SensorLink& link, const SensorClaim& claim, const std::map<Radio, std::string>& filters);

// Whether process `pid` still exists.
bool processAlive(int pid);

// The seconds of the last run whose line begins with `line` that the ssh link logged ("ssh sensor
// <line>...: exit <N> in <seconds> s"), or none: what the sensor itself took to answer, which a
// loaded machine stretches.
std::optional<double> loggedRunSeconds(const std::string& line);

} // namespace veltrane::sshtest
