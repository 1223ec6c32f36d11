/*
 * Checks a user's URL and rate and turns them into HTTP/1.1 range requests, sent one at a time
 * over a single network interface at a pace that averages the wanted rate. parse() and
 * requestBytes() share the URL splitting with the fetch itself, so a URL accepted at input is
 * split the same way when it is sent. start() puts loop() on its own thread with copies of its
 * settings; each cycle goes through fetchOnce(), then sleeps until the next start. Loop and object
 * share a failure flag under its own mutex, and a replaced or stopped loop goes to the Reaper with
 * its stop requested.
 */
#include "host/ReferenceFlow.hpp"

#include "host/Nl80211WiFiReader.hpp"
#include "host/Reaper.hpp"
#include "host/Tasks.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace veltrane {

// ---- URLs

namespace {
// The parts of a URL that a request is built from. User information and a fragment have no field
// here, so they go into neither the connection nor the request.
struct URLParts {
    std::string scheme; // lower case
    std::string host;   // as it goes into the Host line (IPv6 in brackets)
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
};
} // namespace

// The result is a view into the caller's text and lives no longer than that text does. Text made
// up of blanks alone comes back empty.
static std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A blank or control character would end a request line early or start a header of its own.
static bool holdsBlankOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

// Bytes beyond ASCII (typed UTF-8) in their %XX form, so the request line stays ASCII.
static std::string percentEncodedHighBytes(std::string_view text) {
    // "ü" typed as UTF-8 is the bytes C3 BC and becomes "%C3%BC". A '%' is plain ASCII and passes
    // unchanged, so parts already encoded are not encoded twice.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// None covers both a part the URL lacks and a failed read. With no flags the port is given just
// when the URL spells one out, which lets the caller tell "no port" from a written one. The
// library allocates the value, so it is copied and freed here.
static std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

// The one gate every URL passes: parse() uses it to refuse bad input, requestBytes() and
// fetchOnce() to build the request. None means nothing may be sent for the text.
static std::optional<URLParts> splitURL(std::string_view text) {
    if (text.empty() || holdsBlankOrControl(text)) return std::nullopt;
    // An authority must follow the scheme: "http:/x" and "http:///x" name no host, though the
    // parser below would read one into them.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//" || text.size() <= colon + 3 ||
        text[colon + 3] == '/')
        return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flag lets the parser take schemes this libcurl was not built for; the comparison with
    // http and https below makes the decision instead. The view need not end in a NUL, hence the
    // temporary string.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    URLParts parts;
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    std::transform(scheme->begin(), scheme->end(), scheme->begin(), [](unsigned char c) { return std::tolower(c); });
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    // Names beyond ASCII would need their punycode form; such a URL is not sent at all.
    if (std::any_of(host->begin(), host->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    parts.scheme = std::move(*scheme);
    parts.host = std::move(*host);
    parts.port = urlPart(url.get(), CURLUPART_PORT);
    parts.path = percentEncodedHighBytes(urlPart(url.get(), CURLUPART_PATH).value_or(std::string()));
    if (parts.path.empty()) parts.path.push_back('/');
    if (auto query = urlPart(url.get(), CURLUPART_QUERY)) parts.query = percentEncodedHighBytes(*query);
    return parts;
}

// Range ends are inclusive: 25000 bytes are asked for as "bytes=0-24999", and an upTo of 0 still
// gives the valid "bytes=0-0". The Host line carries a port only if the URL did. "Connection:
// close" has the server end the connection after its answer, which the receive loop reads as the
// end.
static std::string requestFor(const URLParts& parts, std::int64_t upTo) {
    std::string target = parts.path;
    if (parts.query) target += "?" + *parts.query;
    std::string host = parts.host;
    if (parts.port) host += ":" + *parts.port;
    return fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: Veltrane\r\nRange: bytes=0-{}\r\nConnection: close\r\n\r\n",
                       target, host, std::max<std::int64_t>(upTo - 1, 0));
}

// ---- ReferenceFlow

std::optional<ReferenceFlow> ReferenceFlow::parse(std::string_view urlText, std::string_view rateText) {
    const auto url = trimBlanks(urlText);
    if (!splitURL(url)) return std::nullopt;
    auto rate = trimBlanks(rateText);
    // from_chars takes no leading '+', so one is removed here. The next test then refuses "++5"
    // and "+-5" as well as "-5".
    if (!rate.empty() && rate.front() == '+') rate.remove_prefix(1);
    if (rate.empty() || rate.front() == '+' || rate.front() == '-') return std::nullopt;
    double kbits = 0;
    const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), kbits);
    // The whole text must be consumed: "200 kbit" stops at the blank and is refused.
    if (error != std::errc() || end != rate.data() + rate.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which isfinite turns away. The limit is inclusive:
    // 1e9 kbit/s is exactly 1e12 bit/s and passes.
    if (!std::isfinite(kbits) || !(kbits > 0) || kbits * 1000 > maximumBitsPerSecond) return std::nullopt;
    return ReferenceFlow{std::string(url), kbits * 1000};
}

// What must be known to run is that both clients are served, and by the same BSS. The radio's
// state is a veto instead: an unknown radio, an unknown channel or a BSS without a channel entry
// lets the flow run, and only a radio known to be off or on another primary channel stops it.
bool ReferenceFlow::shouldRun(const RunInputs& inputs) {
    if (!inputs.referenceIsThisMac || !inputs.focusing) return false;
    if (!inputs.clientServingBSSID || !inputs.referenceServingBSSID) return false;
    if (*inputs.clientServingBSSID != *inputs.referenceServingBSSID) return false;
    if (!inputs.macWiFi) return true;
    if (!inputs.macWiFi->on) return false;
    if (!inputs.macWiFi->channel) return true;
    const auto entry = inputs.bssChannels.find(*inputs.clientServingBSSID);
    if (entry == inputs.bssChannels.end() || !entry->second) return true;
    return entry->second->primaryMHz == inputs.macWiFi->channel->primaryMHz;
}

// ---- HTTPReferenceFlow: pacing

std::int64_t HTTPReferenceFlow::requestSize(double bitsPerSecond) {
    // One second's worth: the default 200000 bit/s gives 25000 bytes. A rate of 8000 bit/s would
    // give 1000 and is raised to 1500; period() then stretches the cycle to keep the rate.
    const double bytes = bitsPerSecond / 8;
    if (!(bytes >= 1500)) return 1500; // also a rate that is no number
    // Beyond 2^62 the range would not fit; no flow is allowed anywhere near it.
    if (bytes >= 0x1p62) return std::int64_t(1) << 62;
    return static_cast<std::int64_t>(bytes);
}

// Derived from what came, not from what was asked, so an answer longer or shorter than requested
// still averages out to the rate. 1500 bytes at 8000 bit/s take 1.5 s; 25000 bytes at 200000 bit/s
// take 1 s.
double HTTPReferenceFlow::period(std::optional<std::int64_t> received, double bitsPerSecond) {
    if (!received) return 10;
    const double seconds = static_cast<double>(*received) * 8 / bitsPerSecond;
    return seconds >= 1 ? seconds : 1; // also a rate that is no number
}

std::optional<std::string> HTTPReferenceFlow::requestBytes(const std::string& url, std::int64_t upTo) {
    const auto parts = splitURL(url);
    if (!parts) return std::nullopt;
    return requestFor(*parts, upTo);
}

// ---- HTTPReferenceFlow: one request

namespace {

// What one request has received: every byte, and the judgement of its first ten.
struct FetchCounter {
    std::int64_t bytes = 0;
    std::string head;
    // Empty until ten bytes are in, then fixed for the rest of the answer.
    std::optional<bool> ok;

    // The status line may arrive split over several chunks, so the head is gathered across calls.
    // "HTTP/1.1 206" gives the ten bytes "HTTP/1.1 2": the prefix matches, and positions 8 and 9
    // hold the blank and the first digit of the status. The minor version at position 7 is not
    // looked at.
    void count(const char* chunk, std::size_t size) {
        if (!ok) {
            const auto take = std::min(size, 10 - head.size());
            head.append(chunk, take);
            if (head.size() == 10) ok = head.starts_with("HTTP/1.") && head.substr(8).starts_with(" 2");
        }
        bytes += static_cast<std::int64_t>(size);
    }
    std::optional<std::int64_t> result() const {
        if (ok.value_or(false)) return bytes;
        return std::nullopt;
    }
};

// An eventfd that turns readable when the stop token is requested, so that every wait of the
// request can watch it beside the socket.
class StopSignal {
public:
    // If the stop was requested already, the callback runs inside this constructor and writes to
    // fd_, so fd_ must be declared, and thereby initialised, before callback_.
    explicit StopSignal(std::stop_token stop)
        : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callback_(std::in_place, std::move(stop), [this] { signal(); }) {}
    ~StopSignal() {
        // Destroying the callback waits for one running on another thread. Closing first could let
        // signal() write to a descriptor number that has since been reused.
        callback_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    // The counter is never read back, so once signalled the descriptor stays readable and every
    // later wait ends at once too.
    void signal() const {
        const std::uint64_t one = 1;
        if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
    }
    int fd_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// Handed to libcurl as a bare pointer for bindSocket, so it has to stay alive for as long as the
// transfer may open sockets.
struct Binding {
    std::string interface;
};

} // namespace

static bool bindToDevice(int socket, const std::string& interface) {
    return ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                        static_cast<socklen_t>(interface.size() + 1)) == 0;
}

// Every socket the transfer opens is bound to the interface before it connects; when that fails
// the transfer ends there, so nothing leaves over another interface.
static int bindSocket(void* binding, curl_socket_t socket, curlsocktype) {
    return bindToDevice(socket, static_cast<Binding*>(binding)->interface) ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

// Whether the interface can be bound to at all, tried before anything (even a name lookup) goes out.
static bool canBind(const std::string& interface) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool bound = bindToDevice(probe, interface);
    ::close(probe);
    return bound;
}

using Deadline = std::chrono::steady_clock::time_point;

// Never negative, since poll() would take that as waiting without limit. The cap of one second has
// the callers' loops look at the clock again at least that often.
static int millisecondsUntil(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
}

// Waits for the socket to be ready for `events`; false on the deadline or a stop.
static bool waitFor(int socket, short events, const StopSignal& stop, Deadline deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entries[2] = {{socket, events, 0}, {stop.fd(), POLLIN, 0}};
        const int ready = ::poll(entries, 2, millisecondsUntil(deadline));
        // A signal interrupting the poll is no failure: the loop goes round with the time that is
        // left.
        if (ready < 0 && errno != EINTR) return false;
        // Looked at before the socket, so that a stop wins when both are ready.
        if (entries[1].revents) return false;
        // Errors and hang-ups count as ready too; the send or receive that follows reports them.
        if (entries[0].revents) return true;
    }
    return false;
}

static void initialiseTransfers() {
    // Loops can overlap, a replaced one still ending while its successor starts, so the library's
    // global set-up is done once for the process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request from start to end, on the calling thread: check, bind, connect, send, count. Every
// early return before the counting means none, which the loop takes as a failed cycle unless it
// was stopped.
static std::optional<std::int64_t> fetchOnce(const HTTPReferenceFlow::Options& options, const std::string& url,
                                             std::int64_t upTo, double timeoutSeconds, std::stop_token stop) {
    const auto parts = splitURL(url);
    if (!parts) return std::nullopt;
    const std::string request = requestFor(*parts, upTo);
    if (stop.stop_requested()) return std::nullopt;
    // Asked anew for each request, so a change of interface is followed by the next cycle.
    const auto interface = options.interfaceName ? options.interfaceName() : std::nullopt;
    // An empty name must not get through: binding to it would lift the restriction to one device
    // rather than fail.
    if (!interface || interface->empty() || !canBind(*interface)) return std::nullopt;

    // A limit that is not finite becomes a day and a negative one becomes 0, so the conversion to
    // whole milliseconds below cannot overflow.
    const auto seconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, 86400.0) : 86400.0;
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    const bool tls = parts->scheme == "https";
    const std::string port = parts->port.value_or(tls ? "443" : "80");

    initialiseTransfers();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> transfer(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!transfer || !multi) return std::nullopt;
    CURL* h = transfer.get();
    Binding binding{*interface};
    // The path is left out because this URL serves the connection alone; the real target is in the
    // request text.
    const std::string target = parts->scheme + "://" + parts->host + ":" + port + "/";
    // Only the connection (and its TLS handshake, verified) is the library's; the request and
    // the counting of the answer's bytes are ours.
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    // Keeps libcurl from using signals for its time limits, which are process-wide and unfit for a
    // transfer on one of several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty proxy also overrides proxy settings from the environment. The request names a bare
    // path, which suits the server itself and not a proxy.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile) {
        curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile->c_str());
        // Without this a default certificate directory could still be trusted beside the given
        // file.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, bindSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &binding);
    // At least 1, because 0 would select the library's own default time limit instead of a short
    // one.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max<long>(1, static_cast<long>(seconds * 1000)));

    const StopSignal stopSignal(stop);
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return std::nullopt;
    // The transfer must leave the multi handle before either is cleaned up. Declared after both,
    // this runs before their cleanup on each return below.
    struct Detach {
        CURLM* multi;
        CURL* transfer;
        ~Detach() { curl_multi_remove_handle(multi, transfer); }
    } detach{multi.get(), h};

    std::optional<CURLcode> connected;
    while (!connected) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) return std::nullopt;
        int left = 0;
        // Completion is read before the stop and the deadline are looked at, so a connection made
        // in this very step is not thrown away.
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
            if (message->msg == CURLMSG_DONE) connected = message->data.result;
        if (connected) break;
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        curl_waitfd wake{stopSignal.fd(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi.get(), &wake, 1, millisecondsUntil(deadline), nullptr);
    }
    if (*connected != CURLE_OK) return std::nullopt;
    // Used just for waiting. The bytes go through curl_easy_send and curl_easy_recv, which apply
    // TLS when the scheme asks for it.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return std::nullopt;

    std::string_view unsent = request;
    while (!unsent.empty()) {
        std::size_t sent = 0;
        const CURLcode result = curl_easy_send(h, unsent.data(), unsent.size(), &sent);
        if (result == CURLE_AGAIN) {
            if (!waitFor(socket, POLLOUT, stopSignal, deadline)) return std::nullopt;
            continue;
        }
        if (result != CURLE_OK) return std::nullopt;
        // A send may take part of the text; the rest goes out on the next round.
        unsent.remove_prefix(sent);
    }

    FetchCounter counter;
    std::string chunk(65536, '\0');
    // The last chunk is counted whole, so the result can exceed upTo by up to 65535 bytes;
    // period() accounts for them.
    while (counter.bytes < upTo) {
        std::size_t received = 0;
        const CURLcode result = curl_easy_recv(h, chunk.data(), chunk.size(), &received);
        if (result == CURLE_AGAIN) {
            // Leaves the loop instead of returning none, so that bytes received before the time
            // limit are still judged and counted.
            if (!waitFor(socket, POLLIN, stopSignal, deadline)) break;
            continue;
        }
        if (result != CURLE_OK || received == 0) break; // an error, or the answer is complete
        counter.count(chunk.data(), received);
    }
    // The time limit or an error after a 2xx head still counts what came; a stop never does.
    if (stop.stop_requested()) return std::nullopt;
    return counter.result();
}

// ---- HTTPReferenceFlow: the loop

static std::optional<std::string> wifiStationInterface() {
    const auto reading = Nl80211WiFiReader::read();
    if (!reading) return std::nullopt;
    return reading->name;
}

HTTPReferenceFlow::HTTPReferenceFlow() : HTTPReferenceFlow(Options{wifiStationInterface, std::nullopt, 10}) {}

HTTPReferenceFlow::HTTPReferenceFlow(Options options) : options_(std::move(options)) {}

// The loop works on its own copies and holds the flag weakly, so it may outlive this object.
// adopt() requests its stop, and a cycle that ends later finds the flag gone and drops its
// outcome.
HTTPReferenceFlow::~HTTPReferenceFlow() {
    std::optional<std::jthread> old;
    {
        std::lock_guard lock(runningMutex_);
        old.swap(running_);
    }
    if (old) Reaper::shared().adopt(std::move(*old));
}

std::optional<std::int64_t> HTTPReferenceFlow::fetch(const std::string& url, std::int64_t upTo, double timeoutSeconds,
                                                     std::stop_token stop) const {
    return fetchOnce(options_, url, upTo, timeoutSeconds, std::move(stop));
}

// Static, so that it has no way to reach an object that may be gone.
void HTTPReferenceFlow::loop(std::stop_token stop, ReferenceFlow flow, Options options, std::weak_ptr<Failed> failed) {
    while (!stop.stop_requested()) {
        const std::int64_t upTo = requestSize(flow.bitsPerSecond);
        const auto started = std::chrono::steady_clock::now();
        const auto received = fetchOnce(options, flow.url, upTo, options.fetchTimeout, stop);
        if (const auto flag = failed.lock()) {
            // Checked under the flag's mutex, so that a stop() clearing the flag is never undone.
            std::lock_guard lock(flag->mutex);
            if (!stop.stop_requested()) flag->value = !received;
        }
        // Measured from the start of the cycle, so the time spent fetching is part of the period.
        // A request that fails after its full 10 s is followed by the next without a further
        // pause.
        const auto next = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(period(received, flow.bitsPerSecond)));
        sleepUntil(next, stop);
    }
}

void HTTPReferenceFlow::start(const ReferenceFlow& flow) {
    // Made before the lock is taken and before the old loop is touched: if no thread can be
    // started, the exception leaves the old loop running.
    std::jthread task(&HTTPReferenceFlow::loop, flow, options_, std::weak_ptr<Failed>(failed_));
    std::optional<std::jthread> old;
    {
        std::lock_guard lock(runningMutex_);
        if (running_) running_->request_stop();
        // Swapped out under the lock and handed over after it, so that other callers are not held
        // up by the hand-over.
        old.swap(running_);
        running_.emplace(std::move(task));
    }
    if (old) Reaper::shared().adopt(std::move(*old));
}

void HTTPReferenceFlow::stop() {
    std::optional<std::jthread> old;
    {
        std::lock_guard lock(runningMutex_);
        if (running_) running_->request_stop();
        old.swap(running_);
    }
    if (old) Reaper::shared().adopt(std::move(*old));
    // Cleared after the stop was requested, and that order matters: a loop that wrote the flag
    // earlier is overwritten here, and one that takes this mutex later sees the stop and writes
    // nothing. runningMutex_ is released by now, so the two mutexes are never held together.
    std::lock_guard lock(failed_->mutex);
    failed_->value = false;
}

bool HTTPReferenceFlow::failing() const {
    std::lock_guard lock(failed_->mutex);
    return failed_->value;
}

} // namespace veltrane
