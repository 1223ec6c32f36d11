// The check through the real HTTP Mist client against a server on 127.0.0.1 over HTTPS with the
// tests' own certificate authority: a "self" answer with privileges gives the check line, a 401
// the refusal.

#include "SettingsFixture.hpp"

#include "mist/HTTPMistClient.hpp"
#include "support/LocalServer.hpp"

#include <QPushButton>

#include <atomic>

namespace veltrane {
namespace {

using settingstest::org;
using settingstest::SettingsWindow;
using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

// The scripted client is swapped for an HTTPMistClient, so a click on the check button runs the
// request, the TLS handshake, the decoding and the line shown. The same window is checked twice,
// and the server's answer changes in between, which also shows that a refusal replaces the line of
// an earlier success.
TEST_F(SettingsWindow, CheckOverHTTPSGivesTheAccessLineAndARefusal) {
    const TestCertificates certificates;
    // Atomic because the handler may read it on another thread than the one that sets it further
    // down.
    std::atomic<bool> refuse{false};
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            const auto head = connection.readRequest();
            // The space after "self" and the line end after the token make both matches exact: a
            // longer path, a query or a longer token gets the 404, and then neither expected line
            // appears.
            if (head.rfind("GET /api/v1/self ", 0) != 0 || head.find("Authorization: Token tok-e2e\r\n") == std::string::npos) {
                connection.write(httpResponse("404 Not Found", "{}"));
                return;
            }
            // Two site privileges name the org under test and one org-wide admin names another
            // org. The last must not count: if it did, the line would speak of admin and not of 2
            // sites.
            connection.write(httpResponse(
                refuse ? "401 Unauthorized" : "200 OK", !refuse
                            ? std::string(R"({"first_name":"Ana","last_name":"Lind","email":"ana@example.org","privileges":[)") +
                                  R"({"scope":"site","role":"helpdesk","org_id":")" + org + R"(","site_id":"s1"},)" +
                                  R"({"scope":"site","role":"read","org_id":")" + org + R"(","site_id":"s2"},)" +
                                  R"({"scope":"org","role":"admin","org_id":"11111111-2222-3333-4444-555555555555"}]})"
                            : std::string(R"({"detail":"Authentication credentials were not provided."})")));
        },
        &certificates);
    settings.setMistAPIURL(QString::fromStdString("https://127.0.0.1:" + std::to_string(server.port())));
    // Must be the org named in the two site privileges, or the check would find no access.
    settings.setMistOrgID(org);
    makeClient = [&]() -> std::shared_ptr<const MistClient> {
        const EnvironmentMistTokenStore tokens(std::map<std::string, std::string>{{"VELTRANE_MIST_TOKEN", "tok-e2e"}});
        return std::make_shared<HTTPMistClient>(
            MistConfiguration{settings.mistAPIURL().toStdString(), settings.mistOrgID().toStdString()}, tokens,
            MistRole::observer, MistTransport{10, certificates.caFile()});
    };
    show();
    auto* check = find<QPushButton>("checkToken");
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view->checking(), 15000);
    // U+2068 and U+2069 isolate the name's writing direction, so a right-to-left name cannot
    // reorder the rest of the line. They are part of the text and have to match.
    EXPECT_EQ(view->mistLine(), QString("\u2068Ana Lind\u2069: 2 sites."));

    refuse = true;
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!view->checking(), 15000);
    EXPECT_EQ(view->mistLine(), QString("Mist refused the token."));
    // One request for each click: neither showing the window nor the 401 may cause another.
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace veltrane
