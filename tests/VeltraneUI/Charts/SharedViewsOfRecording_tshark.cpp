// The charts and the element outline over a recording opened in the real session store with the
// pinned tshark: a capture written with the test kit (a join, 40 s of block acknowledged data both
// ways, five block acks a second each way, at a few MCS indices, with a stretch where the client
// acknowledges half the MPDUs; beacons with a BSS Load element). The delivery series drawn both ways with its readout at a lost sample,
// the MCS bars, and the beacon's elements as tshark gives them, opened with the keys, their bytes
// those of the frame. The screenshots go to the build folder.

#include "DirectionChart.hpp"
#include "DistributionChart.hpp"
#include "ElementOutlineView.hpp"

#include "Appearance.hpp"
#include "HouseControls.hpp"
#include "SessionStore.hpp"
#include "Theme/Screens.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/session/SessionEndToEndCaptures.hpp"
#include "capturefiles/PcapFile.hpp"
#include "host/Reaper.hpp"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace tk = veltrane::testkit;
using sessionendtoend::client;
using sessionendtoend::ipPayload;
using sessionendtoend::requestElements;
using sessionendtoend::t0;
using testing::saveShot;

// The access point's address. The elements test passes the same address as text to
// ElementsDisclosure, so the two must change together.
const MACAddress home = tk::mac("02:aa:bb:00:00:01");

// One radio at 5180 MHz, written as the sensor records it; data frames carry their MCS index.
class Recording {
public:
    // Numbers the frame from a counter kept per sender, starting at 0. Since capture() adds its 90
    // beacons first, they take 0 to 89 and the authentication answer from `home` gets 90.
    void management(double at, MACAddress from, tk::Frame frame) {
        frame.seq(sequences_[from]++);
        add(at, frame, std::nullopt);
    }
    // Leaves the sequence number as the caller set it: burst() needs to know it for the block ack,
    // so these frames bypass `sequences_`.
    void frame(double at, const tk::Frame& frame, std::optional<std::uint8_t> mcs = std::nullopt) { add(at, frame, mcs); }
    // Odd messages come from the access point and even ones from the client, 2 ms apart. The
    // replay counter is 1 for messages 1 and 2, then 2 for 3 and 4. Each side sends two frames,
    // numbered 0 and 1 in its own direction.
    void fourWay(double at) {
        for (int message = 1; message <= 4; ++message) {
            const auto direction = message % 2 == 1 ? tk::Direction::fromAP : tk::Direction::toAP;
            const std::uint64_t counter = 1 + (message >= 3 ? 1 : 0);
            auto key = tk::eapolFrame(direction, client, home, tk::eapolKey(tk::fourWayMessage(message, counter)))
                           .seq(static_cast<std::uint16_t>(message >= 3 ? 1 : 0));
            add(at + 0.002 * (message - 1), key, std::nullopt);
        }
    }
    tk::Bytes bytes() const { return records_.pcap(t0); }

private:
    // Both public ways of adding a frame end here, so each record gets the same channel, signal
    // and FCS setting. The header carries either an MCS index or a plain rate, not both; only
    // frames given an index can count towards the MCS bars.
    void add(double at, const tk::Frame& frame, std::optional<std::uint8_t> mcs) {
        auto radiotap = tk::Radiotap().flags(tk::radiotap_flags::fcs).channel(5180).antennaSignal(-52);
        if (mcs) radiotap.mcs({.index = *mcs});
        else radiotap.rate(12);
        records_.add(at, tk::packet(radiotap, frame, tk::Fcs::good));
    }
    std::map<MACAddress, std::uint16_t> sequences_;
    tk::TimedRecords records_;
};

// The BSS Load element is the one the elements test searches for by name and expands, so it has to
// stay in this list.
tk::Elements beaconElements() {
    return {tk::ssid("veltrane-session"), tk::supportedRates({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c}),
            tk::dsParameter(36), tk::rsn({.akms = {tk::suite::akmPsk}}), tk::bssLoad(3, 51)};
}

// Four MPDUs one way and the block ack that answers them; `bitmap` is its first byte.
void burst(Recording& r, double at, bool downlink, std::uint16_t& sequence, std::uint8_t bitmap, std::uint8_t mcs) {
    const auto direction = downlink ? tk::Direction::fromAP : tk::Direction::toAP;
    // Kept before the loop moves the caller's counter on: the block ack's window must start at the
    // first of the four MPDUs, so that bits 0 to 3 of the bitmap stand for exactly these frames.
    const std::uint16_t start = sequence;
    for (int i = 0; i < 4; ++i)
        r.frame(at + 0.001 * i, tk::qosData(direction, client, home, {.tid = 0, .ackPolicy = 0}, ipPayload()).seq(sequence++), mcs);
    // The block ack travels against the data: for a downlink burst it is addressed to `home` and
    // sent by `client`. It follows 2 ms after the last MPDU, which is at 3 ms.
    r.frame(at + 0.005, tk::blockAck(downlink ? home : client, downlink ? client : home, 0, start, sessionendtoend::bitmap(bitmap)));
}

// Builds the whole recording in memory. Beacons run from 0 to 44.5 s, inside the 45 s that
// session.json declares, and the join is over by 0.116 s, before the first data at 1.02 s. With 20
// MPDUs a second each way for 40 s, the downlink counter ends at 800 and the uplink one at 1800,
// both below the 4096 where 802.11 sequence numbers wrap.
std::string capture() {
    Recording r;
    for (int i = 0; i < 90; ++i) r.management(0.5 * i, home, tk::beacon(home, beaconElements()));
    r.management(0.100, client, tk::authentication({home, client, home}, {.algorithm = 0, .sequence = 1}));
    r.management(0.102, home, tk::authentication({client, home, home}, {.algorithm = 0, .sequence = 2}));
    r.management(0.104, client, tk::associationRequest(home, client, {}, requestElements()));
    r.management(0.106, home, tk::associationResponse(client, home, {.aid = 1}, {tk::rsn({.akms = {tk::suite::akmPsk}})}));
    r.fourWay(0.110);
    std::uint16_t down = 0;
    std::uint16_t up = 1000;
    for (int k = 1; k < 41; ++k) {
        // From 10 to 15 s the client acknowledges two of every four.
        const bool failing = k >= 10 && k < 15;
        // Five block acks each way a second: enough for a share of the second.
        for (int j = 0; j < 5; ++j) {
            // 0x0F acknowledges all four MPDUs; 0x09 is binary 1001, the first and the last only.
            // A failing second therefore has 10 of 20 acknowledged, the 0.5 the chart test looks
            // for. The last downlink burst starts at k + 0.74 and the last uplink one at k + 0.82,
            // so no burst spills into the next second. Downlink uses MCS 7 and then 5, uplink 3:
            // the three categories expected later.
            burst(r, k + 0.02 + 0.18 * j, true, down, failing ? 0x09 : 0x0F, k < 20 ? 7 : 5);
            burst(r, k + 0.1 + 0.18 * j, false, up, 0x0F, 3);
        }
    }
    return r.bytes();
}

// Writes the recording to a temporary folder and opens it in a store for each test, so the tests
// share no state and can run in any order.
class SharedViewsOfRecording : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies may use
    // `tshark` and the snapshot without checking them again.
    void SetUp() override {
        tshark = testing::pinnedTshark();
        if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
        applyAppearance(Appearance::light);
        // A writable array, because mkdtemp replaces the X's in place. `folder` is set only once
        // the directory exists.
        char pattern[] = "/tmp/veltrane-shared-views-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        tk::writeFile(folder / "capA.pcap", capture());
        // Doubled braces are fmt's escape for a literal one. The radio's name, "capA", is also the
        // capture's file name and the Radio::capA of the frame reference below.
        tk::writeFile(folder / "session.json", fmt::format(R"({{"started": {:.6f}, "ended": {:.6f},
  "clients": [{{"role": "client", "address": "02:cc:dd:ee:00:01", "linkAddresses": []}}],
  "clock": {{"measurements": []}}, "tunes": [{{"time": {:.6f}, "radio": "capA", "primaryMHz": 5180, "widthMHz": 20}}],
  "captures": [], "configuration": {{}}}})",
                                                           t0, t0 + 45, t0));
        SessionStore::Parameters p;
        p.tsharkPath = tshark;
        store = std::make_unique<SessionStore>(std::move(p));
        store->open(folder);
        // Ends on any state but loading, so a failed load is reported at once with its text and
        // does not use up the two minutes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->state().kind != SessionStore::State::Kind::loading; }, 120000));
        ASSERT_EQ(store->state(), SessionStore::State::ready()) << store->state().text;
        ASSERT_TRUE(store->snapshot());
    }
    // Runs after a skipped or failed SetUp too, when `store` may be null and `folder` empty; hence
    // the check before deleting. The store goes before the folder it was opened on.
    void TearDown() override {
        store.reset();
        if (!folder.empty()) fs::remove_all(folder);
        Reaper::shared().drain();
    }

    std::optional<std::string> tshark;
    fs::path folder;
    std::unique_ptr<SessionStore> store;
};

// Feeds the store's own series to both charts, with the selection placed on a half-acknowledged
// sample, and compares what they show with what capture() wrote.
TEST_F(SharedViewsOfRecording, ChartsOfTheSnapshotsSeries) {
    const SessionSnapshot& snapshot = *store->snapshot();
    const Series& series = *snapshot.series;
    const auto& delivery = series.blockAckSuccess;
    const auto has = [&](Direction d) {
        return std::any_of(delivery.begin(), delivery.end(), [&](const auto& p) { return p.direction == d && p.value; });
    };
    ASSERT_TRUE(has(Direction::downlink));
    ASSERT_TRUE(has(Direction::uplink));
    // The sample of the lost stretch.
    const auto lost = std::find_if(delivery.begin(), delivery.end(), [](const auto& p) {
        // An exact comparison works because 0.5 has an exact binary form: 10 of 20 gives it
        // without rounding.
        return p.direction == Direction::downlink && p.value && *p.value == 0.5;
    });
    ASSERT_NE(lost, delivery.end());

    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    DirectionPlot::Input in;
    in.points = delivery;
    // At least one second wide, so the time axis cannot collapse to nothing.
    in.domain = {0, std::max(1.0, snapshot.now - snapshot.start)};
    in.ticks = ClockTicks{snapshot.start};
    in.yDomain = PlotSpan{0, 1};
    in.thresholds = {0.9};
    in.words = {{0.9, {"poor", true}}};
    in.format = [](double v) { return fmt::format("{:.0f} %", v * 100); };
    in.empty = "No block-acknowledged data.";
    // The selection is given at construction, so the readout is there without any pointer
    // movement.
    auto* chart = new DirectionChart(in, lost->time);
    layout->addWidget(chart);

    std::vector<std::string> categories;
    auto bars = series.mcs;
    // Sorts a copy by the numeric order, since labels as text would put "10" before "9". The loop
    // then keeps the first of each label, as both directions may have a bar for one index.
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& bar : bars)
        if (std::find(categories.begin(), categories.end(), bar.label) == categories.end()) categories.push_back(bar.label);
    EXPECT_EQ(categories, (std::vector<std::string>{"3", "5", "7"}));
    auto* distribution = new DistributionChart(series.mcs, "MCS", categories, {});
    layout->addWidget(distribution);
    page.resize(720, 360);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_FALSE(chart->emptyNote());
    EXPECT_EQ(chart->plot().nearestTime(*chart->selected()), lost->time);
    const auto readout = chart->plot().readout(lost->time);
    ASSERT_FALSE(readout.rows.empty());
    EXPECT_EQ(readout.rows[0].text, "Downlink: 50 %");
    EXPECT_EQ(readout.clock, ClockTicks{snapshot.start}.label(lost->time));
    ASSERT_TRUE(chart->readoutRect());
    // Every bar needs a category of its label to get a rectangle, which holds because the
    // categories were gathered from this same series.
    for (const auto& bar : series.mcs) EXPECT_TRUE(distribution->barRect(bar)) << bar.id();
    saveShot(testing::grabbed(page), "recording-charts.png");
}

// Loads the outline directly as the reference, then drives the view by mouse and keys and compares
// the two at each step, down to the raw bytes in the file.
TEST_F(SharedViewsOfRecording, TheBeaconsElementsWithTheirBytes) {
    // The first record is a beacon.
    const FrameReference beacon{Radio::capA, 1};
    const auto expected = ElementOutline::load(beacon, folder / "capA.pcap", *tshark);
    const auto record = PcapFile::record(1, folder / "capA.pcap");
    ASSERT_TRUE(record);

    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* section = new ElementsDisclosure(*store, QString("02:aa:bb:00:00:01"), beacon);
    layout->addWidget(section);
    layout->addStretch(1);
    page.resize(640, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(section->disclosure()->header(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isLoading(); }, 60000));
    ASSERT_TRUE(section->outlineView()) << section->message().toStdString();
    ElementOutlineView& view = *section->outlineView();
    EXPECT_EQ(view.outline()->title(), expected->title());
    EXPECT_EQ(view.table()->rows(), expected->rows({}));

    const auto& rows = view.table()->rows();
    const auto load = std::find_if(rows.begin(), rows.end(),
                                   [](const auto& row) { return row.text.find("BSS Load") != std::string::npos; });
    ASSERT_NE(load, rows.end());
    ASSERT_TRUE(load->hasChildren);
    // Copied before the key press: expanding changes the table's rows, so `load` and its row must
    // not be relied on afterwards.
    const std::int64_t loadId = load->id;
    view.table()->setFocus();
    view.table()->setSelection(loadId);
    QTest::keyClick(view.table(), Qt::Key_Right);
    EXPECT_TRUE(view.expanded().contains(loadId));
    EXPECT_EQ(view.table()->rows(), expected->rows({loadId}));

    // Down to the element's first field: its bytes are the frame's at their offset.
    QTest::keyClick(view.table(), Qt::Key_Down);
    const auto index = view.table()->selectedIndex();
    ASSERT_TRUE(index);
    const ElementOutline::Row field = view.table()->rows()[*index];
    EXPECT_EQ(field.depth, 1);
    ASSERT_FALSE(field.bytes.empty());
    ASSERT_TRUE(field.offset);
    const std::string frameBytes = record->bytes;
    // Checked before the cut below, as substr throws when the offset lies past the end and
    // silently shortens a length that runs over it.
    ASSERT_LE(static_cast<std::size_t>(*field.offset) + field.bytes.size(), frameBytes.size());
    EXPECT_EQ(std::string(field.bytes.begin(), field.bytes.end()),
              frameBytes.substr(static_cast<std::size_t>(*field.offset), field.bytes.size()));
    const QStringList shown = view.bytes()->lines();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1].toStdString(), field.hex());
    EXPECT_EQ(shown[2].toStdString(), RowBytes::countText(field));
    // Waits for the chevron to finish turning, so that the screenshot does not catch it halfway.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->disclosure()->chevronAngle() == 90.0; }));
    saveShot(testing::grabbed(page), "recording-elements.png");
}

} // namespace
} // namespace veltrane
