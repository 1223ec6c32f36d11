#include "analysis/BSSChannel.hpp"

#include "analysis/channels/Channels.hpp"
#include "elements/Elements.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace veltrane {

// Channel numbers are octets in the elements; the clamp only keeps a corrupt value from
// overflowing the frequency arithmetic.
static int channelNumber(std::int64_t number) {
    return static_cast<int>(std::clamp<std::int64_t>(number, -1'000'000, 1'000'000));
}

static int frequencyOf(std::int64_t number, Band band) { return Channels::frequencyMHz(channelNumber(number), band); }

// The widths of the 2-bit channel width codes of the VHT and 6 GHz operation elements.
static int widthOfCode(std::int64_t code) {
    static constexpr std::array<int, 4> widths{20, 40, 80, 160};
    return widths[static_cast<std::size_t>(std::clamp<std::int64_t>(code, 0, 3))];
}

// The channel centre frequency segments CCFS0 and CCFS1 with a width code: a 160-MHz channel is
// announced either by its centre in CCFS1 (8 channels from the 80-MHz centre in CCFS0) or, as
// two 80-MHz segments, by both segment centres.
static void applySegments(ChannelInfo& info, std::int64_t code, std::int64_t ccfs0, std::int64_t ccfs1) {
    const auto distance = std::llabs(static_cast<long long>(channelNumber(ccfs1)) - channelNumber(ccfs0));
    if (code <= 1 || ccfs1 == 0) {
        info.width = widthOfCode(code);
        info.center1MHz = frequencyOf(ccfs0, info.band);
    } else if (distance == 8) {
        info.width = 160;
        info.center1MHz = frequencyOf(ccfs1, info.band);
    } else if (distance > 16) {
        info.width = 160;
        info.center1MHz = frequencyOf(ccfs0, info.band);
        info.center2MHz = frequencyOf(ccfs1, info.band);
    } else {
        info.width = widthOfCode(code);
        info.center1MHz = frequencyOf(ccfs0, info.band);
    }
}

// An EHT Operation counts only with a width code the element defines.
static bool appliesEHT(const Elements& elements) {
    return elements.ehtOperation && elements.ehtOperation->channelWidth >= 0 && elements.ehtOperation->channelWidth <= 4;
}

static void applyEHT(ChannelInfo& info, const EHTOperation& eht) {
    static constexpr std::array<int, 5> widths{20, 40, 80, 160, 320};
    info.width = widths[static_cast<std::size_t>(eht.channelWidth)];
    // Below 160 MHz CCFS0 is the centre; at 160 and 320 MHz CCFS1 is.
    info.center1MHz = frequencyOf(info.width < 160 ? eht.centerSegment0 : eht.centerSegment1, info.band);
    info.puncturing = eht.disabledSubchannels;
}

std::optional<ChannelInfo> channelFromElements(const Elements& elements, Band band) {
    ChannelInfo info;
    info.band = band;

    if (band == Band::ghz6) {
        if (!elements.heOperation || !elements.heOperation->sixGHz) return std::nullopt;
        const auto& six = *elements.heOperation->sixGHz;
        info.primary = channelNumber(six.primaryChannel);
        info.primaryMHz = Channels::frequencyMHz(info.primary, band);
        if (appliesEHT(elements)) applyEHT(info, *elements.ehtOperation);
        else applySegments(info, six.channelWidth, six.centerSegment0, six.centerSegment1);
        return info;
    }

    if (elements.htOperation) info.primary = channelNumber(elements.htOperation->primaryChannel);
    else if (elements.dsChannel) info.primary = channelNumber(*elements.dsChannel);
    else return std::nullopt;
    info.primaryMHz = Channels::frequencyMHz(info.primary, band);

    if (appliesEHT(elements)) {
        applyEHT(info, *elements.ehtOperation);
        return info;
    }
    if (band == Band::ghz5 && elements.vhtOperation && elements.vhtOperation->channelWidth > 0) {
        const auto& vht = *elements.vhtOperation;
        if (vht.channelWidth == 3) { // 80+80 MHz, deprecated form
            info.width = 160;
            info.center1MHz = frequencyOf(vht.centerSegment0, band);
            info.center2MHz = frequencyOf(vht.centerSegment1, band);
        } else if (vht.channelWidth == 2) { // 160 MHz, deprecated form
            info.width = 160;
            info.center1MHz = frequencyOf(vht.centerSegment0, band);
        } else {
            applySegments(info, 2, vht.centerSegment0, vht.centerSegment1);
        }
        return info;
    }
    const auto& ht = elements.htOperation;
    if (ht && ht->anyWidth && (ht->secondaryChannelOffset == 1 || ht->secondaryChannelOffset == 3)) {
        info.width = 40;
        info.center1MHz = info.primaryMHz + (ht->secondaryChannelOffset == 1 ? 10 : -10);
    } else {
        info.width = 20;
        info.center1MHz = info.primaryMHz;
    }
    return info;
}

PHY phyFromElements(const Elements& elements) {
    if (elements.ehtOperation || elements.ehtCapabilities) return PHY::eht;
    if (elements.heOperation || elements.heCapabilities) return PHY::he;
    if (elements.vhtOperation || elements.vhtCapabilities) return PHY::vht;
    if (elements.htOperation || elements.htCapabilities) return PHY::ht;
    return PHY::legacy;
}

} // namespace veltrane
