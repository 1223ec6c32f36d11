#pragma once

// Compares two tsharks' outputs over the reference capture frame by frame, naming only what the
// decoders would notice: a fields column counts when it changes the parsed Frame, a management
// frame when its decoded body changes, and within it only the JSON fields the element readers read
// with other values. Never fails: output that does not parse is part of the comparison.

#include "decode/check/ReferenceCheck.hpp"
#include "elements/ManagementBody.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::DecodeCheck {

// One management packet of a JSON output.
struct Body {
    std::optional<ManagementBody> body; // as the management decoder's packet reader makes it
    std::string packet;                 // the packet's JSON text as cut from the output
};

using Differences = std::map<std::int64_t, std::vector<std::string>>;

// The differences of `actual` from `expected`, by ascending frame number.
std::vector<Difference> compare(const Output& expected, const Output& actual);

// The lines of a fields output by frame number (the first column; the line's place from 1 when it
// is not a number); a later line of the same number replaces the earlier one.
std::map<std::int64_t, std::string> lines(std::string_view fields);

// The packets of a JSON output that the packet reader reads, by frame number; later ones win.
std::map<std::int64_t, Body> bodies(std::string_view management);

// The tshark names of the columns that make the two lines parse differently; none when they parse
// alike (or neither parses).
std::optional<std::vector<std::string>> differingColumns(std::string_view expected, std::string_view actual);

// The JSON field names, sorted, that the readers read with other values (or on one side only).
std::vector<std::string> differingElementFields(std::string_view expected, std::string_view actual);

// The field reads of the packet reader over one packet: per field, one value list per lookup.
std::map<std::string, std::vector<std::vector<std::string>>> reads(std::string_view packet);

// Adds `names` (those not yet there, in order) to the frame's entry, creating it when missing.
void note(std::int64_t frame, const std::vector<std::string>& names, Differences& differences);

} // namespace veltrane::DecodeCheck
