#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

#include <optional>
#include <vector>

namespace veltrane {

// Neighbor Report (52): none without a readable BSSID.
std::optional<NeighborReport> parseNeighborReport(const JSONNode& node);
// Reduced Neighbor Report (201): one entry per TBTT Information field, in element order.
std::vector<ReducedNeighbor> parseReducedNeighbors(const JSONNode& node);
// Transmit Power Envelope (195): none without a readable interpretation.
std::optional<TransmitPowerEnvelope> parseTransmitPowerEnvelope(const JSONNode& node);

} // namespace veltrane
