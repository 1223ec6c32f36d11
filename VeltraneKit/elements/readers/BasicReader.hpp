#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

namespace veltrane {

// The long-standing elements without a family of their own. Each writes only the fields its
// element governs; the detail fields go through Elements::updateDetails, so that details equal to
// the empty ones leave no box.
void readSSID(const JSONNode& node, Elements& elements);                     // 0
void readSupportedRates(const JSONNode& node, Elements& elements);           // 1
void readDSParameterSet(const JSONNode& node, Elements& elements);           // 3
void readTIM(const JSONNode& node, Elements& elements);                      // 5
void readCountry(const JSONNode& node, Elements& elements);                  // 7
void readBSSLoad(const JSONNode& node, Elements& elements);                  // 11
void readPowerCapability(const JSONNode& node, Elements& elements);          // 33
void readTPCReport(const JSONNode& node, Elements& elements);                // 35
void readSupportedChannels(const JSONNode& node, Elements& elements);        // 36
void readChannelSwitch(const JSONNode& node, Elements& elements);            // 37
void readERP(const JSONNode& node, Elements& elements);                      // 42
void readExtendedSupportedRates(const JSONNode& node, Elements& elements);   // 50
void readTimeoutInterval(const JSONNode& node, Elements& elements);          // 56
void readSupportedOperatingClasses(const JSONNode& node, Elements& elements); // 59
void readExtendedChannelSwitch(const JSONNode& node, Elements& elements);    // 60
void readRMCapabilities(const JSONNode& node, Elements& elements);           // 70
void readExtendedCapabilities(const JSONNode& node, Elements& elements);     // 127

} // namespace veltrane
