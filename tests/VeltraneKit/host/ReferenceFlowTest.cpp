/*
 * Checks a reference flow, which repeats an HTTP range request over one network interface at a
 * pace that follows a chosen bit rate. The first tests cover the parts that need no network:
 * parsing the typed texts, building the request bytes, computing sizes and periods, and deciding
 * whether to run. The fetch tests then make single requests to a LocalServer over loopback, and
 * the loop tests start and stop the repeating cycle. A fetch gives the number of bytes received or
 * no value, and the period to the next cycle follows from that result. In the loop tests the
 * servers are declared before the flows, so a flow is destroyed before the server it calls.
 */
#include "host/ReferenceFlow.hpp"

#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

TEST(ReferenceFlowTest, ParsesTheTypedTexts) {
    // The rate is typed in kbit/s and stored in bit/s, so "+1.5" becomes 1500. The upper limit is
    // inclusive: 1e9 typed gives 1e12 and passes, while 1.1e9 does not. Spaces and tabs around
    // either text are dropped, but a line break is refused even at the end of the URL. The row
    // with three hex escapes is a typographic minus sign in UTF-8; its literal is split because
    // the digit 5 would otherwise be read as part of the last escape.
    const struct {
        const char* url;
        const char* rate;
        std::optional<ReferenceFlow> expected;
    } cases[] = {
        {" \thttp://example.org/file.bin ", " 200\t", ReferenceFlow{"http://example.org/file.bin", 200000}},
        {"HTTPS://example.org/x", "64", ReferenceFlow{"HTTPS://example.org/x", 64000}},
        {"http://example.org", "+1.5", ReferenceFlow{"http://example.org", 1500}},
        {"http://example.org", "1e9", ReferenceFlow{"http://example.org", 1e12}},
        {"ftp://example.org/x", "200", std::nullopt},
        {"http:///x", "200", std::nullopt},
        {"http:/x", "200", std::nullopt},
        {"example.org/x", "200", std::nullopt},
        {"", "200", std::nullopt},
        {"http://exa mple.org/", "200", std::nullopt},
        {"http://example.org/a b", "200", std::nullopt},
        {"http://example.org/a\r\nX-Evil: 1", "200", std::nullopt},
        {"http://example.org/\n", "200", std::nullopt},
        {"http://example.org/\x7f", "200", std::nullopt},
        {"http://example.org", "0", std::nullopt},
        {"http://example.org", "\xe2\x88\x92" "5", std::nullopt},
        {"http://example.org", "-5", std::nullopt},
        {"http://example.org", "fast", std::nullopt},
        {"http://example.org", "", std::nullopt},
        {"http://example.org", "200 kbit", std::nullopt},
        {"http://example.org", "inf", std::nullopt},
        {"http://example.org", "nan", std::nullopt},
        {"http://example.org", "1e400", std::nullopt},
        {"http://example.org", "1.1e9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.url << "] [" << c.rate << "]");
        EXPECT_EQ(ReferenceFlow::parse(c.url, c.rate), c.expected);
    }
}

TEST(ReferenceFlowTest, RequestBytes) {
    // Byte ranges include their last byte, so asking for 25000 bytes gives 0-24999, and a count of
    // 0 still asks for one byte, 0-0. A missing path becomes "/", the fragment is left out, and
    // the Host line keeps the letter case and the port as typed. Existing escapes such as %20 are
    // not escaped twice, whereas raw non-ASCII bytes are. Line breaks in the URL must give no
    // request, since they would add header lines to it.
    const struct {
        const char* url;
        std::int64_t upTo;
        std::optional<std::string> expected;
    } cases[] = {
        {"http://example.org", 25000,
         "GET / HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Veltrane\r\nRange: bytes=0-24999\r\nConnection: close\r\n\r\n"},
        {"http://Example.org:8080/a/b%20c?x=1%202&y#frag", 1500,
         "GET /a/b%20c?x=1%202&y HTTP/1.1\r\nHost: Example.org:8080\r\nUser-Agent: Veltrane\r\n"
         "Range: bytes=0-1499\r\nConnection: close\r\n\r\n"},
        {"https://[::1]:8443/f", 1,
         "GET /f HTTP/1.1\r\nHost: [::1]:8443\r\nUser-Agent: Veltrane\r\nRange: bytes=0-0\r\nConnection: close\r\n\r\n"},
        {"http://example.org/\xc3\xbc", 0,
         "GET /%C3%BC HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Veltrane\r\nRange: bytes=0-0\r\nConnection: close\r\n\r\n"},
        {"http://example.org/a\r\nX-Evil: 1", 1500, std::nullopt},
        {"http://example.org/a b", 1500, std::nullopt},
        {"http://exam\tple.org/", 1500, std::nullopt},
        {"mailto:someone@example.org", 1500, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HTTPReferenceFlow::requestBytes(c.url, c.upTo), c.expected);
    }
}

TEST(ReferenceFlowTest, PacingOfTheCycles) {
    // A request asks for one second's worth of bytes, at least 1500: 200000 / 8 = 25000, while
    // 8000 / 8 = 1000 is raised to 1500. Fractions are cut off, so 12015 / 8 = 1501.875 gives
    // 1501.
    EXPECT_EQ(HTTPReferenceFlow::requestSize(200000), 25000);
    EXPECT_EQ(HTTPReferenceFlow::requestSize(8000), 1500);
    EXPECT_EQ(HTTPReferenceFlow::requestSize(12008), 1501);
    EXPECT_EQ(HTTPReferenceFlow::requestSize(12015), 1501);
    // Converting NaN or infinity to an integer is undefined in C++, so both need a defined result:
    // the minimum for NaN, a cap of 2^62 for infinity.
    EXPECT_EQ(HTTPReferenceFlow::requestSize(std::nan("")), 1500);
    EXPECT_EQ(HTTPReferenceFlow::requestSize(std::numeric_limits<double>::infinity()), std::int64_t(1) << 62);

    // The period is the time the received bytes take at the rate, 1500 * 8 / 8000 = 1.5 s, but
    // never under one second. The floor keeps a tiny or empty answer from causing rapid requests:
    // 100 bytes at 200000 bit/s would otherwise give 0.004 s. A failed fetch, passed as no value,
    // waits 10 s.
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(1500, 8000), 1.5);
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(50000, 200000), 2);
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(100, 200000), 1);
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(0, 200000), 1);
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(std::nullopt, 200000), 10);
    EXPECT_DOUBLE_EQ(HTTPReferenceFlow::period(1500, std::numeric_limits<double>::infinity()), 1);
}

TEST(ReferenceFlowTest, RunsOnlyWhenTheMacSharesTheClientsBSS) {
    const MACAddress ap(0x02'11'22'33'44'55), other(0x02'11'22'33'44'66);
    // Channels 36 and 40 at 80 MHz lie in the same 80 MHz block and differ only in their primary.
    // The "other primary" row therefore shows that overlapping spectrum is not enough to run. The
    // Mac's reading uses 5180 MHz, the centre of channel 36.
    const auto channel36 = ChannelInfo::make(Band::ghz5, 36, 80);
    const auto channel40 = ChannelInfo::make(Band::ghz5, 40, 80);
    const MacWiFi on36{true, ChannelSpan::make(5180, 80), std::nullopt, false, std::nullopt, false};
    const MacWiFi onWithout{true, std::nullopt, std::nullopt, false, std::nullopt, false};
    const MacWiFi off{false, std::nullopt, std::nullopt, false, std::nullopt, false};
    const ReferenceFlow::RunInputs base{true, true, ap, ap, {{ap, channel36}}, on36};

    // Copies the passing inputs and applies one change, so a row that expects false fails for the
    // reason in its name. Missing knowledge about channels lets the flow run: no reading, no Mac
    // channel, or no channel for the BSS. Missing links, differing BSSs and Wi-Fi known to be off
    // do not.
    const auto with = [&](auto change) {
        auto inputs = base;
        change(inputs);
        return inputs;
    };
    const struct {
        const char* name;
        ReferenceFlow::RunInputs inputs;
        bool expected;
    } cases[] = {
        {"same BSS, same primary", base, true},
        {"reference is not this Mac", with([](auto& i) { i.referenceIsThisMac = false; }), false},
        {"not focusing", with([](auto& i) { i.focusing = false; }), false},
        {"no client link", with([](auto& i) { i.clientServingBSSID.reset(); }), false},
        {"no reference link", with([](auto& i) { i.referenceServingBSSID.reset(); }), false},
        {"different BSSs", with([&](auto& i) { i.referenceServingBSSID = other; }), false},
        {"different BSSs, no reading",
         with([&](auto& i) { i.referenceServingBSSID = other; i.macWiFi.reset(); }), false},
        {"no reading", with([](auto& i) { i.macWiFi.reset(); }), true},
        {"Wi-Fi off", with([&](auto& i) { i.macWiFi = off; }), false},
        {"Wi-Fi on without channel", with([&](auto& i) { i.macWiFi = onWithout; i.bssChannels[ap] = channel40; }), true},
        {"empty table", with([](auto& i) { i.bssChannels.clear(); }), true},
        {"BSS not in table", with([&](auto& i) { i.bssChannels = {{other, channel40}}; }), true},
        {"BSS without channel", with([&](auto& i) { i.bssChannels[ap] = std::nullopt; }), true},
        {"other primary", with([&](auto& i) { i.bssChannels[ap] = channel40; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReferenceFlow::shouldRun(c.inputs), c.expected);
    }
}

// The interface name is supplied through a callable, here one that returns its own copy of the
// name. The tests pass "lo" so that a flow bound to that interface can reach the local server.
static HTTPReferenceFlow::Options overInterface(std::optional<std::string> name, std::optional<std::string> caFile = {},
                                                double fetchTimeout = 2) {
    return {[name] { return name; }, std::move(caFile), fetchTimeout};
}

static LocalServer::Handler answering(std::string response) {
    // The response is captured by value because the handler runs after this function has returned.
    // The request is read before the answer is written, since closing a socket with unread input
    // can reset the connection and lose the answer.
    return [response](LocalServer::Connection& connection) {
        connection.readRequest();
        connection.write(response);
    };
}

template <typename Predicate>
static bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms) {
    // Uses the steady clock, so a change of the system time cannot shorten or stretch the limit.
    // The predicate runs at least once, and once more after the last sleep, before the deadline is
    // looked at again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(HTTPReferenceFlowFetchTest, CountsTheAnswerOfARangeRequest) {
    const std::string partial = httpResponse("206 Partial Content", std::string(1500, 'x'));
    const std::string huge = httpResponse("200 OK", std::string(4 << 20, 'y'));
    // The count covers the head as well as the body: in the HTTP/1.0 row, 20 bytes of status line,
    // 4 of line ends and 3 of body make 27. Statuses outside 2xx give no value even when a body
    // arrived, as in the 500 row.
    const struct {
        const char* name;
        std::string response;
        std::optional<std::int64_t> expected; // -1: at least the bytes asked for, far below the whole
    } cases[] = {
        {"partial content", partial, std::int64_t(partial.size())},
        {"HTTP/1.0 206", "HTTP/1.0 206 Partial\r\n\r\nabc", std::int64_t(27)},
        {"range ignored, large body", huge, -1},
        {"416", httpResponse("416 Range Not Satisfiable", ""), std::nullopt},
        {"redirect", httpResponse("301 Moved Permanently", "", "Location: http://127.0.0.1:1/\r\n"), std::nullopt},
        {"500", httpResponse("500 Internal Server Error", "oops"), std::nullopt},
        {"HTTP/2 status line", "HTTP/2 200 \r\n\r\nabcdef", std::nullopt},
        {"head shorter than 10 bytes", "HTTP/1.1", std::nullopt},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", std::nullopt},
    };
    const HTTPReferenceFlow flow(overInterface("lo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(answering(c.response));
        const auto received = flow.fetch(server.url("/probe.bin?size=big"), 1500, 5);
        if (c.expected == -1) {
            ASSERT_TRUE(received.has_value());
            EXPECT_GE(*received, 1500);
            // The limit is 71132 bytes. That leaves slack for data read past the 1500 asked for,
            // yet is far below the 4194304 byte body, so a fetch that downloaded everything would
            // fail here.
            EXPECT_LT(*received, 1500 + 65536 + 4096);
        } else {
            EXPECT_EQ(received, c.expected);
        }
        // Must be an ASSERT, because the next line indexes the first request. It also shows that a
        // refused answer is not retried within the same fetch.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], HTTPReferenceFlow::requestBytes(server.url("/probe.bin?size=big"), 1500));
    }
}

TEST(HTTPReferenceFlowFetchTest, TimeLimitGivesWhatCameAfterA2xxHead) {
    const HTTPReferenceFlow flow(overInterface("lo"));
    LocalServer silent([](LocalServer::Connection& c) { c.readRequest(); c.holdOpen(); });
    // Sends only the status line, 28 characters plus the line end, and never the blank line that
    // closes the head. The 30 bytes still count at the time limit because the status is already
    // known to be 2xx. The silent server gives no status, so its fetch has no value.
    LocalServer stalling([](LocalServer::Connection& c) {
        c.readRequest();
        c.write("HTTP/1.1 206 Partial Content\r\n");
        c.holdOpen();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(flow.fetch(silent.url("/f"), 1500, 0.3), std::nullopt);
    EXPECT_EQ(flow.fetch(stalling.url("/f"), 1500, 0.3), std::int64_t(30));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(HTTPReferenceFlowFetchTest, SendsNothingUnlessBoundToTheInterface) {
    LocalServer server(answering(httpResponse("206 Partial Content", "abc")));
    // Each row must end without a value rather than fall back to the system's default route. The
    // connection count is checked after the loop and so covers all the rows.
    const struct {
        const char* name;
        std::optional<std::string> interface;
    } cases[] = {
        {"no Wi-Fi interface", std::nullopt},
        {"interface that does not exist", "veltrane-none0"},
        {"empty name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPReferenceFlow(overInterface(c.interface)).fetch(server.url("/f"), 1500, 2), std::nullopt);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HTTPReferenceFlowFetchTest, VerifiesTheServerOfAnHTTPSURL) {
    TestCertificates certificates;
    LocalServer server(answering(httpResponse("206 Partial Content", "abc")), &certificates);
    // Reaches the same port under the name localhost instead of the host that server.url uses.
    // With the same CA file, this separates a mismatch of the host name from an unknown issuer,
    // which the fetch without a CA file covers.
    const std::string named = "https://localhost:" + std::to_string(server.port()) + "/f";
    // An empty optional compares less than any number, so a failed fetch also fails this check.
    // The body alone is 3 bytes; more than 3 means the head was counted too.
    EXPECT_GT(HTTPReferenceFlow(overInterface("lo", certificates.caFile())).fetch(server.url("/f"), 1500, 5), 3);
    EXPECT_EQ(HTTPReferenceFlow(overInterface("lo")).fetch(server.url("/f"), 1500, 5), std::nullopt);
    EXPECT_EQ(HTTPReferenceFlow(overInterface("lo", certificates.caFile())).fetch(named, 1500, 5), std::nullopt);
    EXPECT_EQ(server.requests().size(), 1u); // only the verified connection carried a request
}

TEST(HTTPReferenceFlowFetchTest, AStopEndsTheFetchAtOnce) {
    LocalServer silent([](LocalServer::Connection& c) { c.readRequest(); c.holdOpen(); });
    std::stop_source stop;
    // Declared after the stop source it uses, so it is joined before that source is destroyed. The
    // stop comes after 0.1 s, far ahead of the 10 s fetch limit, so ending within 2 s can only be
    // due to the stop.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(HTTPReferenceFlow(overInterface("lo")).fetch(silent.url("/f"), 1500, 10, stop.get_token()),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HTTPReferenceFlowFetchTest, WithoutWiFiTheApplicationsFlowSendsNothing) {
    std::error_code error;
    // Linux gives a wireless interface a phy80211 entry here. The error code makes a missing
    // directory yield no entries instead of throwing, and the test then goes on.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error))
        if (std::filesystem::exists(entry.path() / "phy80211"))
            GTEST_SKIP() << "this computer has Wi-Fi (" << entry.path().filename().string() << ")";
    LocalServer server(answering(httpResponse("206 Partial Content", "abc")));
    EXPECT_EQ(HTTPReferenceFlow().fetch(server.url("/f"), 1500, 2), std::nullopt);
    EXPECT_EQ(server.connections(), 0);
}

// A server that answers every request with `response` and notes when each came.
struct TimedServer {
    // The handler runs on the server's side while the test thread reads the times, hence the lock.
    // It is released before the answer is written, so a slow write does not block count().
    explicit TimedServer(std::string response)
        : server([this, response](LocalServer::Connection& c) {
              c.readRequest();
              {
                  std::lock_guard lock(mutex);
                  times.push_back(std::chrono::steady_clock::now());
              }
              c.write(response);
          }) {}
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    // The mutex and the times must stay declared before the server. Members are built in this
    // order and destroyed in reverse, so both exist before the handler can use them and outlast
    // the server.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    LocalServer server;
};

TEST(HTTPReferenceFlowLoopTest, PacesCyclesToTheRate) {
    // The body is shortened by 78 bytes to leave room for the head, as the pace is computed from
    // head and body together.
    TimedServer partial(httpResponse("206 Partial Content", std::string(1500 - 78, 'x')));
    HTTPReferenceFlow flow(overInterface("lo"));
    flow.start(ReferenceFlow{partial.server.url("/f"), 8000});
    ASSERT_TRUE(eventually([&] { return partial.count() >= 2; }));
    flow.stop();
    // Guards the direct access to the times below. The mutex is not recursive, so calling count()
    // while this lock is held would deadlock.
    std::lock_guard lock(partial.mutex);
    // 1500 bytes at 8000 bit/s: 1.5 s from one start to the next.
    EXPECT_GE(partial.times[1] - partial.times[0], 1400ms);
    EXPECT_FALSE(flow.failing());
}

TEST(HTTPReferenceFlowLoopTest, FailingFollowsTheCyclesAndStopClearsIt) {
    TimedServer refusing(httpResponse("416 Range Not Satisfiable", ""));
    HTTPReferenceFlow flow(overInterface("lo"));
    EXPECT_FALSE(flow.failing());
    flow.start(ReferenceFlow{refusing.server.url("/f"), 200000});
    // A 416 answer gives no value and counts as a failed cycle. The flag is polled because the
    // loop runs alongside the test.
    EXPECT_TRUE(eventually([&] { return flow.failing(); }));
    flow.stop();
    EXPECT_FALSE(flow.failing());

    // A stop during a fetch ends it, and the ended fetch does not set the flag again.
    TimedServer silent("");
    HTTPReferenceFlow slow(overInterface("lo", std::nullopt, 0.4));
    slow.start(ReferenceFlow{silent.server.url("/f"), 200000});
    ASSERT_TRUE(eventually([&] { return silent.count() >= 1; }));
    slow.stop();
    // Waits longer than the 0.4 s fetch limit, so a fetch that had outlived the stop would have
    // timed out and set the flag by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(slow.failing());
}

TEST(HTTPReferenceFlowLoopTest, AStartReplacesTheLoopAndReleasingStopsIt) {
    const auto response = httpResponse("206 Partial Content", "abc");
    TimedServer first(response), second(response);
    {
        HTTPReferenceFlow flow(overInterface("lo"));
        flow.start(ReferenceFlow{first.server.url("/f"), 8000});
        ASSERT_TRUE(eventually([&] { return first.count() >= 1; }));
        // Starts again without a stop in between, so the start itself has to end the first loop.
        // The second loop is ended by the flow's destructor at the closing brace.
        flow.start(ReferenceFlow{second.server.url("/f"), 8000});
        ASSERT_TRUE(eventually([&] { return second.count() >= 1; }));
    }
    // Cycles are at least a second apart: any loop still running would have asked again.
    std::this_thread::sleep_for(1300ms);
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(second.count(), 1u);
}

} // namespace
} // namespace veltrane
