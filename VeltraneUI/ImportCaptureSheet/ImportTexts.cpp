#include "ImportTexts.hpp"

#include "host/Notation.hpp"
#include "snapshot/Format.hpp"

#include <algorithm>

namespace veltrane {

namespace {
const std::string dash = "\u2013";
}

std::string addressText(MACAddress address) {
    auto text = address.description();
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return text;
}

std::string inventorySummary(const CaptureInventory& inventory) {
    std::string format(rawValue(inventory.format));
    if (inventory.tool) format += " from " + *inventory.tool;
    const auto wireless = std::count_if(inventory.interfaces.begin(), inventory.interfaces.end(),
                                        [](const CaptureInventory::Interface& i) { return i.isWireless; });
    const std::string interfaces = wireless == 1 ? "1 interface" : std::to_string(wireless) + " interfaces";
    const std::string dot = " \u00B7 ";
    return format + dot + Format::integer(inventory.frames) + " frames" + dot +
           Notation::duration(inventory.last.value_or(0) - inventory.first.value_or(0)) + dot + interfaces;
}

std::vector<std::string> stationCells(const CaptureInventory::Transmitter& station) {
    std::string bss = dash;
    if (station.ssid) bss = *station.ssid;
    else if (station.bss) bss = addressText(*station.bss);
    return {addressText(station.address), Format::integer(station.frames), bss,
            station.frequency ? Notation::frequencyChannelText(*station.frequency) : dash,
            station.joins > 0 ? "yes" : dash};
}

} // namespace veltrane
