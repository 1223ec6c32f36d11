/*
 * Fetches a small JSON document describing a release and tells whether that release is newer than
 * a running version. latest makes one blocking libcurl transfer, gathers the answer in a local
 * Body through callbacks, then checks cancellation, size, transfer result and HTTP status in that
 * order before it decodes the JSON. Version texts are kept as written and parsed when isNewer
 * compares them, so an unreadable version does not fail the fetch.
 */
#include "host/ReleaseFeed.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#ifndef VELTRANE_RELEASE_HOST
// A build may define another host; it has to be a string literal, because defaultURL joins it to
// its neighbours at compile time.
#define VELTRANE_RELEASE_HOST "veltrane.net"
#endif

namespace veltrane {

// ---- ReleaseVersion

// The UTF-8 forms of the Unicode space separators (general category Zs) and the tab.
static constexpr std::string_view spaceSeparators[] = {
    "\t", " ", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

// Space separators and tabs at both ends, not line breaks.
static std::string_view trimBlanks(std::string_view text) {
    // Passes repeat until one removes nothing, since different separators can be nested: in an
    // ideographic space followed by a plain one, the plain space is tried first and comes off in
    // the second pass.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const auto space : spaceSeparators) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// The standard integer reading: an optional sign, then decimal digits and nothing else.
static std::optional<std::int64_t> readInteger(std::string_view part) {
    // from_chars takes a minus but no plus, so one plus is dropped here; a second one is refused
    // below.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty() || part.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Both tests are needed: the error covers no digits and overflow of 64 bits, the end position
    // covers trailing characters such as the "b" in "2b".
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// Reads one part per round up to the next dot. "v1.4.2" gives 1, 4, 2; "1." fails because the part
// after its last dot is empty, so a version that is returned has at least one number.
std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    ReleaseVersion version;
    while (true) {
        const auto dot = text.find('.');
        const auto number = readInteger(text.substr(0, dot));
        if (!number || *number < 0) return std::nullopt;
        version.numbers.push_back(*number);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return version;
}

std::string ReleaseVersion::description() const { return fmt::format("{}", fmt::join(numbers, ".")); }

// Compares number by number, not as text: 1.2 against 1.10 is settled at the second place, 2 < 10.
// The shorter version is padded with zeros, so 1.2 and 1.2.0 come out equal.
std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
    const auto count = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::int64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return x <=> y;
    }
    return std::strong_ordering::equal;
}

// ---- LatestRelease

bool LatestRelease::isNewer(std::string_view running) const {
    const auto offered = ReleaseVersion::parse(version);
    const auto current = ReleaseVersion::parse(running);
    return offered && current && *current < *offered;
}

// Without a flag that supplies a default scheme, libcurl refuses a text that has none, which makes
// this a test for absolute URLs. The flag passed here lets schemes through that libcurl itself
// cannot transfer.
static bool isAbsoluteURL(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

// The reference points into `j` and is valid no longer than that document stays unchanged.
static const std::string& requiredText(const nlohmann::json& j, const char* key) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "The release document is not a JSON object.");
    const auto found = j.find(key);
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("The release document lacks the key \"{}\".", key));
    if (!found->is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The release document's \"{}\" is not a text.", key));
    return found->get_ref<const std::string&>();
}

void to_json(nlohmann::json& j, const LatestRelease& release) {
    j = nlohmann::json{{"version", release.version}, {"notes", release.notes}, {"download", release.download}};
}

void from_json(const nlohmann::json& j, LatestRelease& release) {
    // Decoded into a local first, so that a throw halfway leaves `release` as it was.
    LatestRelease decoded;
    decoded.version = requiredText(j, "version");
    decoded.notes = requiredText(j, "notes");
    decoded.download = requiredText(j, "download");
    if (!isAbsoluteURL(decoded.download))
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The release document's download \"{}\" is not a URL.", decoded.download));
    release = std::move(decoded);
}

// ---- Errors

ReleaseFeedError::ReleaseFeedError(std::int64_t status)
    : Error(fmt::format("The release feed answered with HTTP status {}.", status)), status_(status) {}

// ---- HTTPReleaseFeed

HTTPReleaseFeed::HTTPReleaseFeed(std::string url) : HTTPReleaseFeed(std::move(url), Transport{}) {}

HTTPReleaseFeed::HTTPReleaseFeed(std::string url, Transport transport)
    : url_(std::move(url)), transport_(std::move(transport)) {}

const std::string& HTTPReleaseFeed::defaultURL() {
    static const std::string url = "https://" VELTRANE_RELEASE_HOST "/download/latest.json";
    return url;
}

// Concurrent first calls of latest meet here: one does the global set-up and the others wait until
// it is done.
static void initialiseTransfers() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

static bool startsWithHTTPS(std::string_view url) {
    if (url.size() < 8) return false;
    std::string scheme(url.substr(0, 8));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

// Case is ignored because libcurl may report the scheme in capitals. No scheme counts as not HTTP.
static bool isHTTPScheme(const char* scheme) {
    if (!scheme) return false;
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "http" || lower == "https";
}

// The document is a few hundred bytes; a larger answer is no release document and is not read on.
static constexpr std::size_t bodyLimit = 16 * 1024;

struct Body {
    std::string text;
    bool tooLarge = false;
};

// Called by libcurl for each piece that arrives. The text never exceeds the limit, so the
// subtraction cannot wrap: with 16,000 of 16,384 bytes held, a piece of 384 fits and one of 385 is
// refused.
static std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* sink) {
    auto& body = *static_cast<Body*>(sink);
    const std::size_t n = size * count;
    if (n > bodyLimit - body.text.size()) {
        body.tooLarge = true;
        return 0; // ends the transfer
    }
    body.text.append(data, n);
    return n;
}

// A result other than 0 makes libcurl abort the transfer, which latest sees as
// CURLE_ABORTED_BY_CALLBACK.
static int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

LatestRelease HTTPReleaseFeed::latest(std::stop_token stop) const {
    initialiseTransfers();
    // A transfer of its own for every call: its connections, and the cookies and cache it never
    // enables, end with it.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> transfer(curl_easy_init(), curl_easy_cleanup);
    if (!transfer) throw TransferError(CURLE_FAILED_INIT, "The release feed could not start a transfer.");
    CURL* h = transfer.get();
    Body body;
    char reason[CURL_ERROR_SIZE] = {};
    // libcurl takes 0 milliseconds as no limit, so the lower bound keeps at least 1; the default
    // of 20 seconds becomes 20000.
    const auto timeout = static_cast<long>(std::clamp(transport_.timeoutSeconds, 0.001, 86400.0) * 1000);

    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not suit calls on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 16L);
    // A redirect never downgrades a verified feed to plain text.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, startsWithHTTPS(url_) ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transport_.caFile) {
        curl_easy_setopt(h, CURLOPT_CAINFO, transport_.caFile->c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // Refuses an answer whose announced length is over the limit; collectBody counts the bytes
    // that really arrive, for answers that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bodyLimit));
    // The progress callback, and with it the stop request, is ignored by libcurl unless this is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason);

    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw CancellationError();
    // Asked before the general failure: when collectBody refuses a piece, libcurl reports a write
    // error, which would hide the real reason.
    if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw TransferError(CURLE_FILESIZE_EXCEEDED, fmt::format("The release feed {} could not be fetched: "
                                                                 "its answer is larger than {} bytes.",
                                                                 url_, bodyLimit));
    if (result != CURLE_OK)
        throw TransferError(result, fmt::format("The release feed {} could not be fetched: {}.", url_,
                                                reason[0] ? reason : curl_easy_strerror(result)));

    // The text belongs to the transfer and is not freed here.
    char* scheme = nullptr;
    curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme);
    // A file URL has no HTTP status, so testing it against 200 would refuse a document that was
    // read in full.
    if (isHTTPScheme(scheme)) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) throw ReleaseFeedError(status);
    }

    nlohmann::json document;
    try {
        document = nlohmann::json::parse(body.text);
    } catch (const nlohmann::json::parse_error& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("The release document is not JSON: {}", error.what()));
    }
    // Runs from_json, whose JSONDecodingError passes to the caller unchanged.
    return document.get<LatestRelease>();
}

} // namespace veltrane
