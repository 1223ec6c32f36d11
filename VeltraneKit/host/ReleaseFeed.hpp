#pragma once

// The daily check for a newer release: the feed document on the product's web site, its version
// numbers, and the fetch behind the interface the update checker holds.
//
// Threads: HTTPReleaseFeed is an immutable value; latest() may run on any thread, and concurrent
// calls use separate transfers that share nothing (no cookies, cache or connections).

#include "host/Error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// A dotted version number such as 1.4.2. Missing components count as 0, so 1.2 == 1.2.0 < 1.10.
struct ReleaseVersion {
    std::vector<std::int64_t> numbers; // none negative

    // Blanks and tabs trimmed, one leading lower-case "v" dropped, then "."-separated integers
    // (an optional sign, digits only); an empty or unreadable part, or a negative number, gives none.
    static std::optional<ReleaseVersion> parse(std::string_view text);

    // The numbers in decimal joined by ".".
    std::string description() const;

    friend std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);
    friend bool operator==(const ReleaseVersion& a, const ReleaseVersion& b) { return (a <=> b) == 0; }
};

// The feed document: the newest release's version as the site writes it, its notes and its link.
struct LatestRelease {
    std::string version;
    std::string notes;
    std::string download; // an absolute URL

    // True when both this release's version and `running` read as versions and `running` is older.
    bool isNewer(std::string_view running) const;

    friend bool operator==(const LatestRelease&, const LatestRelease&) = default;
};

// JSON: the keys "version", "notes" and "download", all required, other keys ignored. A missing key
// or a value of the wrong type fails with JSONDecodingError, as does a download that is no URL.
void to_json(nlohmann::json& j, const LatestRelease& release);
void from_json(const nlohmann::json& j, LatestRelease& release);

// The feed answered with an HTTP status other than 200.
class ReleaseFeedError : public Error {
public:
    explicit ReleaseFeedError(std::int64_t status);
    std::int64_t status() const noexcept { return status_; }
    friend bool operator==(const ReleaseFeedError& a, const ReleaseFeedError& b) { return a.status_ == b.status_; }

private:
    std::int64_t status_;
};

// The transfer itself failed: no connection, a refused certificate, the time limit, a broken
// answer. `code` is the transfer library's result code; what() names the URL and the reason.
class TransferError : public Error {
public:
    TransferError(int code, std::string message) : Error(std::move(message)), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// What the update checker holds, so that tests can hand in their own feed.
class ReleaseFeed {
public:
    virtual ~ReleaseFeed() = default;
    // Blocks until the document has arrived. Throws ReleaseFeedError, TransferError,
    // JSONDecodingError, or CancellationError once `stop` is requested.
    virtual LatestRelease latest(std::stop_token stop = {}) const = 0;
};

class HTTPReleaseFeed final : public ReleaseFeed {
public:
    // How the transfer is made; the defaults are the application's.
    struct Transport {
        double timeoutSeconds = 20;
        // Certificate authorities to trust instead of the system's store (tests use their own).
        std::optional<std::string> caFile;
    };

    explicit HTTPReleaseFeed(std::string url);
    HTTPReleaseFeed(std::string url, Transport transport);

    // https://<site>/download/latest.json, the site being the build's VELTRANE_RELEASE_HOST.
    static const std::string& defaultURL();

    const std::string& url() const { return url_; }

    // One GET of the URL with a fresh transfer that keeps nothing afterwards. Redirects are
    // followed, though never from https to anything but https. An HTTP status other than 200
    // throws ReleaseFeedError; an answer of another scheme (a file URL) is decoded as it is.
    LatestRelease latest(std::stop_token stop = {}) const override;

private:
    std::string url_;
    Transport transport_;
};

} // namespace veltrane
