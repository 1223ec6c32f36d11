#pragma once

// Percent-encoding and query splitting shared by the Mist request and configuration code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Every byte outside the unreserved characters (letters, digits, "-", ".", "_", "~") and
// `alsoAllowed` as "%" and two upper-case hexadecimal digits.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed);

// "%" and two hexadecimal digits as that byte; anything else, a lone "%" included, as it stands.
std::string percentDecoded(std::string_view text);

struct DecodedQueryItem {
    std::string name;
    std::optional<std::string> value; // none for an item without "="
};

// The items of a query text (without "?") split at "&", each at its first "=", both halves
// percent-decoded; "+" stays "+". Empty pieces are skipped.
std::vector<DecodedQueryItem> queryItems(std::string_view query);

} // namespace veltrane
