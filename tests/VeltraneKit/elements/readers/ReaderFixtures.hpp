#pragma once

// Loads the element reader fixtures: tshark's JSON output for frames of known contents
// (tests/fixtures/elements/, written by tools/regenerate-element-fixtures) and the hand-edited
// variants beside them.

#include "decode/json/JSONNode.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/readers/ManagementBodyReader.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltrane::testing {

// The packets of one fixture file, in order.
inline nlohmann::json fixturePackets(const std::string& name) {
    const auto path = std::filesystem::path(VELTRANE_TEST_FIXTURES) / "elements" / (name + ".json");
    std::ifstream in(path);
    if (!in) throw std::runtime_error("missing fixture " + path.string());
    return nlohmann::json::parse(in);
}

// The node the management decoder hands to the body reader: the packet's "wlan.mgt" layer.
inline JSONNode managementNode(const nlohmann::json& packet) {
    return JSONNode(packet.at("_source").at("layers").at("wlan.mgt"));
}

// Every packet of a fixture read as a management body.
inline std::vector<ManagementBody> fixtureBodies(const std::string& name) {
    std::vector<ManagementBody> bodies;
    for (const auto& packet : fixturePackets(name)) bodies.push_back(parseManagementBody(managementNode(packet)));
    return bodies;
}

// One body read from a literal "wlan.mgt" tree.
inline ManagementBody bodyOf(const char* wlanMgt) { return parseManagementBody(JSONNode(nlohmann::json::parse(wlanMgt))); }

inline MACAddress address(const char* text) { return MACAddress::parse(text).value(); }

} // namespace veltrane::testing

namespace veltrane::testing {

// The elements of a literal "wlan.tagged.all" tree, read as the body reader reads them.
inline Elements elementsOf(const char* tagged) {
    return parseManagementBody(JSONNode(nlohmann::json{{"wlan.tagged.all", nlohmann::json::parse(tagged)}})).elements;
}

// The body without its elements, to compare the fixed fields alone.
inline ManagementBody fixedFields(ManagementBody body) {
    body.elements = Elements{};
    return body;
}

} // namespace veltrane::testing
