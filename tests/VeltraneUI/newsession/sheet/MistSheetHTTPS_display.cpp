// The sheet in Mist mode over real HTTPS: the HTTP Mist client, trusting the test CA, against a
// server on 127.0.0.1 that answers by request path. Typing a host name lists the client, choosing
// it shows its details, and Start waits on the statistics until they come.

#include "ClientSearchRow.hpp"
#include "EntryRows.hpp"
#include "NewSessionSheet.hpp"
#include "SheetFixture.hpp"
#include "SheetParts.hpp"

#include "HouseControls.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistRateBudget.hpp"
#include "../MistRequestHead.hpp"
#include "support/LocalServer.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;
using mistheadtest::pathOf;

// Drives one sheet from a typed host name to an enabled Start button, with the model's work held
// back and let go by hand. A request goes from the model through the client that makeMist returns
// to the local server, which looks its path up in a fixed map. settle() releases held jobs and
// runs the event loop, and fireSearchWaits() ends the pause that follows typing, so the states in
// between can be checked. The sheet lives in an inner block and is gone before the model is let go
// and the port emptied.
constexpr const char* org = "6f4bf402-45f9-11e6-a5a6-0242ac110002";

TEST(MistSheetOverHTTPS, SearchChooseAndTheWaitForTheStatistics) {
    QApplication::setStyle(new HouseStyle);
    const TestCertificates certificates;
    // The answers depend on one another: s1 is also the site remembered in the settings, the
    // client's ap_mac is the device's mac, and its bssid is the mac of that device's band_5 radio.
    // Change one and the others must follow.
    const std::map<std::string, std::string> answers{
        {std::string("/api/v1/orgs/") + org + "/sites", R"([{"id":"s1","name":"HQ"}])"},
        {"/api/v1/sites/s1/stats/devices", R"([{"mac":"02aa00000001","name":"Own","radio_stat":{"band_5":{"channel":36,"bandwidth":80,"mac":"02aa00000012"}}}])"},
        {"/api/v1/sites/s1/stats/clients", "[]"},
        {"/api/v1/sites/s1/clients/search", R"({"results":[{"mac":"02cc00000001","hostname":"anas-laptop","timestamp":1700000100}],"total":1})"},
        {"/api/v1/sites/s1/stats/clients/02cc00000001",
         R"({"mac":"02cc00000001","ap_mac":"02aa00000001","band":"5","channel":36,"bssid":"02aa00000012","ssid":"corp"})"},
    };
    LocalServer server(
        [&](LocalServer::Connection& connection) {
            // A path outside the map gets a 404 at once, so an unexpected request fails instead of
            // waiting for an answer. The handler refers to the map, which is declared before the
            // server and therefore outlives it.
            const auto found = answers.find(pathOf(connection.readRequest()));
            connection.write(found != answers.end() ? httpResponse("200 OK", found->second) : httpResponse("404 Not Found", "{}"));
        },
        &certificates);
    // Set 300 s after the timestamp of the search hit, 1700000400 against 1700000100, so the hit
    // has the same age in each run.
    auto clock = std::make_shared<ManualClock>(1'700'000'400);
    // Built after the server, whose port goes into the address. The organisation must be the one
    // in the answers' paths, or the site list is answered with 404.
    const auto mist = std::make_shared<HTTPMistClient>(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), org},
                                                       MistToken{"tok"}, MistTransport{30, certificates.caFile()},
                                                       std::make_shared<MistRateBudget>(2500, 4000, clock));
    // The API address stored here is not where this test's requests go, since makeMist hands out
    // the client built above whatever the settings say.
    AppSettings settings(std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                             {"mistAPIURL", QString("https://api.mist.com")}, {"mistOrgID", QString(org)},
                             {"findInMist", true}, {"mistSiteID", QString("s1")}, {"recordingFolder", QString("/nonexistent/rec")}}),
                         ArgumentDomain());
    auto link = std::make_shared<sheettest::QuietLink>();
    NewSessionModel::Operations operations;
    operations.makeMist = [&] { return mist; };
    operations.sensor = [&] { return NewSessionSensor{link, "pi", false}; };
    // From here on the operations give fixed answers in place of the machine's own state, so the
    // outcome does not depend on where the test runs. The free space is the same for any path,
    // even the folder that does not exist.
    operations.localNetworkDenied = [] { return std::optional<bool>(false); };
    operations.awdlRunning = [] { return false; };
    operations.macRadios = [] { return std::optional<MacWiFi>(); };
    operations.freeSpace = [](const std::filesystem::path&) { return std::optional<std::int64_t>(50'000'000'000); };
    operations.tsharkCheck = [](std::optional<std::string>) {
        TsharkCheck check;
        check.path = "/opt/tshark";
        check.versionLine = "TShark (Wireshark) 4.6.9";
        return check;
    };
    auto port = std::make_shared<HeldStorePort>();
    auto model = NewSessionModel::make(settings, operations, clock, port);
    // One round is not enough, because a finished job can lead to another through the event loop.
    // The fixed count of 20 also ends the loop when work keeps arriving.
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            port->releaseAll();
            QTest::qWait(0);
            QCoreApplication::processEvents();
        }
    };
    // The search's waits, the only pauses of 400 ms.
    const auto fireSearchWaits = [&] {
        for (auto it = port->pauses.begin(); it != port->pauses.end();) {
            // An exact comparison works while the model asks for the literal 0.4. With another
            // value no wait would be fired here, and the search would not go out.
            if (it->seconds != 0.4) {
                ++it;
                continue;
            }
            // Moved out first because erase() destroys the entry. The entry is gone before the
            // callback runs, so the same wait is not fired twice.
            auto done = std::move(it->done);
            it = port->pauses.erase(it);
            done();
        }
    };

    {
        NewSessionSheet sheet(model, std::nullopt, [](SessionStart) {}, [] {});
        sheet.show();
        // Active and not just exposed, since the focus checked below needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        settle();
        ASSERT_TRUE(model->useMist());
        ASSERT_TRUE(model->site()) << "the remembered site";
        ASSERT_TRUE(sheet.searchField());
        ASSERT_TRUE(sheet.searchField()->isEnabled());
        EXPECT_EQ(sheet.focusField(), NewSessionSheet::Field::search);

        // Typing starts a wait, not a request. The wait has to be fired first, and settle() then
        // lets the request and its answer through.
        QTest::keyClicks(sheet.searchField(), "anas");
        fireSearchWaits();
        settle();
        auto* row = sheet.clientRow();
        ASSERT_TRUE(row->resultsBlock()->isVisible());
        auto* result = row->resultList()->widget()->findChild<NewSessionResultLabel*>("result.0");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->name(), "anas-laptop");

        // Chosen: Start waits on the statistics, which come with the next released job.
        NewSessionModel::SensorLine ready;
        ready.ok = true;
        ready.text = "ready, both radios";
        // With the sensor ready, the client's statistics are what is left to hold Start back, as
        // the status text below confirms.
        model->setSensorLine(ready);
        QTest::mouseClick(result, Qt::LeftButton);
        auto* status = sheet.footer()->status();
        // Checked before settle(), while the request for the statistics is still held by the port.
        EXPECT_EQ(status->text(), "Reading the client from Mist.");
        EXPECT_FALSE(sheet.footer()->start()->isEnabled());
        settle();
        // Set again so that the check on Start does not depend on what the released work did to
        // the sensor line.
        model->setSensorLine(ready);
        ASSERT_TRUE(model->selectedStats());
        EXPECT_TRUE(row->details()->isVisible());
        auto* bssid = sheet.findChild<QLabel*>("clientDetails.value.BSSID");
        ASSERT_TRUE(bssid);
        // The statistics give 02aa00000012, shown here as colon-separated pairs.
        EXPECT_EQ(bssid->text(), "02:aa:00:00:00:12");
        EXPECT_FALSE(row->resultsBlock()->isVisible());
        EXPECT_TRUE(sheet.footer()->start()->isEnabled()) << status->text().toStdString();
        sheet.hide();
    }
    // The test's hold on the model goes first, then the work and callbacks the port still keeps,
    // then the events already posted. The operations refer to locals of this test, so none of this
    // may be left to run after it.
    model.reset();
    port->drop();
    port->pauses.clear();
    QCoreApplication::processEvents();
    QApplication::setStyle(nullptr);
}

} // namespace
} // namespace veltrane
