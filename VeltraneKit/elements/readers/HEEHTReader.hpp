#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

namespace veltrane {

// HE Capabilities (extension 35): always sets `heCapabilities`.
void readHECapabilities(const JSONNode& node, Elements& elements);
// HE Operation (extension 36): always sets `heOperation`, with its 6 GHz information when carried.
void readHEOperation(const JSONNode& node, Elements& elements);
// EHT Operation (extension 106): only when the channel width reads.
void readEHTOperation(const JSONNode& node, Elements& elements);
// EHT Capabilities (extension 108): always sets `ehtCapabilities`.
void readEHTCapabilities(const JSONNode& node, Elements& elements);

} // namespace veltrane
