#pragma once

// The client's 4-way handshakes as the air showed them, rebuilt on demand from a link's events and
// the key attempts its key-acknowledgement tracker recorded; nothing is stored between calls. Also
// the fixed AKM suite sets by which 802.1X, SAE and PSK associations are told apart.

#include "decode/base/BaseValues.hpp"
#include "decode/base/ChunkedList.hpp"
#include "events/EapolKeyMessage.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace veltrane {

struct Event;
struct KeyAttempt;

// One 4-way handshake.
struct KeyHandshake {
    double start = 0;          ///< time of the event that opened it
    std::int64_t firstFrame = 0; ///< frame number of that event
    std::optional<Radio> radio;
    std::vector<EapolKeyMessage> messages; ///< m1 to m4 only, in event order
    std::optional<std::int64_t> akm;       ///< of the most recent association request before it
    bool pmkidAssociation = false;         ///< that request listed a PMKID
    bool eapBefore = false; ///< EAP or EAPOL-Start came after that request and before the handshake
    bool endedByDisconnect = false; ///< a disconnect closed it before it was complete
    bool ended = false;             ///< a later event closed it
    std::int64_t m1Attempts = 0;
    std::int64_t m1Acknowledged = 0;
    std::int64_t m3Attempts = 0;
    std::int64_t m3Acknowledged = 0;

    std::int64_t m1Count() const;
    // Message 4 was heard, and message 2 or 3 as well.
    bool completed() const;
    // Message 2 was heard and neither 3 nor 4: the AP never answered the client's message 2.
    bool stoppedAfterM2() const;
    // Message 3 without message 4, and a later event closed the handshake.
    bool stoppedAfterM3() const;
    // An 802.1X association that skipped the login by PMK caching.
    bool resumedWithPMKID() const;

    friend bool operator==(const KeyHandshake&, const KeyHandshake&) = default;
};

namespace AKM {

// The 802.1X suites.
const std::set<std::int64_t>& enterpriseSuites();
// The SAE suites.
const std::set<std::int64_t>& saeSuites();
// The PSK suites.
const std::set<std::int64_t>& pskSuites();
// The fast-transition suites.
const std::set<std::int64_t>& ftSuites();

bool isEnterprise(std::int64_t akm);
bool isFT(std::int64_t akm);

// "WPA3", "WPA2", "802.1X", "802.1X (Suite B)", "WPA3-Enterprise", "OWE"; none without a suite
// and for every other suite type.
std::optional<std::string_view> securityName(std::optional<std::int64_t> akm);

} // namespace AKM

namespace Handshakes {

// The key handshakes of one link, in the order they opened: `events` in capture order, `attempts`
// in frame order. Neither is changed.
std::vector<KeyHandshake> keyHandshakes(const std::vector<Event>& events, const std::vector<KeyAttempt>& attempts);
// The same over a link's own list, without a copy of it.
std::vector<KeyHandshake> keyHandshakes(const ChunkedList<Event>& events, const std::vector<KeyAttempt>& attempts);

} // namespace Handshakes

} // namespace veltrane
