#pragma once

// A Mist API served over HTTPS on 127.0.0.1 for the live run's tests: the answers are set per path,
// each request takes the next answer of its path, and the requests are kept for the test to read.

#include "host/Clock.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistRateBudget.hpp"
#include "support/LocalServer.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::testing {

using testsupport::httpResponse;
using testsupport::LocalServer;

inline const std::string api = "/api/v1/sites/S/";
inline const std::string statsPath = api + "stats/clients/0200000000c1";
inline const std::string eventsSearch = api + "devices/events/search";
inline const std::string wlansPath = api + "wlans/derived";

inline std::string clientStats(std::string_view ap, int apMAC, double lastSeen, bool rssi = true,
                               std::string_view mac = "0200000000c1") {
    std::string body = R"({"mac": ")" + std::string(mac) + R"(", "last_seen": )" + std::to_string(lastSeen);
    if (rssi) body += R"(, "rssi": -60)";
    if (!ap.empty())
        body += R"(, "ap_id": ")" + std::string(ap) + R"(", "ap_mac": "5c5b3500000)" + std::to_string(apMAC)
                + R"(", "band": "5", "channel": 36, "ssid": "corp", "wlan_id": "w1", "bssid": "5c5b3500001)" + std::to_string(apMAC)
                + R"("})";
    else
        body += "}";
    return body;
}

inline std::string deviceStats(std::string_view id, int mac, std::string_view name) {
    return R"({"id": ")" + std::string(id) + R"(", "mac": "5c5b3500000)" + std::to_string(mac) + R"(", "name": ")"
           + std::string(name) + R"(", "last_seen": 99990, "radio_stat": {"band_5": {"mac": "5c5b3500001)"
           + std::to_string(mac) + R"(", "channel": 36}}})";
}

// A Mist API whose answers the test sets per path: each request takes the next answer of its path,
// the last one again and again; a path without answers is not found.
class FakeMist {
public:
    struct Answer {
        std::string status = "200 OK";
        std::string body;
    };
    struct Request {
        std::string path;
        std::string query;
    };

    FakeMist()
        : server_([this](LocalServer::Connection& connection) { serve(connection); }, &certificates_) {}

    // A site "S" of two APs whose every read answers, nothing found for the client `mac`.
    void answerSite(const std::string& mac = "0200000000c1") {
        answer(api + "clients/" + mac + "/events", {{"200 OK", R"({"results": []})"}});
        answer(api + "stats/devices", {{"200 OK", "[" + deviceStats("ap-1", 1, "AP One") + ", "
                                                      + deviceStats("ap-2", 2, "AP Two") + "]"}});
        answer(api + "stats/devices/ap-1", {{"200 OK", deviceStats("ap-1", 1, "AP One")}});
        answer(api + "stats/devices/ap-2", {{"200 OK", deviceStats("ap-2", 2, "AP Two")}});
        answer(api + "stats/devices/ap-1/clients", {{"200 OK", "[]"}});
        answer(api + "stats/devices/ap-2/clients", {{"200 OK", "[]"}});
        answer(eventsSearch, {{"200 OK", R"({"results": []})"}});
        answer(wlansPath, {{"200 OK", "[]"}});
        answer(api + "setting/derived", {{"200 OK", "{}"}});
    }

    void answer(const std::string& path, std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answers);
    }

    std::vector<Request> requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::vector<Request> matching;
        for (const auto& request : requests_)
            if (request.path == path) matching.push_back(request);
        return matching;
    }

    // Called with each request's path before it is answered, on the server's thread: a test makes
    // a read take time on its clock. Set before the first request.
    std::function<void(const std::string& path)> beforeAnswer;

    std::shared_ptr<const MistClient> client(std::shared_ptr<const MacClock> clock) const {
        return std::make_shared<HTTPMistClient>(
            MistConfiguration{"https://127.0.0.1:" + std::to_string(server_.port()), "6f4bf402-45f9-11e6-a5a6-0242ac110002"},
            MistToken{"tok"}, MistTransport{60, certificates_.caFile()},
            std::make_shared<MistRateBudget>(2500, 4000, std::move(clock)));
    }

private:
    void serve(LocalServer::Connection& connection) {
        const auto head = connection.readRequest();
        const auto space = head.find(' ');
        const auto end = head.find(' ', space + 1);
        if (space == std::string::npos || end == std::string::npos) return;
        const auto target = head.substr(space + 1, end - space - 1);
        const auto mark = target.find('?');
        Request request{target.substr(0, mark), mark == std::string::npos ? "" : target.substr(mark + 1)};
        Answer answer{"404 Not Found", "{}"};
        {
            std::lock_guard lock(mutex_);
            auto& counter = served_[request.path];
            if (const auto found = answers_.find(request.path); found != answers_.end() && !found->second.empty())
                answer = found->second[std::min(counter, found->second.size() - 1)];
            ++counter;
            requests_.push_back(std::move(request));
        }
        if (beforeAnswer) beforeAnswer(target.substr(0, mark));
        connection.write(httpResponse(answer.status, answer.body));
    }

    testsupport::TestCertificates certificates_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Answer>> answers_;
    std::map<std::string, std::size_t> served_;
    std::vector<Request> requests_;
    LocalServer server_; // last: its handlers use the members above
};

} // namespace veltrane::testing
