#pragma once

#include "decode/json/JSONNode.hpp"
#include "elements/Elements.hpp"

#include <cstdint>
#include <vector>

namespace veltrane {

// One Elements value from element nodes in frame order (a body's, a nontransmitted BSSID
// profile's or a per-STA profile's): base elements are told from extension elements by their
// tshark numbers, every element is recorded in `ids` (base ones first) and read by its family's
// reader. A node without a readable number is skipped.
Elements parseElementNodes(const std::vector<JSONNode>& nodes);

// Reads the base element `id` from its node into `elements`; other IDs change nothing.
void parseElements(std::int64_t id, const JSONNode& node, Elements& elements);
// Reads the extension element `ext` from its node into `elements`; other IDs change nothing.
void parseExtensionElements(std::int64_t ext, const JSONNode& node, Elements& elements);

} // namespace veltrane
