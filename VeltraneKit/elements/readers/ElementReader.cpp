/*
 * Walks element nodes in order, tells extension elements from base ones and hands each node to the
 * reader for its number. All readers write into the same Elements value, so the reader or the case
 * decides what a repeated element does: some results are assigned over the earlier one, others are
 * appended. The two dispatch functions only read; recording the IDs is left to parseElementNodes.
 */
#include "elements/readers/ElementReader.hpp"

#include "elements/readers/BasicReader.hpp"
#include "elements/readers/HEEHTReader.hpp"
#include "elements/readers/HTVHTReader.hpp"
#include "elements/readers/MultiLinkReader.hpp"
#include "elements/readers/MultipleBSSIDReader.hpp"
#include "elements/readers/NeighbourReader.hpp"
#include "elements/readers/SecurityReader.hpp"
#include "elements/readers/VendorReader.hpp"

namespace veltrane {

Elements parseElementNodes(const std::vector<JSONNode>& nodes) {
    Elements elements;
    std::vector<ElementID> base;
    std::vector<ElementID> extension;
    for (const auto& node : nodes) {
        // Tested before the base number because extension elements share the base ID 255. In the
        // other order, one that also shows its tag number would be recorded as base 255 and read
        // by nothing.
        if (const auto ext = node.integer("wlan.ext_tag.number")) {
            extension.push_back(ElementID::extension(*ext));
            parseExtensionElements(*ext, node, elements);
            continue;
        }
        const auto id = node.integer("wlan.tag.number");
        // Both lists are left alone here, so ids can hold fewer entries than there are nodes.
        if (!id) continue; // no identity: neither recorded nor read
        base.push_back(ElementID::base(*id));
        parseElements(*id, node, elements);
    }
    // Nodes in the order base 0, extension 35, base 48, extension 36 give ids 0, 48, extension 35,
    // extension 36. Order within each kind is kept, but how the two kinds were interleaved is
    // lost.
    base.insert(base.end(), extension.begin(), extension.end());
    // Filled only after the loop, so a reader cannot learn from ids which elements came before its
    // own.
    elements.ids = std::move(base);
    return elements;
}

void parseElements(std::int64_t id, const JSONNode& node, Elements& elements) {
    switch (id) {
    case 0: readSSID(node, elements); return;
    case 1: readSupportedRates(node, elements); return;
    case 3: readDSParameterSet(node, elements); return;
    case 5: readTIM(node, elements); return;
    case 7: readCountry(node, elements); return;
    case 11: readBSSLoad(node, elements); return;
    case 33: readPowerCapability(node, elements); return;
    case 35: readTPCReport(node, elements); return;
    case 36: readSupportedChannels(node, elements); return;
    case 37: readChannelSwitch(node, elements); return;
    case 42: readERP(node, elements); return;
    case 45: readHTCapabilities(node, elements); return;
    // Assigned outright, so a second RSN element replaces the result of the first.
    case 48: elements.rsn = parseRSN(node); return;
    case 50: readExtendedSupportedRates(node, elements); return;
    case 52:
        // Each report that parses is appended, so repeated elements add up in frame order; one
        // that does not parse adds nothing.
        if (auto report = parseNeighborReport(node)) elements.neighborReports.push_back(std::move(*report));
        return;
    case 54: readMobilityDomain(node, elements); return;
    case 56: readTimeoutInterval(node, elements); return;
    case 59: readSupportedOperatingClasses(node, elements); return;
    case 60: readExtendedChannelSwitch(node, elements); return;
    case 61: readHTOperation(node, elements); return;
    case 70: readRMCapabilities(node, elements); return;
    case 71: readMultipleBSSID(node, elements); return;
    case 83: readNontransmittedCapability(node, elements); return;
    case 85: readMultipleBSSIDIndex(node, elements); return;
    case 127: readExtendedCapabilities(node, elements); return;
    case 191: readVHTCapabilities(node, elements); return;
    case 192: readVHTOperation(node, elements); return;
    case 195:
        if (auto envelope = parseTransmitPowerEnvelope(node))
            elements.transmitPowerEnvelopes.push_back(std::move(*envelope));
        return;
    case 201: {
        // One element can describe several neighbours, so its whole list is appended after those
        // of earlier elements.
        auto neighbors = parseReducedNeighbors(node);
        elements.reducedNeighbors.insert(elements.reducedNeighbors.end(), neighbors.begin(), neighbors.end());
        return;
    }
    case 221: readVendorSpecific(node, elements); return;
    case 244: readRSNX(node, elements); return;
    default: return; // recorded in ids by the caller, read by nothing
    }
}

// Extension numbers are a space of their own: 35 here is HE Capabilities, while base 35 is the TPC
// report. A number passed to the wrong dispatcher would run an unrelated reader.
void parseExtensionElements(std::int64_t ext, const JSONNode& node, Elements& elements) {
    switch (ext) {
    case 35: readHECapabilities(node, elements); return;
    case 36: readHEOperation(node, elements); return;
    case 38: readMUEDCA(node, elements); return;
    case 56: readNonInheritance(node, elements); return;
    case 59: elements.he6GHzCapabilities = true; return; // presence is all that is used
    case 106: readEHTOperation(node, elements); return;
    case 107: elements.multiLink = parseMultiLink(node); return;
    case 108: readEHTCapabilities(node, elements); return;
    default: return;
    }
}

} // namespace veltrane
