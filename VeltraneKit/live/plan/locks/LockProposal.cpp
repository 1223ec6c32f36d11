/*
 * Derives what a radio is tuned to from the channel it should cover, and words the reason for the
 * choice. The Lock constructor settles monitor width, centre and warnings once; tune and tunes
 * only read them afterwards. description picks the text by the reason's case.
 */
#include "live/plan/locks/LockProposal.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/channels/Channels.hpp"

#include <fmt/format.h>

namespace veltrane {

// `after` brings its own leading blank, so the text reads well either way: "link 2 of the AP MLD"
// with an ID, "link of the AP MLD" without.
static std::string withLinkID(std::string_view before, const std::optional<std::int64_t>& linkID,
                              std::string_view after) {
    if (!linkID) return fmt::format("{}{}", before, after);
    return fmt::format("{} {}{}", before, *linkID, after);
}

namespace {

using Reason = LockProposal::Reason;

// std::visit needs an overload for each case of Reason::Value, so a new case does not compile
// until it has its text here.
struct ReasonText {
    std::string operator()(const Reason::MLOLink& r) const { return withLinkID("MLO link", r.linkID, " of the client"); }
    std::string operator()(const Reason::APMLDLink& r) const { return withLinkID("link", r.linkID, " of the AP MLD"); }
    std::string operator()(const Reason::StrongestNeighbor& r) const {
        return "strongest neighbor with the same SSID, " + signalDifferenceText(r.difference);
    }
    std::string operator()(const Reason::OtherBand& r) const {
        // The typographic apostrophe: the tune reason's kind is read back from these words.
        if (r.sameAP) return fmt::format("another band of the client\u2019s AP, {} GHz", rawValue(r.band));
        return fmt::format("the same SSID on {} GHz", rawValue(r.band));
    }
    std::string operator()(const Reason::Candidate& r) const {
        if (!r.preference) return "BTM or 11k candidate";
        return fmt::format("BTM or 11k candidate, preference {}", *r.preference);
    }
    // An empty name still gets its blank.
    std::string operator()(const Reason::Chosen& r) const {
        return r.name ? "chosen roam target " + *r.name : "chosen roam target";
    }
    std::string operator()(const Reason::Serving&) const { return "serving"; }
};

} // namespace

std::string LockProposal::Reason::description() const { return std::visit(ReasonText{}, value); }

LockProposal::Lock::Lock(Radio radio, std::optional<MACAddress> bssid, ChannelInfo channel, Reason reason)
    : radio_(radio), bssid_(bssid), channel_(std::move(channel)), reason_(std::move(reason)) {
    // The radios cannot listen wider than 160 MHz, nor on two segments at once: they hear the block
    // around the primary, which carries the beacons and the client's frames of every width.
    const auto narrowed = [this](int width) {
        // Reads channel_, not the constructor's parameter, which has already been moved from.
        monitorWidth_ = width;
        monitorCenter1MHz_ = Channels::centerMHz(channel_.primaryMHz, width);
        warnings_.push_back(Warning::NarrowerThanBSS{channel_.width, width});
    };
    // Tested before the width: an 80+80 MHz channel given as 160 wide would otherwise pass as one
    // contiguous block. With its primary on 5180 it is heard at 80 MHz around 5210.
    if (channel_.center2MHz) {
        narrowed(80);
    } else if (channel_.width > 160) {
        // A 320 MHz channel with its primary on 5955 is heard at 160 MHz around 6025, with a
        // warning of 320 against 160.
        narrowed(160);
    } else {
        // An unknown centre stays unknown here and reaches the tune as none, while the narrowed
        // cases compute theirs.
        monitorWidth_ = channel_.width;
        monitorCenter1MHz_ = channel_.center1MHz;
    }
    if (channel_.band == Band::ghz24) warnings_.push_back(Warning::USB3NoiseOn24GHz{});
}

SensorCommand LockProposal::Lock::tune() const {
    return SensorCommand::Tune{radio_, channel_.primaryMHz, monitorWidth_, monitorCenter1MHz_};
}

std::vector<SensorCommand> LockProposal::tunes() const {
    std::vector<SensorCommand> commands;
    if (capA) commands.push_back(capA->tune());
    if (capB) commands.push_back(capB->tune());
    return commands;
}

} // namespace veltrane
