#pragma once

// The lines of a BSS's detail, shown when a row of the networks table is chosen: how and when the
// sensor heard it, its signal, beacon timing, security, QoS parameters, protection and rates. Each
// function gives one line, or none when the BSS gives nothing to say there. Pure; any thread.

#include "analysis/BSSEntry.hpp"
#include "elements/Details.hpp"
#include "elements/EDCA.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SessionSnapshot;
struct SensorListening;

namespace BSSDetail {

// "capA’s discovery, last 10:00:04, 12 frames"; none for a BSS only reported by others.
std::optional<std::string> heardText(const BSSEntry& entry, const SessionSnapshot& snapshot,
                                     const SensorListening& listening);
// "−61 dBm raw mean over the session, range −70 to −55", or "not heard".
std::string signalText(const BSSEntry& entry);
// The security of a BSS without an RSN element: "WPA, no RSN", "Privacy, no RSN (WEP?)" or "open".
std::string openSecurityText(const BSSEntry& entry);
// "interval 100 TU (102.4 ms), DTIM 3".
std::optional<std::string> beaconTimingText(const BSSEntry& entry);
std::optional<std::string> edcaText(const std::vector<EDCAParameters>& parameters);
std::optional<std::string> muEDCAText(const std::vector<EDCAParameters>& parameters);
// "on: …" with the reasons, "off" when the elements that would announce protection say none.
std::optional<std::string> protectionText(const ElementDetails& details);
// "basic 1, 2 Mbit/s; also 5.5, 11 Mbit/s; requires HT".
std::optional<std::string> ratesText(const std::vector<SupportedRate>& rates);
// "1, 2, 5.5 Mbit/s".
std::string rateList(const std::vector<SupportedRate>& rates);
// "8 (SAE)", "200", "50:6f:9a:01 (OSEN)".
std::string akmText(std::int64_t akm);
// The selector's four bytes, most significant first: "50:6f:9a:02".
std::string suiteHex(std::int64_t selector);

// The BSS membership selectors by value.
const std::map<std::int64_t, std::string_view>& membershipSelectors();

} // namespace BSSDetail
} // namespace veltrane
