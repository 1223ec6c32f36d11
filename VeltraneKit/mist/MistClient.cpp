/*
 * Builds API request paths and reduces a request to a key that paging and time bounds do not
 * change. Each part is encoded before the joining slashes are added, so a slash inside a part
 * cannot start a new segment.
 */
#include "mist/MistClient.hpp"

#include "mist/URLText.hpp"

#include <algorithm>

namespace veltrane {

// The characters a URL path keeps as they are, less "/" so that a part stays one segment.
static constexpr std::string_view pathSegmentCharacters = "!$&'()*+,;=:@";

MistRequest MistRequest::fromParts(const std::vector<std::string>& parts, std::vector<QueryItem> query) {
    std::string path = "/api/v1/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) path.push_back('/');
        path += percentEncoded(parts[i], pathSegmentCharacters);
    }
    return MistRequest{std::move(path), std::move(query)};
}

MistRequest MistRequest::listOf(const std::vector<std::string>& parts, std::vector<QueryItem> query) {
    auto request = fromParts(parts, std::move(query));
    request.list = true;
    return request;
}

std::string MistRequest::recordingKey() const {
    static constexpr std::string_view ignored[] = {"start", "end", "duration", "limit", "page"};
    std::vector<std::string> items;
    for (const auto& item : query) {
        if (std::find(std::begin(ignored), std::end(ignored), item.name) != std::end(ignored)) continue;
        // An item without a value and one with an empty value give the same "name=".
        items.push_back(item.name + "=" + item.value.value_or(""));
    }
    if (items.empty()) return path;
    // Makes the order of the query irrelevant: b=2, a=1 and a=1, b=2 both end in "?a=1&b=2".
    std::sort(items.begin(), items.end());
    std::string key = path + "?";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) key.push_back('&');
        key += items[i];
    }
    return key;
}

} // namespace veltrane
