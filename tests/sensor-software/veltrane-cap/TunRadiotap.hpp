#pragma once

// A TUN device whose link type is 802.11 with radiotap: libpcap opens it live as a monitor
// interface would be opened, the socket filter runs in the kernel, and frames written here
// arrive at the capture socket. The interface vanishes when the object goes.

#include "kit/Bytes.hpp"

#include <optional>
#include <string>

namespace veltrane::captest {

// Moves this process into a network namespace of its own, with a sysfs that shows its interfaces; a text saying why not when it cannot
// (not root, no namespaces, no TUN device).
std::optional<std::string> isolateNetwork();
// Brings the namespace's loopback up, for an sshd on 127.0.0.1 inside it; whether that worked.
bool loopbackUp();

class TunRadiotap {
public:
    explicit TunRadiotap(const std::string& name);
    ~TunRadiotap();
    TunRadiotap(const TunRadiotap&) = delete;
    TunRadiotap& operator=(const TunRadiotap&) = delete;

    // Writes one radiotap + 802.11 frame behind the packet-information header.
    void send(const testkit::Bytes& packet) const;
    // Closes the descriptor, which deletes the interface.
    void remove();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace veltrane::captest
