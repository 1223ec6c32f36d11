#pragma once

// The import sheet's texts of what a capture holds, without Qt.

#include "capturefiles/CaptureInventory.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Six upper-case hexadecimal pairs joined by ":", as the sheet shows and copies an address.
std::string addressText(MACAddress address);
// "pcapng from kit · 1,204 frames · 3 min 7 s · 1 interface"; the span without the stretch left out.
std::string inventorySummary(const CaptureInventory& inventory);
// What the sheet says of the frames' times before Import, a sentence each: the damaged ones left
// out, the times no recording holds with the resolution and offset the file declares and the
// date they give, and the microseconds read as nanoseconds.
std::vector<std::string> timeLines(const CaptureInventory& inventory);
// The offer to leave out the stretch apart: "Leave out the 2 frames of 1970-01-01 00:00:10 to
// 00:00:11, 55 years before the other 3,003"; none without one. Dates in `zone`.
std::optional<std::string> apartText(const CaptureInventory& inventory, std::string_view zone);
// A sentence for each interface the import will not use with `client` for the client: not 802.11,
// or past the two radios.
std::vector<std::string> unusedInterfaceLines(const CaptureInventory& inventory, std::optional<MACAddress> client);
// Whether any frame has a time a recording holds (an import can keep something).
bool holdsRecordableTimes(const CaptureInventory& inventory);
// The date of `seconds` after 1970 in UTC, "yyyy-MM-dd HH:mm:ss UTC", or "the year 55983" past
// the year 9999 or before the year 1.
std::string fileDateText(double seconds);
// Address, frames, BSS (its SSID, else its BSSID, else "–"), channel (else "–"), "yes" or "–" for a join.
std::vector<std::string> stationCells(const CaptureInventory::Transmitter& station);
// Past the inventory's bound: "1,234,567 frames came from addresses past the first 200,000: they
// are counted, not listed."; none when every address is listed.
std::optional<std::string> unlistedText(const CaptureInventory& inventory);
// The busy line of a read or an import: the phase's words, then how far it is ("Reading the
// capture… 1.2 of 3.1 GB", "Filtering and decoding with tshark… 1,204 of 40,000 frames").
std::string progressText(ImportPhase phase, std::int64_t done, std::int64_t total);
// An amount done of a total in the total's unit: "1.2 of 3.1 GB", "120 of 940 MB", "3 of 12 bytes".
std::string bytesDoneText(std::int64_t done, std::int64_t total);
// Text from outside (a file's name, a sentence naming it) with every control character shown: a
// line break as "⏎", any other as U+FFFD, so that a name never runs its parts together or breaks
// a line it does not own.
std::string shownText(std::string_view text);

} // namespace veltrane
