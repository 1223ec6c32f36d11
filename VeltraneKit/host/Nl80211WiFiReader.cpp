/*
 * Asks the kernel over generic netlink for its wireless interfaces and reduces the answer to one
 * reading. read() has stations() send the dump request, and collectInterface() gathers each
 * station from the replies; the one with the lowest index is then checked for being up through an
 * ioctl and passed to reading(). Failures on the netlink path end as an empty list, which read()
 * reports as no interface.
 */
#include "host/Nl80211WiFiReader.hpp"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace veltrane::Nl80211WiFiReader {

std::int64_t widthMHz(std::uint32_t channelWidth) {
    switch (channelWidth) {
    case NL80211_CHAN_WIDTH_40: return 40;
    case NL80211_CHAN_WIDTH_80: return 80;
    // Two separate 80 MHz segments count by their total, so the span built from it is one
    // contiguous 160 MHz range.
    case NL80211_CHAN_WIDTH_80P80:
    case NL80211_CHAN_WIDTH_160: return 160;
    default: return 20;
    }
}

WiFiInterfaceReading reading(std::string name, bool up, std::optional<std::uint32_t> frequencyMHz,
                             std::optional<std::uint32_t> channelWidth) {
    WiFiInterfaceReading result{std::move(name), up, std::nullopt};
    // A frequency reported for an interface that is down is ignored. A missing width counts as 20
    // MHz, and make() may still give no channel when the frequency lies outside the bands.
    if (up && frequencyMHz)
        result.channel = ChannelSpan::make(*frequencyMHz, widthMHz(channelWidth.value_or(NL80211_CHAN_WIDTH_20)));
    return result;
}

namespace {

struct Station {
    std::uint32_t index = 0;
    std::string name;
    std::optional<std::uint32_t> frequencyMHz;
    std::optional<std::uint32_t> channelWidth;
};

// With these deleters each early return in stations() releases what was allocated so far.
struct SocketDeleter {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct MessageDeleter {
    void operator()(nl_msg* message) const { nlmsg_free(message); }
};

} // namespace

// One interface of the dump; only stations are kept.
static int collectInterface(nl_msg* message, void* argument) {
    auto& stations = *static_cast<std::vector<Station>*>(argument);
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
    // Indexed by attribute type, hence the extra slot for the highest one; an entry left null
    // means the attribute was not sent.
    nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
    // NL_SKIP drops this message alone, and the dump goes on with the next interface.
    if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0)
        return NL_SKIP;
    if (!attributes[NL80211_ATTR_IFINDEX] || !attributes[NL80211_ATTR_IFNAME] || !attributes[NL80211_ATTR_IFTYPE])
        return NL_SKIP;
    if (nla_get_u32(attributes[NL80211_ATTR_IFTYPE]) != NL80211_IFTYPE_STATION) return NL_SKIP;
    Station station;
    station.index = nla_get_u32(attributes[NL80211_ATTR_IFINDEX]);
    // Copied into the string, since the attribute points into a message that does not outlive the
    // callback.
    station.name = nla_get_string(attributes[NL80211_ATTR_IFNAME]);
    if (attributes[NL80211_ATTR_WIPHY_FREQ]) station.frequencyMHz = nla_get_u32(attributes[NL80211_ATTR_WIPHY_FREQ]);
    if (attributes[NL80211_ATTR_CHANNEL_WIDTH])
        station.channelWidth = nla_get_u32(attributes[NL80211_ATTR_CHANNEL_WIDTH]);
    stations.push_back(std::move(station));
    return NL_OK;
}

static std::vector<Station> stations() {
    std::unique_ptr<nl_sock, SocketDeleter> socket(nl_socket_alloc());
    if (!socket || genl_connect(socket.get()) < 0) return {};
    // The kernel answers at once; a bound keeps a wedged netlink from holding the caller.
    timeval limit{2, 0};
    ::setsockopt(nl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The kernel assigns generic netlink family numbers at run time, so the number is looked up by
    // name.
    const int family = genl_ctrl_resolve(socket.get(), "nl80211");
    if (family < 0) return {}; // no Wi-Fi support in the kernel
    std::unique_ptr<nl_msg, MessageDeleter> message(nlmsg_alloc());
    if (!message ||
        !genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, NL80211_CMD_GET_INTERFACE, 0))
        return {};
    std::vector<Station> found;
    // Must be set before receiving; `found` is filled through the pointer while
    // nl_recvmsgs_default runs.
    if (nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_CUSTOM, collectInterface, &found) < 0) return {};
    if (nl_send_auto(socket.get(), message.get()) < 0) return {};
    // A failure or timeout partway discards the stations already collected, so a partial list is
    // never returned.
    if (nl_recvmsgs_default(socket.get()) < 0) return {};
    return found;
}

static bool interfaceIsUp(const std::string& name) {
    // Leaves room for the terminator that the copy below includes: with IFNAMSIZ at 16, a name may
    // have 15 characters.
    if (name.size() >= IFNAMSIZ) return false;
    // Carries no traffic; the ioctl only needs a socket to be issued on.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
    // The flags are read only after the ioctl succeeded; a failed query counts as down.
    const bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP);
    ::close(probe);
    return up;
}

std::optional<WiFiInterfaceReading> read() {
    auto found = stations();
    if (found.empty()) return std::nullopt;
    const auto first = std::min_element(found.begin(), found.end(),
                                        [](const Station& a, const Station& b) { return a.index < b.index; });
    const bool up = interfaceIsUp(first->name);
    return reading(first->name, up, first->frequencyMHz, first->channelWidth);
}

} // namespace veltrane::Nl80211WiFiReader
