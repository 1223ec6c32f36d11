/*
 * Reads the capabilities and operation elements of HE and EHT. Each reader fills a fresh value and
 * assigns it whole at the end, so nothing of an earlier element of the same kind is mixed in.
 * Fields that are absent mostly become 0 or false; where the difference matters to the stored
 * type, they stay none instead.
 */
#include "elements/readers/HEEHTReader.hpp"

#include "elements/readers/ReaderSupport.hpp"

#include <string>

namespace veltrane {

using namespace readers;

// The streams of an HE-MCS map whose code is not 3 (stream not supported).
static std::int64_t supportedStreams(const JSONNode& node, const std::string& width) {
    // This counts supported streams and does not look for the highest one. Codes 2, 2 and then six
    // times 3 give 2, and a stream whose field is missing is not counted.
    std::int64_t streams = 0;
    for (int stream = 1; stream <= 8; ++stream) {
        const auto code =
            node.integer("wlan.ext_tag.he_mcs_map.max_he_mcs_" + width + "_rx_" + std::to_string(stream) + "_ss");
        if (code && *code != 3) ++streams;
    }
    return streams;
}

void readHECapabilities(const JSONNode& node, Elements& elements) {
    HECapabilities he;
    he.supports160MHz = flag(node, "wlan.ext_tag.he_phy_cap.chan_width_set.160_in_5ghz");
    he.supports40MHzIn24GHz = flag(node, "wlan.ext_tag.he_phy_cap.chan_width_set.40mhz_in_2_4ghz");
    he.supports40And80MHz = flag(node, "wlan.ext_tag.he_phy_cap.chan_width_set.40_80_in_5ghz");
    // The field named 80 is the map for widths up to 80 MHz.
    he.rxSpatialStreams = supportedStreams(node, "80");
    // The 160 MHz map means something only when the width is supported.
    if (he.supports160MHz) he.rxSpatialStreams160 = supportedStreams(node, "160");
    // Codes 0, 1 and 2 support HE-MCS 0-7, 0-9 and 0-11.
    const auto first = integerOr(node, "wlan.ext_tag.he_mcs_map.max_he_mcs_80_rx_1_ss", 2);
    // The first stream's code decides for all streams: code 1 gives 9. A missing code was read as
    // 2 above and so gives 11.
    he.maxMCS = first == 0 ? 7 : first == 1 ? 9 : 11;
    elements.heCapabilities = he;
}

void readHEOperation(const JSONNode& node, Elements& elements) {
    HEOperation he;
    he.bssColor = integerOr(node, "wlan.ext_tag.bss_color_information.bss_color", 0);
    he.bssColorDisabled = flag(node, "wlan.ext_tag.bss_color_information.bss_color_disabled");
    // The primary channel stands for the whole 6 GHz block. Without it no block is stored, even if
    // other 6 GHz fields would read; with it, the other missing fields become 0 or false.
    if (const auto primary = node.integer("wlan.ext_tag.he_operation.6ghz.primary_channel")) {
        SixGHzOperation six;
        six.primaryChannel = *primary;
        six.channelWidth = integerOr(node, "wlan.ext_tag.he_operation.6ghz.control.channel_width", 0);
        six.duplicateBeacon = flag(node, "wlan.ext_tag.he_operation.6ghz.control.duplicate_beacon");
        six.regulatoryInfo = integerOr(node, "wlan.ext_tag.he_operation.6ghz.control.regulatory_info", 0);
        six.centerSegment0 = integerOr(node, "wlan.ext_tag.he_operation.6ghz.chan_center_freq_seg_0", 0);
        six.centerSegment1 = integerOr(node, "wlan.ext_tag.he_operation.6ghz.chan_center_freq_seg_1", 0);
        he.sixGHz = six;
    }
    elements.heOperation = he;
}

void readEHTOperation(const JSONNode& node, Elements& elements) {
    const auto width = node.integer("wlan.eht.eht_operation_information.control.channel_width");
    // Without a width nothing is assigned, so an EHT Operation read earlier stays.
    if (!width) return;
    EHTOperation eht;
    eht.channelWidth = *width;
    eht.centerSegment0 = integerOr(node, "wlan.eht.eht_operation_information.ccfs0", 0);
    eht.centerSegment1 = integerOr(node, "wlan.eht.eht_operation_information.ccfs1", 0);
    // Kept optional, so an element without a bitmap can be told from one whose bitmap is 0.
    eht.disabledSubchannels = node.integer("wlan.eht.eht_operation_information.disabled_subchannel_bitmap");
    elements.ehtOperation = eht;
}

void readEHTCapabilities(const JSONNode& node, Elements& elements) {
    EHTCapabilities eht;
    eht.supports320MHz = flag(node, "wlan.eht.phy_capabilities.bits_0_15.support_for_320mhz_in_6ghz");
    // The map for widths up to 80 MHz comes first, and the 20 MHz-only map is consulted only when
    // that one does not read. There an octet of 0x21 gives 1 stream, its low nibble.
    if (const auto streams =
            node.integer("wlan.eht.supported_eht_mcs_bss_set.le_80.rx_max_nss_supports_eht_mcs_0_9")) {
        eht.rxSpatialStreams = *streams;
    } else if (const auto twentyOnly = node.integer("wlan.eht.supported_eht_mcs_bss_set.20_mhz_only_non_sta")) {
        // A 20 MHz-only station: the low nibble is its Rx NSS for EHT-MCS 0-7.
        eht.rxSpatialStreams = *twentyOnly & 0x0F;
    } else {
        eht.rxSpatialStreams = 0;
    }
    // Stays none when there is no 160 MHz map, which differs from a map that reports 0 streams.
    eht.rxSpatialStreams160 = node.integer("wlan.eht.supported_eht_mcs_bss_set.160.rx_max_nss_supports_eht_mcs_0_9");
    // The ranges are tried from the top, and one counts when at least one stream supports it. With
    // 0 streams for MCS 12-13 and 2 for MCS 10-11 the result is 11; with neither it is 9.
    if (integerOr(node, "wlan.eht.supported_eht_mcs_bss_set.le_80.rx_max_nss_supports_eht_mcs_12_13", 0) > 0)
        eht.maxMCS = 13;
    else if (integerOr(node, "wlan.eht.supported_eht_mcs_bss_set.le_80.rx_max_nss_supports_eht_mcs_10_11", 0) > 0)
        eht.maxMCS = 11;
    else
        eht.maxMCS = 9;
    elements.ehtCapabilities = eht;
}

} // namespace veltrane
