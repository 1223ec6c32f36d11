#pragma once

// Percent-encoding, query splitting and URL splitting shared by the Mist request and configuration
// code and the settings that hold Mist addresses.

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

// The pieces of a URL as libcurl splits it, each as written (percent-encoded).
struct URLParts {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> query;
};

// None when libcurl cannot split the text as an absolute URL of any scheme.
std::optional<URLParts> splitURL(const std::string& text);

} // namespace veltrane
