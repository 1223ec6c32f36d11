// The Timeline pane over a recording of two radios built with the test kit, opened in the real
// session store through the pinned tshark: on capA the client joins AP1 with an 802.1X login and a
// 4-way handshake whose M1 and M3 it acknowledges; capB hears a 2.4 GHz AP and the client's probe.
// Story, Events and Handshakes as a person sees them; the Events tab's screenshot goes to the
// build folder (run under Xvfb by the "display" test of the same program).

#include "TimelinePane.hpp"

#include "Appearance.hpp"
#include "HouseControls.hpp"
#include "PanePage.hpp"
#include "SessionStore.hpp"
#include "Theme/Screens.hpp"
#include "TimelineEvents.hpp"
#include "TimelineJoins.hpp"
#include "TimelineSelection.hpp"
#include "TimelineStory.hpp"
#include "decode/DecodeError.hpp"
#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "host/Reaper.hpp"
#include "kit/TestKit.hpp"
#include "recording/SessionDirectory.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;

// The three addresses must stay apart: ap1 and the client talk on capA, ap3 is heard on capB
// alone. The client's is written out again in the session.json text below, so changing it here
// means changing it there too.
const MACAddress ap1 = tk::mac("02:aa:bb:00:00:01");
const MACAddress ap3 = tk::mac("02:aa:bb:00:00:03");
const MACAddress client = tk::mac("02:cc:dd:ee:00:01");
// The recording's zero in Unix seconds. It equals "started" and the "time" of both tunes in
// session.json, and falls on 2023-11-14 UTC, the day in the folder's name.
constexpr double t0 = 1700000000.0;

// One radio's capture, each frame stamped with its time and the radio's TSF (what pairs an
// acknowledgement with the frame it answers).
class Air {
public:
    explicit Air(std::uint16_t frequency) : frequency_(frequency) {}
    // `at` counts seconds from t0. The TSF is the same moment in whole microseconds, the fraction
    // cut off, so a frame at 1.003 s is stamped about 1003000. Both clocks run from the same
    // value, so capture time and TSF never drift apart.
    void add(double at, const tk::Frame& frame, std::int8_t signal = -50) {
        const auto tsf = static_cast<std::uint64_t>(at * 1e6);
        pcap_.add(t0 + at, tk::packet(tk::Radiotap().tsft(tsf).channel(frequency_).antennaSignal(signal), frame));
    }
    tk::Bytes bytes() { return pcap_.bytes(); }

private:
    std::uint16_t frequency_;
    tk::PcapWriter pcap_;
};

// The channel has to fit the frequency of the Air it is added to: 36 with 5180 MHz, 1 with 2412
// MHz. The RSN element offers 802.1X key management, the same as the association frames do, which
// makes the join a login with EAP.
tk::Elements beaconElements(std::uint8_t channel) {
    return {tk::ssid("lab"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}), tk::dsParameter(channel),
            tk::rsn({.akms = {tk::suite::akm8021x}})};
}

void writeRecording(const fs::path& folder) {
    using tk::Direction;
    Air a(5180);
    // Each side counts its own sequence numbers, as two transmitters do. The beacons take 100 to
    // 109, so the AP's authentication is 110 and its association response 111.
    std::uint16_t apSeq = 100, clientSeq = 1;
    // Ten beacons, the last at 0.9216 s, so the AP is known before the client's first frame at
    // 1.000 s.
    for (int i = 0; i < 10; ++i) a.add(0.1024 * i, tk::beacon(ap1, beaconElements(36)).seq(apSeq++));
    // Algorithm 0 is open system: with 802.1X the real login only follows after the association.
    // Sequence 1 is the client's request, sequence 2 the AP's answer.
    a.add(1.000, tk::authentication({ap1, client, ap1}, {.algorithm = 0, .sequence = 1}).seq(clientSeq++));
    a.add(1.001, tk::authentication({client, ap1, ap1}, {.algorithm = 0, .sequence = 2}).seq(apSeq++));
    a.add(1.002, tk::associationRequest(ap1, client, {}, {tk::ssid("lab"), tk::rsn({.akms = {tk::suite::akm8021x}})})
                     .seq(clientSeq++));
    // The response at 1.003 s is where the "response to M4" time checked at the end begins.
    a.add(1.003, tk::associationResponse(client, ap1, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akm8021x}})}).seq(apSeq++));
    // EAPOL goes at TID 7, each side counting its own sequence numbers there.
    std::uint16_t apKeys = 1, clientKeys = 1;
    // The EAP exchange is cut to identity request, identity response and success, with no method's
    // frames between. The success at 1.090 s starts the "EAP success to M1" time.
    a.add(1.010, tk::eapolFrame(Direction::fromAP, client, ap1, tk::eapolEap(tk::eapIdentityRequest(1))).seq(apKeys++));
    a.add(1.020, tk::eapolFrame(Direction::toAP, client, ap1, tk::eapolEap(tk::eapIdentityResponse(1, "anna@lab")))
                     .seq(clientKeys++));
    a.add(1.090, tk::eapolFrame(Direction::fromAP, client, ap1, tk::eapolEap(tk::eapSuccess(1))).seq(apKeys++));
    // The 4-way handshake; the client acknowledges M1 and M3 at once.
    for (int message = 1; message <= 4; ++message) {
        // M1 to M4 fall at 1.100, 1.104, 1.108 and 1.112 s. The intervals expected under
        // Handshakes come from these numbers, so moving one changes the texts below.
        const double at = 1.100 + 0.004 * (message - 1);
        // Odd messages come from the AP, even ones from the client. This chooses the direction,
        // the sequence counter and whether an acknowledgement follows.
        const bool fromAP = message % 2 == 1;
        // The second argument is 1 for M1 and M2 and 2 for M3 and M4: a reply carries the number
        // of the message it answers, and M3 is a new request.
        const auto key = tk::eapolKey(tk::fourWayMessage(message, message >= 3 ? 2 : 1));
        a.add(at, tk::eapolFrame(fromAP ? Direction::fromAP : Direction::toAP, client, ap1, key).seq(fromAP ? apKeys++ : clientKeys++));
        // An acknowledgement names only its receiver, here the AP, so nothing but its place 50 µs
        // after the key frame ties it to that frame.
        if (fromAP) a.add(at + 0.00005, tk::ack(ap1));
    }
    // Twenty exchanges after the handshake, from 1.3 s to 5.15 s, each answer 50 ms behind the
    // AP's frame. The AP's side numbers them from 0 for TID 0, apart from its TID 7 counter.
    for (int i = 0; i < 20; ++i) {
        const double at = 1.3 + 0.2 * i;
        a.add(at, tk::qosData(Direction::fromAP, client, ap1, {.tid = 0, .ackPolicy = 0}, tk::llcSnap(0x0800, "payload!"))
                      .seq(static_cast<std::uint16_t>(i)));
        a.add(at + 0.05, tk::qosData(Direction::toAP, client, ap1, {.tid = 0, .ackPolicy = 0}, tk::llcSnap(0x0800, "answer!!"))
                             .seq(static_cast<std::uint16_t>(clientSeq++)));
    }
    Air b(2412);
    // Five beacons a second apart, from 0.05 s to 4.05 s, at -45 where capA's frames use the
    // default -50.
    for (int i = 0; i < 5; ++i) b.add(0.05 + i, tk::beacon(ap3, beaconElements(1)).seq(static_cast<std::uint16_t>(200 + i)), -45);
    b.add(2.5, tk::probeRequest(client, {tk::ssid(""), tk::supportedRates({0x82, 0x84, 0x8b, 0x96})}).seq(clientSeq++));
    // The file names carry the radio names that "tunes" in session.json uses; the Events tab later
    // shows the same name in its frame cells.
    tk::writeFile(folder / "capA.pcap", a.bytes());
    tk::writeFile(folder / "capB.pcap", b.bytes());
    // Each tune holds from the start and gives the frequency its Air was built with. "clients"
    // names the address whose story the pane tells.
    tk::writeFile(folder / "session.json", nlohmann::json::parse(R"({"started": 1700000000, "clients": [{"role": "client",
        "address": "02:cc:dd:ee:00:01", "linkAddresses": []}], "clock": {"measurements": []},
        "tunes": [{"time": 1700000000, "radio": "capA", "primaryMHz": 5180, "widthMHz": 20},
                  {"time": 1700000000, "radio": "capB", "primaryMHz": 2412, "widthMHz": 20}],
        "captures": [], "configuration": {}})").dump());
}

template <class T>
T* childOf(const QObject& parent) {
    // Goes through all descendants with dynamic_cast, so T needs no Q_OBJECT of its own, which
    // findChild would ask for. The first match wins; without one the result is null, which the
    // caller has to check.
    for (QWidget* child : parent.findChildren<QWidget*>())
        if (auto* typed = dynamic_cast<T*>(child)) return typed;
    return nullptr;
}

TEST(TimelinePaneEndToEnd, AKitLoginInTheRealStore) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    applyAppearance(Appearance::light);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal. Afterwards it holds the directory that is removed at the end.
    char pattern[] = "/tmp/veltrane-timeline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = fs::path(pattern) / "2023-11-14 login";
    fs::create_directories(folder);
    writeRecording(folder);
    {
        // The block around the store ends its life before the drain and the removal of the folder
        // that follow it.
        SessionStore::Parameters p;
        p.tsharkPath = *tshark;
        SessionStore store(std::move(p));
        store.open(folder);
        // Opening runs on while the event loop turns, so the test waits for the ready state and a
        // snapshot together; the later steps dereference the snapshot.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.state() == SessionStore::State::ready() && store.snapshot(); }, 120000));
        PaneState panes(Pane::timeline);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the layout hands it to the host.
        auto* pane = new TimelinePane(store, panes);
        layout->addWidget(pane);
        host.resize(1200, 700);
        host.show();
        QApplication::processEvents();

        // Story: the "Connected" phase with its lines.
        QStringList titles;
        for (auto* label : pane->findChildren<QLabel*>("phaseTitle")) titles << label->text();
        EXPECT_TRUE(titles.contains("Connected")) << titles.join(", ").toStdString();
        QStringList lines;
        for (auto* label : pane->findChildren<QLabel*>("lineText")) lines << label->text();
        EXPECT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.join("\n").contains("802.1X")) << lines.join("\n").toStdString();

        // Events: the association and the key messages, with their frames in capA.
        QTest::mouseClick(pane->page()->tabBar()->tab(1), Qt::LeftButton);
        QApplication::processEvents();
        // processEvents does not carry out deleteLater calls made at this loop level. Flushing
        // them here keeps widgets already given up from being found among the pane's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* events = pane->events();
        ASSERT_NE(events, nullptr);
        bool association = false;
        int keys = 0;
        for (const auto* entry : events->shown()) {
            const auto frame = TimelineRows::frameCell(*entry);
            // The suffix check also proves the radio: the same title with a frame in capB would
            // not count.
            if (entry->title.str().find("Association response") != std::string::npos && frame.ends_with(" in capA")) association = true;
            if (entry->title.str().find("4-way M") != std::string::npos && frame.ends_with(" in capA")) ++keys;
        }
        EXPECT_TRUE(association);
        EXPECT_EQ(keys, 4);
        QApplication::processEvents();
        // The name depends on the platform plugin, so a run under Xvfb and one without it leave
        // separate pictures.
        testing::saveShot(testing::grabbed(host), qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb"
                                                      ? "timeline-events.png"
                                                      : "timeline-events-kit.png");

        // The M1 entry's frame decoded by tshark in the detail column.
        const TimelineEntry* m1 = nullptr;
        // The loop keeps the last match, but the recording holds a single M1.
        for (const auto* entry : events->shown())
            if (entry->title.str().find("4-way M1") != std::string::npos) m1 = entry;
        ASSERT_NE(m1, nullptr);
        events->table()->setSelection(m1->id);
        QApplication::processEvents();
        auto* selection = events->selectionView();
        auto* decode = selection->findChild<QPushButton*>("decodeFrame");
        ASSERT_NE(decode, nullptr);
        EXPECT_EQ(decode->text(), "Every field of the frame");
        QTest::mouseClick(decode, Qt::LeftButton);
        // Looked up again after the click, because the column may have replaced the button and the
        // old pointer would then dangle.
        decode = selection->findChild<QPushButton*>("decodeFrame");
        ASSERT_NE(decode, nullptr);
        EXPECT_EQ(decode->text(), "Decoding…");
        EXPECT_FALSE(decode->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return selection->frameDetail().text().has_value(); }, 60000));
        QApplication::processEvents();
        const QString decoded = *selection->frameDetail().text();
        // M1 is the 18th frame written to capA: ten beacons, four authentication and association
        // frames and three EAP frames come before it. So the text should begin with "Frame 18:".
        EXPECT_TRUE(decoded.startsWith(QStringLiteral("Frame %1:").arg(m1->frame))) << decoded.left(200).toStdString();
        EXPECT_TRUE(decoded.contains("802.1X Authentication")) << decoded.toStdString();
        auto* shown = selection->findChild<QLabel*>("frameTextLabel");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), decoded);
        testing::saveShot(testing::grabbed(host), qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb"
                                                      ? "timeline-detail.png"
                                                      : "timeline-detail-kit.png");

        // Without a path of the store's and with a tshark that is not there: the lookup's sentence.
        const QByteArray savedTshark = qgetenv("VELTRANE_TSHARK");
        qputenv("VELTRANE_TSHARK", QByteArray::fromStdString((folder / "no-tshark").string()));
        // With the configured path cleared, the lookup falls to the variable just set, which names
        // a file that does not exist.
        store.setTsharkPath(std::nullopt);
        const TimelineEntry* other = nullptr;
        // It has to be another entry than M1: selecting a new id drops the decoded text, and only
        // then does the wait below see the new answer and not the old one.
        for (const auto* entry : events->shown())
            if (entry->radio && entry->id != m1->id) other = entry;
        ASSERT_NE(other, nullptr);
        events->table()->setSelection(other->id);
        QApplication::processEvents();
        decode = selection->findChild<QPushButton*>("decodeFrame");
        ASSERT_NE(decode, nullptr);
        QTest::mouseClick(decode, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selection->frameDetail().text().has_value(); }, 60000));
        // Put back only once the answer has arrived, so the lookup still meets the missing
        // program.
        if (savedTshark.isNull()) qunsetenv("VELTRANE_TSHARK");
        else qputenv("VELTRANE_TSHARK", savedTshark);
        EXPECT_EQ(selection->frameDetail().text(),
                  QStringLiteral("tshark failed: ") + QString::fromUtf8(DecodeError::tsharkNotFound().what()));

        // Handshakes: the join, its acknowledged M1 and M3 and its step rows.
        QTest::mouseClick(pane->page()->tabBar()->tab(2), Qt::LeftButton);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* joins = childOf<TimelineJoins>(*pane->page());
        ASSERT_NE(joins, nullptr);
        ASSERT_EQ(joins->joins().size(), 1u);
        EXPECT_TRUE(joins->rows().front()->header()->text().startsWith("Login")) << joins->rows().front()->header()->text().toStdString();
        // The lines are built straight from the join and the snapshot, so the row need not be
        // opened first.
        const QString opened = TimelineJoins::joinLines(joins->joins().front(), *store.snapshot()).join("\n");
        // One acknowledgement for the one M1 and one for the one M3, from the two ack frames of
        // the handshake loop.
        EXPECT_TRUE(opened.contains("M1 1 of 1, M3 1 of 1")) << opened.toStdString();
        // M4 at 1.112 s less the association response at 1.003 s.
        EXPECT_TRUE(opened.contains("response to M4: 109 ms")) << opened.toStdString();
        // 10 ms in sensor seconds is a hair under 0.01 s, so it is written to a tenth.
        EXPECT_TRUE(opened.contains("EAP success to M1: 10.0 ms")) << opened.toStdString();
        // M4 at 1.112 s less M1 at 1.100 s.
        EXPECT_TRUE(opened.contains("M1 to M4: 12 ms")) << opened.toStdString();
        // The pane goes while the store and the pane state it was given still live; a deleted
        // widget takes itself out of its host, so the host does not delete it again.
        delete pane;
    }
    // The order counts: the store is closed, then the drain, and only then is the directory
    // deleted.
    Reaper::shared().drain();
    fs::remove_all(pattern);
}

} // namespace
} // namespace veltrane
