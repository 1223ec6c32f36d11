#pragma once

// The Mist REST API over HTTPS (libcurl), with the user's token, within the token's call budget.
//
// Threads: a client holds no mutable state of its own; any number of threads may call get() at once
// on one client or on copies, which share the budget (guarded by its own lock). Each get() is a
// transfer of its own that blocks its caller and ends early when the caller's stop token is
// requested.

#include "mist/MistClient.hpp"
#include "mist/MistConfiguration.hpp"
#include "mist/MistTokenStore.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// How the Mist client's transfers are made; the defaults are the application's.
struct MistTransport {
    double timeoutSeconds = 60;
    // Certificate authorities to trust instead of the system's store (tests use their own).
    std::optional<std::string> caFile;
};

class HTTPMistClient final : public MistClient {
public:
    using Transport = MistTransport;

    // Validates the configuration (MistError::notAnAPIURL, MistError::invalidOrgID). Without a
    // budget the client spends from the token's shared one.
    HTTPMistClient(const MistConfiguration& configuration, MistToken token, Transport transport = {},
                   std::shared_ptr<MistRateBudget> budget = nullptr);
    // As above with the role's token from the store: the store's failure passes through, and a store
    // without a token throws MistError::noToken for the role.
    HTTPMistClient(const MistConfiguration& configuration, const MistTokenStore& tokenStore, MistRole role,
                   Transport transport = {}, std::shared_ptr<MistRateBudget> budget = nullptr);

    const std::string& orgID() const override { return orgID_; }
    std::shared_ptr<MistRateBudget> budget() const override { return budget_; }
    // "https://host[:port]".
    const std::string& baseURL() const { return baseURL_; }

    // One GET of the request with "Authorization: Token …" and "Accept: application/json". Each
    // call spends one call of the budget first and is logged to "mist" with its path and duration
    // (never its query or the token); a cancelled call is not logged. Redirects are not followed:
    // a 3xx answer is MistError::http, so the token never travels to another address. A text taken
    // from an answer (an error body, the transfer's own reason) loses the token and every
    // "Authorization:" line before it reaches an error or the log: a proxy or a debug page may
    // echo the request.
    MistJSON get(const MistRequest& request, std::stop_token stop = {}) const override;

    // ", <n> calls in the hour" from the budget now; empty without a budget.
    std::string budgetNote() const;

    // A 429 answer's "Retry-After": the whole header as one decimal number of seconds ("30",
    // "2.9") from 0 to an hour; the date form, white space, a negative or longer wait or anything
    // else gives none, and the poller waits as it would without the header.
    static constexpr double longestRetryAfter = 3600;
    // An answer body larger than this fails as "<path>: answer too long" before it is all read; a
    // list's (MistRequest::list) at the smaller size.
    static constexpr std::int64_t largestAnswer = 64ll * 1024 * 1024;
    static constexpr std::int64_t largestListAnswer = 16ll * 1024 * 1024;
    // The budget of one answer's tree (MistJSON::decode): past it the answer fails as "<path>:
    // answer too large to hold". Ordinary answers take a few MB; several may be held at once.
    static constexpr std::size_t largestTree = 128u * 1024 * 1024;
    static std::optional<double> retryAfterSeconds(std::string_view header);

    // `text` with every occurrence of `token` and the rest of every line from "Authorization:" on
    // (any case) put as "<redacted>"; only its first `keep` bytes or a few more, when a caller
    // keeps no more of it.
    static std::string withoutSecrets(std::string_view text, const MistToken& token,
                                      std::size_t keep = static_cast<std::size_t>(-1));

private:
    std::string orgID_;
    std::string baseURL_;
    MistToken token_;
    Transport transport_;
    std::shared_ptr<MistRateBudget> budget_;
};

} // namespace veltrane
