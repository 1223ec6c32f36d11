#pragma once

// The import sheet's texts of what a capture holds, without Qt.

#include "capturefiles/CaptureInventory.hpp"

#include <string>
#include <vector>

namespace veltrane {

// Six upper-case hexadecimal pairs joined by ":", as the sheet shows and copies an address.
std::string addressText(MACAddress address);
// "pcapng from kit · 1,204 frames · 3 min 7 s · 1 interface".
std::string inventorySummary(const CaptureInventory& inventory);
// Address, frames, BSS (its SSID, else its BSSID, else "–"), channel (else "–"), "yes" or "–" for a join.
std::vector<std::string> stationCells(const CaptureInventory::Transmitter& station);

} // namespace veltrane
