#pragma once

// The comparisons of names a person typed or reads, in the locale of the environment as ICU finds
// it (LC_ALL, LC_MESSAGES, LANG). UTF-8 throughout; invalid bytes count as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Keys whose byte order is the order a file browser shows names in: case-insensitive, runs of
// digits by value ("Site 1" < "site 2" < "Site 10"). One for each text, from one collator.
std::vector<std::string> localizedStandardSortKeys(const std::vector<std::string_view>& texts);
// The same in a named ICU locale ("en", "de_DE"); the empty name is the environment's, and the
// C and POSIX locales, which name no language, stand for "en".
std::vector<std::string> localizedStandardSortKeys(const std::vector<std::string_view>& texts,
                                                   std::string_view locale);

// Whether `text` contains `part`, both case-folded; an empty part is contained in everything.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

// Without the horizontal white space at either end: tabs and every Unicode space separator, but
// never a line break.
std::string trimmedHorizontalSpace(std::string_view text);
// Without the white space and line breaks at either end, Unicode's (U+00A0, U+3000 and the like)
// as well as ASCII's.
std::string trimmedWhiteSpace(std::string_view text);

} // namespace veltrane
