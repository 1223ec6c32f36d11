#pragma once

// Known traffic of this computer's own beside the client's, when it is the reference client of a
// live session: paced HTTP range requests for the first bytes of a file the user names, over this
// computer's Wi-Fi only.
//
// Threads: start(), stop() and failing() may be called from any thread. The paced loop runs on a
// thread of its own; a cancelled loop is handed to the process's Reaper, so that neither start()
// nor stop() waits for a request in flight. Each request observes the loop's stop token and ends
// at once when it is requested.

#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/MacWiFi.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace veltrane {

// The setting: the file whose first bytes are fetched again and again, and the target rate.
struct ReferenceFlow {
    std::string url; // an absolute "http" or "https" URL with a host
    double bitsPerSecond = defaultBitsPerSecond;

    static constexpr double defaultBitsPerSecond = 200000;
    // Rates above this (1 Tbit/s) are no rate anyone means; they are refused.
    static constexpr double maximumBitsPerSecond = 1e12;

    // From the two texts the user typed: a URL and a rate in kbit/s, each trimmed of blanks and
    // tabs. None unless the URL is http or https with a host and holds no blank or control
    // character, and the rate reads as a finite number above 0 whose bit rate is at most
    // maximumBitsPerSecond.
    static std::optional<ReferenceFlow> parse(std::string_view urlText, std::string_view rateText);

    // What the run decision of a live session reads: the live state, and of the session analysis
    // the client's and the reference's latest serving BSSIDs (none also when there is no such link)
    // and the channels of the BSS table's entries.
    struct RunInputs {
        bool referenceIsThisMac = false;
        bool focusing = false; // the live phase is focusing
        std::optional<MACAddress> clientServingBSSID;
        std::optional<MACAddress> referenceServingBSSID;
        std::map<MACAddress, std::optional<ChannelInfo>> bssChannels;
        std::optional<MacWiFi> macWiFi;
    };
    // Whether the flow should run: only for this computer as the reference, while focusing, with
    // the client and this computer served by the same BSS, and this computer's radio (when known)
    // on that BSS's primary channel.
    static bool shouldRun(const RunInputs& inputs);

    friend bool operator==(const ReferenceFlow&, const ReferenceFlow&) = default;
};

// What the live session holds, so that tests and replay can hand in their own.
class ReferenceFlowing {
public:
    virtual ~ReferenceFlowing() = default;
    // Starts the paced loop for `flow`, replacing any loop already running. Returns at once.
    virtual void start(const ReferenceFlow& flow) = 0;
    // Stops the loop and clears the failure flag. Returns at once.
    virtual void stop() = 0;
    // The last finished cycle fetched nothing usable.
    virtual bool failing() const = 0;
};

class HTTPReferenceFlow final : public ReferenceFlowing {
public:
    struct Options {
        // The name of the interface every request must leave by; none sends nothing. The
        // application's is the Wi-Fi station interface (Nl80211WiFiReader).
        std::function<std::optional<std::string>()> interfaceName;
        // Certificate authorities to trust instead of the system's store (tests use their own).
        std::optional<std::string> caFile;
        // The time limit of one request.
        double fetchTimeout = 10;
    };

    // Requests over this computer's Wi-Fi interface, verified against the system's store.
    HTTPReferenceFlow();
    explicit HTTPReferenceFlow(Options options);
    // Stops the loop: a flow nobody holds any more must not go on producing traffic.
    ~HTTPReferenceFlow() override;
    HTTPReferenceFlow(const HTTPReferenceFlow&) = delete;
    HTTPReferenceFlow& operator=(const HTTPReferenceFlow&) = delete;

    void start(const ReferenceFlow& flow) override;
    void stop() override;
    bool failing() const override;

    // One range request for the first `upTo` bytes of `url`, bound to the interface. The bytes
    // received, the response head included, when the status line is a 2xx of HTTP/1.x; none when
    // the request cannot be made or sent, the status is another, the head is shorter than 10
    // bytes, or the time limit or `stop` comes first. Reading stops once `upTo` bytes are counted;
    // a time limit after a 2xx head gives what came so far. Never throws.
    std::optional<std::int64_t> fetch(const std::string& url, std::int64_t upTo, double timeoutSeconds,
                                      std::stop_token stop = {}) const;

    // The bytes of one cycle's request: one second's worth at the rate, at least 1500.
    static std::int64_t requestSize(double bitsPerSecond);
    // The time between the starts of two cycles: 10 s after a failure, else the time the received
    // bytes take at the rate, at least 1 s.
    static double period(std::optional<std::int64_t> received, double bitsPerSecond);
    // The request's bytes for `url` and `upTo`: a GET of the percent-encoded path and query with
    // Host, User-Agent, Range and Connection headers. None for a URL without a host or holding a
    // blank or control character, so that nothing of it can break into the request's lines.
    static std::optional<std::string> requestBytes(const std::string& url, std::int64_t upTo);

private:
    struct Failed {
        mutable std::mutex mutex;
        bool value = false;
    };
    static void loop(std::stop_token stop, ReferenceFlow flow, Options options, std::weak_ptr<Failed> failed);

    Options options_;
    mutable std::mutex runningMutex_;
    std::optional<std::jthread> running_;
    std::shared_ptr<Failed> failed_ = std::make_shared<Failed>();
};

} // namespace veltrane
