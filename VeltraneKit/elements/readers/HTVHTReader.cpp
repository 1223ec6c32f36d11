/*
 * Reads the capabilities and operation elements of HT and VHT. The capabilities readers replace
 * the stored value even if no field was readable, while the operation readers assign only when
 * their key field is there and otherwise keep what was stored.
 */
#include "elements/readers/HTVHTReader.hpp"

#include "elements/readers/ReaderSupport.hpp"

#include <array>
#include <string>

namespace veltrane {

using namespace readers;

// One receive MCS bitmask octet per spatial stream.
static constexpr std::array<const char*, 4> htRxBitmaskFields{
    "wlan.ht.mcsset.rxbitmask.0to7", "wlan.ht.mcsset.rxbitmask.8to15", "wlan.ht.mcsset.rxbitmask.16to23",
    "wlan.ht.mcsset.rxbitmask.24to31"};

// Rx MCS map code of a stream: 3 says the stream is not supported.
static constexpr std::int64_t streamNotSupported = 3;

void readHTCapabilities(const JSONNode& node, Elements& elements) {
    HTCapabilities ht;
    ht.supports40MHz = flag(node, "wlan.ht.capabilities.width");
    // Each octet that reads as set adds one stream, so with only 0to7 and 8to15 set the count goes
    // up by 2.
    for (const char* field : htRxBitmaskFields)
        if (flag(node, field)) ++ht.rxSpatialStreams;
    // An absent field stays none, distinct from mode 0, which is static power save.
    ht.smPowerSave = node.integer("wlan.ht.capabilities.sm");
    elements.htCapabilities = ht;
}

void readHTOperation(const JSONNode& node, Elements& elements) {
    if (const auto primary = node.integer("wlan.ht.info.primarychannel")) {
        elements.htOperation = HTOperation{*primary, integerOr(node, "wlan.ht.info.secchanoffset", 0),
                                           flag(node, "wlan.ht.info.chanwidth")};
    }
    // Not nested in the block above: protection is stored even when the primary channel did not
    // read.
    if (const auto mode = node.integer("wlan.ht.info.ht_protection")) {
        const HTProtection protection{*mode, flag(node, "wlan.ht.info.obssnonht")};
        elements.updateDetails([&](ElementDetails& details) { details.htProtection = protection; });
    }
}

void readVHTCapabilities(const JSONNode& node, Elements& elements) {
    VHTCapabilities vht;
    vht.supportedWidthSet = integerOr(node, "wlan.vht.capabilities.supportedchanwidthset", 0);
    // The loop only increments, so the count has to start from 0.
    vht.rxSpatialStreams = 0;
    for (int stream = 1; stream <= 8; ++stream) {
        const auto code = node.integer("wlan.vht.mcsset.rxmcsmap.ss" + std::to_string(stream));
        // A missing code counts like code 3: with 2 for ss1 and ss2 and nothing further the result
        // is 2.
        if (code && *code != streamNotSupported) ++vht.rxSpatialStreams;
    }
    // Codes 0, 1 and 2 support MCS 0-7, 0-8 and 0-9.
    const auto first = integerOr(node, "wlan.vht.mcsset.rxmcsmap.ss1", 2);
    // Taken from the first stream alone; its code, if missing, was read as 2 and gives 9.
    vht.maxMCS = first == 0 ? 7 : first == 1 ? 8 : 9;
    elements.vhtCapabilities = vht;
}

void readVHTOperation(const JSONNode& node, Elements& elements) {
    const auto width = node.integer("wlan.vht.op.channelwidth");
    if (!width) return;
    elements.vhtOperation = VHTOperation{*width, integerOr(node, "wlan.vht.op.channelcenter0", 0),
                                         integerOr(node, "wlan.vht.op.channelcenter1", 0)};
}

} // namespace veltrane
