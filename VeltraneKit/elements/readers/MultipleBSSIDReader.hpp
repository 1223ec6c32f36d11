#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

namespace veltrane {

// Multiple BSSID (71): always sets `multipleBSSID`, one profile per Nontransmitted BSSID Profile
// subelement, as carried (inheritance is applied by whoever uses the profiles).
void readMultipleBSSID(const JSONNode& node, Elements& elements);
// Nontransmitted BSSID Capability (83).
void readNontransmittedCapability(const JSONNode& node, Elements& elements);
// Multiple BSSID-Index (85): ignored without a readable index.
void readMultipleBSSIDIndex(const JSONNode& node, Elements& elements);
// Non-Inheritance (extension 56): always sets `nonInheritance`.
void readNonInheritance(const JSONNode& node, Elements& elements);

} // namespace veltrane
