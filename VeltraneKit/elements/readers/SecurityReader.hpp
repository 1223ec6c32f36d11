#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane {

// The suite numbers of the "<prefix>.type" values, each combined with the "<prefix>.oui" at its
// index: the bare type under 00-0F-AC (or without an OUI there), else (OUI << 8) | type.
std::vector<std::int64_t> parseSuites(const std::string& prefix, const JSONNode& node);

// RSN (48): always a value, empty lists and clear flags for whatever is missing.
RSN parseRSN(const JSONNode& node);
// RSN Extension (244): always sets `rsnx`.
void readRSNX(const JSONNode& node, Elements& elements);
// Mobility Domain (54): ignored without a readable MDID.
void readMobilityDomain(const JSONNode& node, Elements& elements);

} // namespace veltrane
