#pragma once

// What the new-session form knows of its client's channel: the access point and band Mist reports
// for the chosen client, the channel the live session tunes to, and the span the client occupies.
// Computed afresh from the form's fields on every read; nothing is kept.

#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/MacWiFi.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::newsession {

// The form's Mist side as the facts read it; the pointers are the form's own fields (none when
// unset) and must outlive the call.
struct MistClientView {
    bool useMist = false;
    const MistClientSummary* selected = nullptr;
    const MistClientStats* selectedStats = nullptr;
};

// The statistics' AP, else the summary's; none in sensor-only mode or without a chosen client.
std::optional<MACAddress> clientAPMAC(const MistClientView& client);
// The statistics' band text, else the summary's; none as above.
std::optional<std::string> clientBand(const MistClientView& client);
// The summary's protocol is exactly "be".
bool clientIsBE(const MistClientView& client);
// The statistics' channel in their band, without width; none in sensor-only mode. A channel outside
// 0...255 (which no band has, and which the frequency arithmetic cannot hold) gives none.
std::optional<SweepChannel> mistChannel(const MistClientView& client);
// The bandwidth of the client's AP radio on the statistics' band, when that radio is on the
// statistics' channel; none below 1 or beyond int.
std::optional<int> clientWidth(const MistClientView& client, const std::vector<MistDeviceStats>& aps);
// The client's channel as an occupied span: Mist's channel in Mist mode, the typed one otherwise;
// 20 MHz wide when no width is known.
std::optional<ChannelSpan> liveChannel(const MistClientView& client, const std::vector<MistDeviceStats>& aps,
                                       std::string_view channel, Band channelBand, std::optional<int> width);

} // namespace veltrane::newsession
