#pragma once

// Small pieces the line makers share: notes joined from their present pieces, and an access
// point's entry and channel in the session's BSS table. Private to the story's sources.

#include "overview/story/Story.hpp"

#include "analysis/BSSTable.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::storypieces {

// The pieces joined with `separator`; none without a piece.
inline std::optional<std::string> joined(const std::vector<std::string>& pieces, std::string_view separator) {
    if (pieces.empty()) return std::nullopt;
    std::string out = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) out.append(separator).append(pieces[i]);
    return out;
}

inline const BSSEntry* entryOf(std::optional<MACAddress> bssid, const StoryContext& context) {
    if (!bssid) return nullptr;
    const auto& entries = context.table().entries;
    const auto it = entries.find(*bssid);
    return it == entries.end() ? nullptr : &it->second;
}

// The AP as the story's sentences name it: its Mist name, isolated since it comes from the cloud
// and our words follow it, else its address.
inline std::string apInSentence(MACAddress bssid, const StoryContext& context) {
    if (const auto name = context.apName(bssid)) return isolated(*name);
    return bssid.description();
}

// "5 GHz ch 36": the BSS's channel at `time` (its current one without a time), without the width.
inline std::optional<std::string> channelText(std::optional<MACAddress> bssid, std::optional<double> time,
                                              const StoryContext& context) {
    const BSSEntry* entry = entryOf(bssid, context);
    if (!entry) return std::nullopt;
    const auto channel = entry->channelAt(time);
    if (!channel) return std::nullopt;
    return Notation::channelInfoText(*channel, false);
}

// The hint engine found a weaker roam within the resume window of `time`.
inline bool nearWeakerRoamFinding(double time, const StoryContext& context) {
    return std::any_of(context.weakerRoams.begin(), context.weakerRoams.end(),
                       [&](double w) { return std::abs(w - time) <= context.resumeWindow; });
}

} // namespace veltrane::storypieces
