/*
 * Builds one ManagementBody from the node of a frame body: the fixed fields, the parts that belong
 * to particular frames, and the tagged elements through parseElementNodes. The frame type is not
 * consulted. Instead every field is looked up, and a marker field decides whether an optional part
 * such as the BTM request exists.
 */
#include "elements/readers/ManagementBodyReader.hpp"

#include "elements/readers/ElementReader.hpp"
#include "elements/readers/ReaderSupport.hpp"

#include <limits>

namespace veltrane {

using namespace readers;

// Read only when the frame carries a request mode at all; the bits themselves may all be clear.
static std::optional<BTMRequest> readBTMRequest(const JSONNode& node) {
    // Here present asks whether the field is there, while flag below asks for its value. Testing
    // with flag would drop requests whose pref_cand bit is clear.
    if (!present(node, "wlan.fixed.request_mode.pref_cand")) return std::nullopt;
    BTMRequest request;
    request.preferredCandidates = flag(node, "wlan.fixed.request_mode.pref_cand");
    request.abridged = flag(node, "wlan.fixed.request_mode.abridged");
    request.disassociationImminent = flag(node, "wlan.fixed.request_mode.disassoc_imminent");
    request.terminationIncluded = flag(node, "wlan.fixed.request_mode.bss_term_included");
    request.essDisassociationImminent = flag(node, "wlan.fixed.request_mode.ess_disassoc_imminent");
    // Timer and interval stay none when absent, which differs from a carried 0.
    request.disassociationTimer = node.integer("wlan.fixed.disassoc_timer");
    request.validityInterval = node.integer("wlan.fixed.validity_interval");
    return request;
}

static std::optional<FILSDiscovery> readFILSDiscovery(const JSONNode& node) {
    // The frame control field marks a FILS discovery frame. Once it is there a value is returned,
    // even if none of the fields below read.
    if (!present(node, "wlan.fils_discovery.frame_control")) return std::nullopt;
    FILSDiscovery fils;
    fils.shortSSID = node.integer("wlan.fils_discovery.short_ssid");
    fils.operatingClass = node.integer("wlan.fils_discovery.operating_class");
    fils.primaryChannel = node.integer("wlan.fils_discovery.primary_channel");
    fils.channelWidth = node.integer("wlan.fils_discovery.capability.bss_operating_channel_width");
    fils.centerSegment1 = node.integer("wlan.fils_discovery.channel_center_frequency");
    // The field counts streams from 0.
    if (const auto streams = node.integer("wlan.fils_discovery.maximum_number_of_spatial_streams");
        streams && *streams < std::numeric_limits<std::int64_t>::max())
        fils.spatialStreams = *streams + 1;
    // A field value of 1 has become 2 streams. The largest 64-bit value was left out because
    // adding 1 to it would overflow.
    return fils;
}

// An SM Power Save action frame's control field, else an Operating Mode Notification.
static std::optional<OperatingMode> readOperatingMode(const JSONNode& node) {
    // When this field is present it settles the result, and the notification fields further down
    // are not looked at.
    if (present(node, "wlan.fixed.sm.powercontrol.enabled")) {
        const auto enabled = node.integer("wlan.fixed.sm.powercontrol.enabled");
        // Code 3 is the SM Power Save value for disabled; an enabled field that is present but
        // unreadable is treated the same way.
        if (!enabled || *enabled == 0) return OperatingMode::fromSMPowerSave(3);
        const auto mode = node.integer("wlan.fixed.sm.powercontrol.mode");
        // Mode 1 is dynamic power save and 0 static. An unreadable mode compares unequal to 1 and
        // so becomes 0.
        return OperatingMode::fromSMPowerSave(mode == 1 ? 1 : 0);
    }
    const auto rxNSS = node.integer("wlan.operat_mode_field.rxnss");
    // The largest value is refused here because 1 is added to it below.
    if (!rxNSS || *rxNSS == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    // An Rx NSS type of 1 describes beamforming streams, not the receive streams we follow.
    if (node.integer("wlan.operat_mode_field.rxnsstype") == 1) return std::nullopt;
    OperatingMode mode;
    mode.source = OperatingMode::Source::notification;
    // The field counts from 0, so an Rx NSS of 1 means 2 streams.
    mode.rxStreams = *rxNSS + 1;
    if (const auto width = node.integer("wlan.operat_mode_field.channelwidth")) {
        switch (*width) {
        case 0: mode.width = 20; break;
        case 1: mode.width = 40; break;
        // Code 2 covers two cases: 80 MHz with the extra bit clear, and 160 MHz with it set, the
        // same width that code 3 gives.
        case 2: mode.width = flag(node, "wlan.operat_mode_field.160_80plus80_bw") ? 160 : 80; break;
        case 3: mode.width = 160; break;
        default: break; // reserved codes give no width
        }
    }
    return mode;
}

// The lookups do not depend on each other, and a field the frame does not carry simply gives none.
ManagementBody parseManagementBody(const JSONNode& node) {
    ManagementBody body;
    body.beaconInterval = node.integer("wlan.fixed.beacon");
    body.capabilities = node.integer("wlan.fixed.capabilities");
    body.listenInterval = node.integer("wlan.fixed.listen_ival");
    body.currentAP = macAddress(node, "wlan.fixed.current_ap");
    body.targetAP = macAddress(node, "wlan.fixed.target_ap_address");
    body.btmTarget = macAddress(node, "wlan.fixed.bss_transition_target_bss");
    body.saQueryTransaction = node.integer("wlan.fixed.transaction_id");
    body.dialogToken = node.integer("wlan.fixed.dialog_token");
    body.btmRequest = readBTMRequest(node);
    body.fils = readFILSDiscovery(node);
    body.operatingMode = readOperatingMode(node);
    body.elements = parseElementNodes(node.elementNodes());
    return body;
}

} // namespace veltrane
