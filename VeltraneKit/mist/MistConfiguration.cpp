/*
 * Checks a Mist configuration's API address and organisation ID, derives both from a portal URL,
 * and converts them to and from JSON. Decoding tests only the JSON's shape and that the API URL is
 * not empty, and the portal reading asks only for a non-empty ID. The ID's form is tested by
 * validate() alone, while baseURL() tests the address on each call.
 */
#include "mist/MistConfiguration.hpp"

#include "host/Error.hpp"
#include "mist/MistError.hpp"
#include "mist/URLText.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace veltrane {

static std::string lowerCased(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for a negative char, which a
    // non-ASCII byte can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Rebuilds the address from host and port alone, so a path or query in apiURL is dropped.
std::string MistConfiguration::baseURL() const {
    const auto parts = splitURL(apiURL);
    if (!parts || lowerCased(parts->scheme) != "https") throw MistError::notAnAPIURL(apiURL);
    const std::string host = lowerCased(parts->host.value_or(""));
    // A missing host and an empty one fail alike, and a portal host is not accepted as an API
    // host.
    if (host.empty() || host.starts_with("manage.")) throw MistError::notAnAPIURL(apiURL);
    std::string base = "https://" + host;
    if (parts->port) base += ":" + *parts->port;
    return base;
}

// The groups hold 32 hexadecimal digits of either case, which with 4 hyphens makes 36 characters.
static bool isUUID(const std::string& text) {
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < 5; ++g) {
        if (g > 0) {
            if (at >= text.size() || text[at] != '-') return false;
            ++at;
        }
        for (std::size_t i = 0; i < groups[g]; ++i, ++at)
            if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
    }
    // Refuses trailing text: with 37 characters the loop ends at 36.
    return at == text.size();
}

// The address is built only for the error it may throw, so a bad URL is reported before a bad ID.
void MistConfiguration::validate() const {
    (void)baseURL();
    if (!isUUID(orgID)) throw MistError::invalidOrgID(orgID);
}

MistConfiguration MistConfiguration::fromPortalURL(const std::string& portalURL) {
    const auto parts = splitURL(portalURL);
    // libcurl lower-cases the scheme it hands back: the portal's scheme is compared as written.
    if (!parts || !portalURL.starts_with("https:")) throw MistError::notAPortalURL(portalURL);
    const std::string host = lowerCased(parts->host.value_or(""));
    constexpr std::string_view portal = "manage.";
    if (!host.starts_with(portal) || host.size() <= portal.size()) throw MistError::notAPortalURL(portalURL);

    std::optional<std::string> orgID;
    // The first org_id decides, even when it is empty; a later one is not looked at.
    for (const auto& item : queryItems(parts->query.value_or("")))
        if (item.name == "org_id") {
            orgID = item.value;
            break;
        }
    if (!orgID || orgID->empty()) throw MistError::missingOrgID();

    // A host manage.eu.test becomes api.eu.test; the size test above ensures that something
    // follows the prefix.
    std::string api = "https://api." + host.substr(portal.size());
    if (parts->port) api += ":" + *parts->port;
    return MistConfiguration{std::move(api), std::move(*orgID)};
}

void to_json(nlohmann::json& j, const MistConfiguration& configuration) {
    j = nlohmann::json{{"apiURL", configuration.apiURL}, {"orgID", configuration.orgID}};
}

// The returned reference points into j, so it must be copied while j lives.
static const std::string& requiredText(const nlohmann::json& j, const char* key) {
    // Without this test find() on a non-object would give end(), and the error would name a
    // missing key instead.
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "a Mist configuration is a JSON object");
    const auto found = j.find(key);
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                std::string("the Mist configuration lacks \"") + key + "\"");
    if (!found->is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                std::string("the Mist configuration's \"") + key + "\" is not a text");
    return found->get_ref<const std::string&>();
}

void from_json(const nlohmann::json& j, MistConfiguration& configuration) {
    // Decoding into a local first leaves the caller's configuration unchanged when anything
    // throws.
    MistConfiguration decoded{requiredText(j, "apiURL"), requiredText(j, "orgID")};
    if (decoded.apiURL.empty())
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "the Mist configuration's API URL is empty");
    configuration = std::move(decoded);
}

} // namespace veltrane
