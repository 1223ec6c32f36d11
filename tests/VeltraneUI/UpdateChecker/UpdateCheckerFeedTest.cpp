// The checker on the real release feed, against an HTTPS server of the test's own on 127.0.0.1.

#include "CheckerRig.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;
using updatetest::CheckerRig;

// Runs the checker with HTTPReleaseFeed over TLS through three daily looks: a newer release, a 404
// and a page that is no JSON. The manual clock moves from one look to the next, and each is
// awaited by its log line or the following daily wait. The two failures must each add an error
// line while the known release, its state and the single notification stay as they were.
TEST(UpdateCheckerOnTheFeed, ANewerReleaseThenAMissingDocumentThenNoJSON) {
    const std::vector<std::string> responses{
        httpResponse("200 OK", R"({"version":"v1.5","notes":"Faster decoding","download":"https://example.org/v1.5"})"),
        httpResponse("404 Not Found", "no such file"),
        httpResponse("200 OK", "<html>maintenance</html>"),
    };
    std::atomic<std::size_t> served{0};
    TestCertificates certificates;
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            connection.readRequest();
            // Requests 0, 1 and 2 get their own response; the index stops at 2, so a further one
            // would get the HTML page again rather than read past the end. The counter is atomic
            // because the server may answer on another thread.
            connection.write(responses[std::min(served++, responses.size() - 1)]);
        },
        &certificates);
    // The feed is given the test's own CA file, without which the server's certificate would not
    // verify.
    CheckerRig rig("1.4", std::make_shared<HTTPReleaseFeed>(server.url("/download/latest.json"),
                                                              HTTPReleaseFeed::Transport{5, certificates.caFile()}));
    const UpdateChecker::State available =
        UpdateChecker::Available{{"v1.5", "Faster decoding", "https://example.org/v1.5"}};

    rig.checker->start();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.checker->state(), available);
    ASSERT_EQ(rig.notifier->notified.size(), 1u);
    EXPECT_EQ(rig.settings.notifiedRelease(), QStringLiteral("v1.5"));
    ASSERT_EQ(rig.log.lines(), std::vector<std::string>{"latest release v1.5, this app 1.4"});

    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.log.lines().size() == 2; }, 10000));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    // rfind() with position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(rig.log.lines()[1].rfind("error: no latest release: ", 0), 0u) << rig.log.lines()[1];
    EXPECT_NE(rig.log.lines()[1].find("404"), std::string::npos) << rig.log.lines()[1];
    EXPECT_EQ(rig.checker->state(), available);

    rig.clock->advance(UpdateChecker::dailyWait);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.log.lines().size() == 3; }, 10000));
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    EXPECT_EQ(rig.log.lines()[2].rfind("error: no latest release: ", 0), 0u) << rig.log.lines()[2];
    EXPECT_EQ(rig.checker->state(), available);
    EXPECT_EQ(rig.notifier->notified.size(), 1u);
    // One request for each look: a failure is not retried before the next day.
    EXPECT_EQ(server.requests().size(), 3u);
}

} // namespace
} // namespace veltrane
