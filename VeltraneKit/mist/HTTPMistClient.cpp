/*
 * Sends one GET to the Mist API over libcurl and turns the answer into a JSON tree or an error. A
 * call to get() first spends from the shared budget, then builds the URL, runs the transfer and
 * reads the status and body. A transfer keeps its handle, headers and body on the caller's stack,
 * so concurrent calls share only the budget and libcurl's one-time set-up. The callbacks that
 * collect the body and watch the stop token end a transfer by their return values, which are then
 * told apart from network failures. Text taken from an answer passes through the redaction before
 * it is thrown or logged.
 */
#include "mist/HTTPMistClient.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "mist/MistError.hpp"
#include "mist/URLText.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace veltrane {

// The token is moved into its member first, so the shared budget must be looked up with token_;
// the parameter is already moved from by then.
HTTPMistClient::HTTPMistClient(const MistConfiguration& configuration, MistToken token, Transport transport,
                               std::shared_ptr<MistRateBudget> budget)
    : token_(std::move(token)), transport_(std::move(transport)), budget_(std::move(budget)) {
    // Throws before the organisation and base URL are taken over, so no client exists with a
    // configuration that failed its check.
    configuration.validate();
    orgID_ = configuration.orgID;
    baseURL_ = configuration.baseURL();
    if (!budget_) budget_ = MistRateBudget::shared(token_);
}

// Runs while the delegating constructor's arguments are evaluated, so a bad configuration is
// reported before the store is asked for a token. The constructor delegated to then validates once
// more.
static MistToken tokenFrom(const MistConfiguration& configuration, const MistTokenStore& store, MistRole role) {
    configuration.validate();
    auto token = store.read(role);
    if (!token) throw MistError::noToken(role);
    return std::move(*token);
}

HTTPMistClient::HTTPMistClient(const MistConfiguration& configuration, const MistTokenStore& tokenStore,
                               MistRole role, Transport transport, std::shared_ptr<MistRateBudget> budget)
    : HTTPMistClient(configuration, tokenFrom(configuration, tokenStore, role), std::move(transport),
                     std::move(budget)) {}

// Reads the count at the moment of the call; with a shared budget it includes calls spent by other
// clients.
std::string HTTPMistClient::budgetNote() const {
    if (!budget_) return {};
    return fmt::format(", {} calls in the hour", budget_->used());
}

// ---- the URL

// What a query name or value keeps unencoded: never "&", "=", "+" or "#", so that no value can add
// an item or end the query, and "+" reaches the server as "%2B" rather than as a space.
static constexpr std::string_view queryCharacters = "!$'()*,;:@/?";

// Compares the decoded segment, so "%2e%2E" is refused just like "..".
static bool isDotSegment(std::string_view segment) {
    const std::string decoded = percentDecoded(segment);
    return decoded == "." || decoded == "..";
}

// A path the URL can carry as it is: printable ASCII without "?" or "#", and no "." or ".."
// segment, which libcurl would fold into another path (taking the token along).
static bool isSendablePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '?' || c == '#') return false;
    }
    // Skips the leading slash and tests segment by segment: "/a/../b" gives "a", then "..", and is
    // refused. A trailing slash leaves start equal to the size, and the empty last segment passes.
    std::size_t start = 1;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (isDotSegment(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// The path goes in as it stands, so the caller must have encoded it; only the query is encoded
// here. An item without a value becomes "name", one with an empty value "name=".
static std::optional<std::string> requestURL(const std::string& baseURL, const MistRequest& request) {
    if (!isSendablePath(request.path)) return std::nullopt;
    std::string url = baseURL + request.path;
    if (!request.query.empty()) {
        url.push_back('?');
        for (std::size_t i = 0; i < request.query.size(); ++i) {
            if (i > 0) url.push_back('&');
            url += percentEncoded(request.query[i].name, queryCharacters);
            if (request.query[i].value) url += "=" + percentEncoded(*request.query[i].value, queryCharacters);
        }
    }
    return url;
}

// ---- the transfer

static void initialiseTransfers() {
    // libcurl's global set-up must be done before a handle is used, and call_once makes threads
    // that arrive together wait for the one doing it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
// Shared by transfer() and collectBody(): the flag tells a write aborted at the limit from other
// write errors.
struct Body {
    std::size_t limit = 0;
    std::string bytes;
    bool tooLong = false;
};
} // namespace

// Returning less than it was given aborts the transfer: an answer past the limit is never held whole.
static std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& body = *static_cast<Body*>(target);
    const std::size_t length = size * count;
    // Checked before appending, so a body of exactly the limit still passes and one byte more
    // aborts.
    if (body.bytes.size() + length > body.limit) {
        body.tooLong = true;
        return 0;
    }
    body.bytes.append(data, length);
    return length;
}

// libcurl calls this during the transfer, also while no data arrives; a result other than zero
// ends it with CURLE_ABORTED_BY_CALLBACK.
static int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

namespace {
struct Answer {
    long status = 0;
    std::string body;
    std::optional<std::string> retryAfter;
};

// The answer ran past HTTPMistClient::largestAnswer; the caller names the path.
struct AnswerTooLong {};

// Owns the list, which libcurl does not copy: it must outlive curl_easy_perform. A copy of this
// struct would free the same list twice.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so the old
        // pointer is kept for the destructor to free.
        if (auto* grown = curl_slist_append(list, line.c_str())) list = grown;
        else throw MistError::network("out of memory for the request headers");
    }
};
} // namespace

static Answer transfer(const std::string& url, const MistToken& token, const HTTPMistClient::Transport& transport,
                       std::int64_t largest, std::stop_token stop) {
    initialiseTransfers();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) throw MistError::network("the transfer could not be started");
    CURL* h = handle.get();
    Answer answer;
    char reason[CURL_ERROR_SIZE] = {};
    // Zero would mean no timeout to libcurl, so a setting of 0 becomes 1 ms. The upper bound of a
    // day is 86,400,000 ms, which fits even a 32-bit long.
    const auto timeout = static_cast<long>(std::clamp(transport.timeoutSeconds, 0.001, 86400.0) * 1000);

    HeaderList headers;
    headers.add("Authorization: Token " + token.value);
    headers.add("Accept: application/json");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    // Keeps libcurl from using signals for its timeouts, which would not do with several threads
    // in transfers at once.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // The answer of the address asked is the answer: a redirect would carry the Authorization
    // header to wherever it points.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Verbose output would print the request headers, the token among them.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Two separate checks: the certificate's chain must lead to a trusted authority, and its name
    // must match the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transport.caFile) {
        curl_easy_setopt(h, CURLOPT_CAINFO, transport.caFile->c_str());
        // Clears the default certificate directory too; otherwise its authorities could still be
        // accepted beside those of caFile.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    Body body;
    body.limit = static_cast<std::size_t>(largest);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    // A declared length past the limit ends the transfer before its first byte.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(largest));
    // Progress reporting is off by default, and while it is off checkStop is not called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
    // The buffer must stay alive through the transfer. It can remain empty after a failure, hence
    // the fallback to curl_easy_strerror below.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason);

    const CURLcode result = curl_easy_perform(h);
    // Only a transfer that was really aborted counts as cancelled; a stop that comes after the
    // last byte leaves the answer valid.
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw CancellationError();
    // The first code comes from libcurl's own size limit, the second from collectBody, which
    // catches a body whose length was not declared.
    if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && body.tooLong)) throw AnswerTooLong{};
    if (result != CURLE_OK)
        throw MistError::network(HTTPMistClient::withoutSecrets(reason[0] ? reason : curl_easy_strerror(result), token));
    answer.body = std::move(body.bytes);

    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    // The header found belongs to the handle, so its value is copied out before the handle is
    // cleaned up.
    curl_header* header = nullptr;
    // Repeated, the header reads as its values joined by ", ", which is no number.
    if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header && header->value)
        answer.retryAfter = header->amount > 1 ? std::string() : std::string(header->value);
    return answer;
}

// ---- the answer

std::optional<double> HTTPMistClient::retryAfterSeconds(std::string_view header) {
    const auto seconds = MistJSON(std::string(header)).doubleValue();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well. 3600 passes, 3600.5 does not.
    if (!seconds || !(*seconds >= 0 && *seconds <= longestRetryAfter)) return std::nullopt;
    return *seconds + 0.0; // "-0" is no wait, not a negative one
}

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text stay as they are.
static char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies byte by byte, looking for the token and then the header name at each position. `keep` is
// tested before a step, not within it: with 199 of 200 bytes written, a token still adds the 10
// bytes of "<redacted>", and a header 25.
std::string HTTPMistClient::withoutSecrets(std::string_view text, const MistToken& token, std::size_t keep) {
    constexpr std::string_view header = "authorization:";
    constexpr std::string_view redacted = "<redacted>";
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < keep) {
        // An empty token would match everywhere without moving i forward, so it is excluded.
        if (!token.value.empty() && text.substr(i, token.value.size()) == token.value) {
            out += redacted;
            i += token.value.size();
            continue;
        }
        if (lowered(text[i]) == header[0] && text.size() - i >= header.size() &&
            std::equal(header.begin(), header.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return a == lowered(b); })) {
            out.append(text.substr(i, header.size()));
            out += " ";
            out += redacted;
            // Stops at the line end without consuming it: "Authorization: Token x\r\nHost" becomes
            // "Authorization: <redacted>\r\nHost".
            const auto lineEnd = text.find_first_of("\r\n", i);
            i = lineEnd == std::string_view::npos ? text.size() : lineEnd;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// The first 200 bytes of the body as UTF-8 (invalid sequences replaced), trimmed; the secrets go
// first, so that the cut cannot leave part of one.
static std::string messageOf(const std::string& body, const MistToken& token) {
    DataBuffer buffer;
    // The redaction may run a little past 200 bytes, so its result is cut once more.
    buffer.append(std::string_view(HTTPMistClient::withoutSecrets(body, token, 200)).substr(0, 200));
    return buffer.text();
}

// Any 2xx must hold JSON; other statuses become errors. A 3xx has no case of its own and ends in
// the default one, as do server errors.
static MistJSON readAnswer(const MistRequest& request, const Answer& answer, const MistToken& token) {
    const long status = answer.status;
    if (status <= 0) throw MistError::invalidResponse("not an HTTP response");
    if (status >= 200 && status <= 299) {
        auto decoded = MistJSON::decode(answer.body, HTTPMistClient::largestTree);
        // Tested before the missing value, so that an answer over the tree budget is not reported
        // as bad JSON.
        if (decoded.overBudget) throw MistError::invalidResponse(request.path + ": answer too large to hold");
        if (!decoded.value) throw MistError::invalidResponse(request.path + ": not JSON");
        return std::move(*decoded.value);
    }
    switch (status) {
    case 401: throw MistError::unauthorized();
    case 403: throw MistError::forbidden(request.path);
    case 404: throw MistError::notFound(request.path);
    case 429: throw MistError::rateLimited(answer.retryAfter ? HTTPMistClient::retryAfterSeconds(*answer.retryAfter) : std::nullopt);
    default: throw MistError::http(status, messageOf(answer.body, token));
    }
}

// A stop requested beforehand costs no call. After that the call is spent whatever follows, even
// if the path is refused or the transfer cancelled.
MistJSON HTTPMistClient::get(const MistRequest& request, std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    if (budget_) {
        // Has its own handler because nothing was sent yet: the refusal is logged without a
        // duration.
        try {
            budget_->spend();
        } catch (const MistError& error) {
            Log::mist().errorPublic(fmt::format("GET {}: {}", request.path, error.what()));
            throw;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        const auto url = requestURL(baseURL_, request);
        if (!url) throw MistError::invalidResponse("bad request path " + request.path);
        // AnswerTooLong is no std::exception and would slip past the logging handler below, so it
        // is turned into a MistError with the path here.
        const auto answer = [&] {
            try {
                return transfer(*url, token_, transport_, request.list ? largestListAnswer : largestAnswer, stop);
            } catch (const AnswerTooLong&) {
                throw MistError::invalidResponse(request.path + ": answer too long");
            }
        }();
        // Decoding comes before the notice, so the logged time includes it and a bad body is
        // logged as an error only.
        auto value = readAnswer(request, answer, token_);
        Log::mist().noticePublic(fmt::format("GET {}: {:.2f} s{}", request.path, elapsed(), budgetNote()));
        return value;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& failure) {
        // The whole line is redacted, whichever step the failure's text came from.
        Log::mist().errorPublic(withoutSecrets(
            fmt::format("GET {}: {}, after {:.2f} s{}", request.path, failure.what(), elapsed(), budgetNote()), token_));
        throw;
    }
}

} // namespace veltrane
