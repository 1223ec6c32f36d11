#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

namespace veltrane {

// HT Capabilities (45): always sets `htCapabilities`.
void readHTCapabilities(const JSONNode& node, Elements& elements);
// HT Operation (61): `htOperation` when the primary channel reads; independently the details'
// `htProtection` when the protection mode reads.
void readHTOperation(const JSONNode& node, Elements& elements);
// VHT Capabilities (191): always sets `vhtCapabilities`.
void readVHTCapabilities(const JSONNode& node, Elements& elements);
// VHT Operation (192): only when the channel width reads.
void readVHTOperation(const JSONNode& node, Elements& elements);

} // namespace veltrane
