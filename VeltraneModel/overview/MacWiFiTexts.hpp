#pragma once

// The words for this computer's own Wi-Fi near the sensor: where the sensor listens for a snapshot
// and a live run, how a channel is written, the short chips of the new-session sheet and the
// Overview, the sentences of the live strip with the command it offers, and whether this computer
// shares the client's AP. The texts keep the Mac's name: they are the product's own words.

#include "host/MacWiFi.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SessionAnalyzer;
class SessionSnapshot;
struct LiveState;

// Where the sensor listens: each radio's last tune in the snapshot's metadata (capA, then capB),
// else, without a tune, the live run's lock proposal; spans outside the bands are left out. Either
// argument may be null.
std::vector<ChannelSpan> sensorSpans(const SessionSnapshot* snapshot, const LiveState* live);

// This computer's Wi-Fi address was served by the client's AP or radio within the last minute of
// the analyzer's frames; never without an address.
bool servedByClientsAP(const MacWiFi& mac, const SessionAnalyzer& analyzer);

// "5 GHz ch 36"; a primary without a channel number "5 GHz 5001 MHz".
std::string text(const ChannelSpan& span);

// The short text of a warning; none for traffic on the channel, AWDL and Bluetooth.
std::optional<std::string> chip(const MacWiFi::Warning& warning);
// The full sentence of the live strip.
std::string sentence(const MacWiFi::Warning& warning);
// The command to offer beside the sentence: only AWDL has one.
std::optional<std::string_view> command(const MacWiFi::Warning& warning);

} // namespace veltrane
