#pragma once

// The text rules the recordings' lists share: one form of a folder's path for every comparison,
// Unicode lower-casing and white space, and the composed form names are ordered in.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Absolute, lexically normal and without a final "/" (the root stays "/"), so that "./x", "x/"
// and "/here/x" name one folder. Never touches the disk beyond the working directory.
std::filesystem::path standardised(const std::filesystem::path& path);

namespace LibraryText {

// Full Unicode lower-casing, the same in every locale.
std::string lowerCased(std::string_view text);
// The pieces between Unicode white space (line breaks included), empty ones left out.
std::vector<std::string> splitAtWhiteSpace(std::string_view text);
// Canonical composed form; UTF-8 byte order of two such texts is their code-point order.
std::string composed(std::string_view text);

} // namespace LibraryText
} // namespace veltrane
