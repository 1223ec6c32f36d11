/*
 * Builds Mist errors through one factory per kind, which words the finished sentence and then
 * stores the raw facts beside it. The private constructor takes only the kind and the sentence;
 * fields that a factory does not set keep their defaults. An argument that is both quoted and kept
 * is formatted first and moved last, an order that must stay, or the sentence would quote an
 * emptied string. from() brings exceptions of other types into this one.
 */
#include "mist/MistError.hpp"

#include <fmt/format.h>

#include <cmath>

namespace veltrane {

// What the texts show as the expected address: the service's regional API and portal hosts.
static constexpr const char* apiForm = "https://api.<region>.mist.com";
static constexpr const char* portalForm = "https://manage.<region>.mist.com/admin/?org_id=<org ID>";

MistError MistError::notAnAPIURL(std::string url) {
    std::string sentence;
    if (url.empty())
        sentence = fmt::format("no Mist API URL: expected {}", apiForm);
    else if (url.find("://manage.") != std::string::npos)
        sentence = fmt::format("'{}' is the portal, not the API: expected {}", url, apiForm);
    else
        sentence = fmt::format("'{}' is not a Mist API URL: expected {}", url, apiForm);
    MistError error(Kind::notAnAPIURL, std::move(sentence));
    error.text_ = std::move(url);
    return error;
}

MistError MistError::notAPortalURL(std::string url) {
    MistError error(Kind::notAPortalURL, fmt::format("'{}' is not a Mist portal URL: expected {}", url, portalForm));
    error.text_ = std::move(url);
    return error;
}

MistError MistError::invalidOrgID(std::string orgID) {
    MistError error(Kind::invalidOrgID, fmt::format("'{}' is not a Mist org ID (a UUID)", orgID));
    error.text_ = std::move(orgID);
    return error;
}

MistError MistError::noToken(MistRole role) {
    const auto& variable = EnvironmentMistTokenStore::variables().at(role);
    MistError error(Kind::noToken,
                    fmt::format("no Mist {} token in the Keychain or in {}",
                                role == MistRole::helpdesk ? "helpdesk" : "observer", variable));
    // role_ starts as observer, so role() carries information for this kind alone.
    error.role_ = role;
    return error;
}

MistError MistError::keychain(std::int32_t status, std::optional<std::string> message) {
    // An empty message counts as none, so the sentence falls back to the status instead of
    // stopping after "Keychain: ".
    if (message && message->empty()) message.reset();
    MistError error(Kind::keychain,
                    message ? "Keychain: " + *message : fmt::format("Keychain: status {}", status));
    error.status_ = status;
    error.keychainMessage_ = std::move(message);
    return error;
}

MistError MistError::forbidden(std::string path) {
    MistError error(Kind::forbidden, fmt::format("the token\u2019s role may not use {} (403)", path));
    error.text_ = std::move(path);
    return error;
}

MistError MistError::notFound(std::string path) {
    MistError error(Kind::notFound,
                    fmt::format("Mist has no {} (404): wrong site, MAC or device, or the client is not connected", path));
    error.text_ = std::move(path);
    return error;
}

// The whole part of a wait, when it is a number the text can show.
static std::optional<long long> wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::trunc(seconds);
    // Converting a double outside the range of long long is undefined. 2^63 is one above the
    // largest value and -2^63 is the smallest one, hence >= on one side and < on the other.
    if (whole < -0x1p63 || whole >= 0x1p63) return std::nullopt;
    return static_cast<long long>(whole);
}

MistError MistError::rateLimited(std::optional<double> retryAfter) {
    std::string sentence = "Mist rate limit reached (429)";
    // A wait that wholeSeconds cannot show is left out of the sentence, yet seconds_ keeps it as
    // given. The fraction is cut: 1.7 reads "retry in 1 s".
    if (retryAfter)
        if (const auto whole = wholeSeconds(*retryAfter)) sentence += fmt::format(", retry in {} s", *whole);
    MistError error(Kind::rateLimited, std::move(sentence));
    error.seconds_ = retryAfter;
    return error;
}

MistError MistError::budgetExhausted(double retryIn) {
    // Rounded up, unlike in rateLimited, so the sentence does not promise a call too early: 0.2
    // reads "1 s". A wait that cannot be shown reads "0 s", while seconds_ holds the exact value.
    const auto whole = wholeSeconds(std::ceil(retryIn));
    MistError error(Kind::budgetExhausted,
                    fmt::format("own Mist call budget used up, next call in {} s", whole.value_or(0)));
    error.seconds_ = retryIn;
    return error;
}

MistError MistError::http(std::int64_t status, std::string message) {
    MistError error(Kind::http, fmt::format("Mist answered {}: {}", status, message));
    error.status_ = status;
    error.text_ = std::move(message);
    return error;
}

MistError MistError::network(std::string text) {
    MistError error(Kind::network, "no connection with Mist: " + text);
    error.text_ = std::move(text);
    return error;
}

MistError MistError::invalidResponse(std::string text) {
    MistError error(Kind::invalidResponse, "unreadable Mist response: " + text);
    error.text_ = std::move(text);
    return error;
}

MistError MistError::notRecorded(std::string key) {
    MistError error(Kind::notRecorded, key + " is not in the Mist recording");
    error.text_ = std::move(key);
    return error;
}

MistError MistError::missingOrgID() { return MistError(Kind::missingOrgID, "no org ID: give the org ID"); }

MistError MistError::unauthorized() {
    return MistError(Kind::unauthorized, "Mist refused the token (401): wrong, expired or revoked");
}

std::exception_ptr MistError::from(std::exception_ptr error) {
    // rethrow_exception requires a non-null pointer, so null goes straight back.
    if (!error) return error;
    try {
        // Rethrowing reveals the type behind the pointer. Handlers are tried from top to bottom,
        // so the two types that pass through must stay ahead of std::exception, which would
        // otherwise turn those derived from it into network errors.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return error;
    } catch (const MistError&) {
        return error;
    } catch (const std::exception& other) {
        return std::make_exception_ptr(network(other.what()));
    } catch (...) {
        // Something thrown that is not a std::exception has no what() to quote.
        return std::make_exception_ptr(network("an unknown failure"));
    }
}

} // namespace veltrane
