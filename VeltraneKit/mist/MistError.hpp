#pragma once

// The one error of all Mist code. what() is the sentence the settings screen and the live views show
// unchanged.

#include "host/Error.hpp"
#include "mist/MistTokenStore.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace veltrane {

class MistError : public Error {
public:
    enum class Kind {
        notAnAPIURL,
        notAPortalURL,
        invalidOrgID,
        noToken,
        keychain,
        forbidden,
        notFound,
        rateLimited,
        budgetExhausted,
        http,
        network,
        invalidResponse,
        notRecorded,
        missingOrgID,
        unauthorized,
    };

    static MistError notAnAPIURL(std::string url);
    static MistError notAPortalURL(std::string url);
    static MistError invalidOrgID(std::string orgID);
    static MistError noToken(MistRole role);
    // The secret store's failure. The Secret Service reports an error code and a message of its
    // own rather than a status the system can word: "Keychain: <message>", or without a message
    // "Keychain: status <status>".
    static MistError keychain(std::int32_t status, std::optional<std::string> message = std::nullopt);
    static MistError forbidden(std::string path);
    static MistError notFound(std::string path);
    static MistError rateLimited(std::optional<double> retryAfter);
    static MistError budgetExhausted(double retryIn);
    static MistError http(std::int64_t status, std::string message);
    static MistError network(std::string text);
    static MistError invalidResponse(std::string text);
    static MistError notRecorded(std::string key);
    static MistError missingOrgID();
    static MistError unauthorized();

    // A cancellation and a MistError are handed back unchanged; any other failure becomes network
    // with its own description.
    static std::exception_ptr from(std::exception_ptr error);

    Kind kind() const noexcept { return kind_; }
    // The URL, org ID, path, network or response text, recording key or HTTP message; empty for the
    // cases without text.
    const std::string& text() const noexcept { return text_; }
    MistRole role() const noexcept { return role_; }
    // The keychain status or the HTTP status; 0 otherwise.
    std::int64_t status() const noexcept { return status_; }
    // rateLimited's retryAfter, budgetExhausted's retryIn (seconds).
    const std::optional<double>& seconds() const noexcept { return seconds_; }
    const std::optional<std::string>& keychainMessage() const noexcept { return keychainMessage_; }

    friend bool operator==(const MistError& a, const MistError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.role_ == b.role_ && a.status_ == b.status_
            && a.seconds_ == b.seconds_ && a.keychainMessage_ == b.keychainMessage_;
    }

private:
    MistError(Kind kind, std::string sentence) : Error(std::move(sentence)), kind_(kind) {}

    Kind kind_;
    std::string text_;
    MistRole role_ = MistRole::observer;
    std::int64_t status_ = 0;
    std::optional<double> seconds_;
    std::optional<std::string> keychainMessage_;
};

} // namespace veltrane
