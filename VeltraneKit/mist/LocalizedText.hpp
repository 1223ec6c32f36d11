#pragma once

// The comparisons of names a person typed or reads, in the locale of the environment as ICU finds
// it (LC_ALL, LC_MESSAGES, LANG). UTF-8 throughout; invalid bytes count as U+FFFD.

#include <string>
#include <string_view>

namespace veltrane {

// Orders as a file browser does: case-insensitive, runs of digits by value ("Site 1" < "site 2" <
// "Site 10"). Negative, zero or positive.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Whether `text` contains `part`, both case-folded; an empty part is contained in everything.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

// Without the horizontal white space at either end: tabs and every Unicode space separator, but
// never a line break.
std::string trimmedHorizontalSpace(std::string_view text);

} // namespace veltrane
