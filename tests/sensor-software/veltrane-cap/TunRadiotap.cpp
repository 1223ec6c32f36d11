/*
 * Sets up a private network for a test and feeds frames into it through a TUN interface that
 * reports the radiotap link type. The namespace has to be entered before a device is made or the
 * loopback is raised, because both act on the namespace current at that moment. An interface is
 * raised by reading its flags and writing them back with IFF_UP added. The device exists as long
 * as its one descriptor is open: the constructor opens it, sending writes to it, and removal
 * closes it.
 */
#include "TunRadiotap.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane::captest {

// Root and the device are checked before unshare, so those two refusals leave the process as it
// was. A failure at a later mount returns with the new namespaces already entered.
std::optional<std::string> isolateNetwork() {
    if (geteuid() != 0) return "needs root for a network namespace and a TUN device";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("no network namespace: ") + std::strerror(errno);
    // sysfs shows the interfaces of the namespace that mounted it: mount one of our own, in a
    // mount namespace of our own, as ip netns exec does.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || umount2("/sys", MNT_DETACH) != 0 ||
        mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("no sysfs of the namespace's own: ") + std::strerror(errno);
    return std::nullopt;
}

bool loopbackUp() {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, "lo", IFNAMSIZ - 1);
    // The comma expression sets the flag and yields true, so the chain goes on to the write; if
    // reading the flags fails, nothing is written back.
    const bool ok = ::ioctl(sock, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags |= IFF_UP, true) &&
                    ::ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    ::close(sock);
    return ok;
}

TunRadiotap::TunRadiotap(const std::string& name) : name_(name) {
    fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("/dev/net/tun: ") + std::strerror(errno));
    ifreq request{};
    // Without IFF_NO_PI the kernel expects four bytes of packet information before each frame,
    // which send() supplies.
    request.ifr_flags = IFF_TUN; // with the packet-information header
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd_, TUNSETIFF, &request) != 0) throw std::runtime_error(std::string("TUNSETIFF: ") + std::strerror(errno));
    // The link type has to be set while the interface is still down, since the kernel refuses the
    // change once it is up.
    if (ioctl(fd_, TUNSETLINK, ARPHRD_IEEE80211_RADIOTAP) != 0)
        throw std::runtime_error(std::string("TUNSETLINK: ") + std::strerror(errno));
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq flags{};
    std::strncpy(flags.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ioctl(sock, SIOCGIFFLAGS, &flags);
    flags.ifr_flags |= IFF_UP;
    const int up = ioctl(sock, SIOCSIFFLAGS, &flags);
    close(sock);
    if (up != 0) throw std::runtime_error(std::string("SIOCSIFFLAGS: ") + std::strerror(errno));
}

TunRadiotap::~TunRadiotap() { remove(); }

void TunRadiotap::send(const testkit::Bytes& packet) const {
    testkit::Bytes record(4, '\0'); // flags and protocol: nothing the capture reads
    record += packet;
    // One write is one frame to the device, so a short count is treated as a failure and the rest
    // is not sent separately.
    if (write(fd_, record.data(), record.size()) != ssize_t(record.size()))
        throw std::runtime_error(std::string("writing to the TUN device: ") + std::strerror(errno));
}

void TunRadiotap::remove() {
    if (fd_ >= 0) close(fd_);
    // The reset makes a second call do nothing, so the destructor after an explicit remove()
    // cannot close a number that has since been given to another file.
    fd_ = -1;
}

} // namespace veltrane::captest
