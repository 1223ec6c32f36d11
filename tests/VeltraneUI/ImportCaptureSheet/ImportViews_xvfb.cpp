// The import sheet and the Mist tab as a person sees them, on a real X server: the sheet over a
// plain window while choosing (with a typed address that does not parse and a failed import) and
// after a failed read; the Mist tab live after Stop and for a recording. The screenshots go to
// the build folder.

#include "ImportCaptureSheet.hpp"
#include "MistViews.hpp"

#include "Appearance.hpp"
#include "ImportFixture.hpp"
#include "Theme/Screens.hpp"

#include "mist/MistState.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace veltrane {
namespace {

using namespace importtest;
using namespace veltrane::testing;

class ImportScreens : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        applyAppearance(Appearance::light);
    }
    ImportCaptureSheet* open(Bytes bytes, const std::string& name) {
        parent = std::make_unique<QWidget>();
        parent->resize(900, 700);
        parent->show();
        auto* model = new ImportCaptureModel(write(name, bytes), *settings, {}, clock, fake.work());
        auto* sheet = new ImportCaptureSheet(model, [](std::filesystem::path) {}, [] {}, parent.get());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(model->state()); }));
        QApplication::processEvents();
        return sheet;
    }
    FakeWork fake;
    std::unique_ptr<QWidget> parent;
};

TEST_F(ImportScreens, SheetChoosing) {
    configureMist(QStringLiteral("site-1"));
    fake.failAfterCapture = true;
    auto* sheet = open(capture(true, true, true), "office-roam-2026-03-05-from-a-long-capture-name.pcapng");
    QTest::mouseClick(sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().failure().has_value(); }));
    QTest::keyClicks(sheet->findChild<QLineEdit*>("addressField"), "aa:bb:cc");
    QApplication::processEvents();
    const auto image = grabbed(*sheet);
    EXPECT_EQ(image.size(), QSize(660, 520) * sheet->devicePixelRatio());
    // The failure and "Not a MAC address" are drawn in the fixed red.
    EXPECT_GT(countPixels(image, qRgb(0xD0, 0x3B, 0x3B), 40), 50);
    saveShot(image, "import-sheet-choosing.png");
}

// A device without a clock wrote its first two records in 1970: the sheet names them and leaves
// them out unless the box is cleared, and the span it shows is the real one.
TEST_F(ImportScreens, SheetOverAFileStartingIn1970) {
    PcapWriter pcap;
    pcap.add(10, on(5180, beacon(ap, {ssid("lab")})));
    pcap.add(11, on(5180, beacon(ap, {ssid("lab")})));
    double t = importTime;
    for (int i = 0; i < 30; ++i, t += 1) pcap.add(t, on(5180, beacon(ap, {ssid("lab")})));
    pcap.add(t, on(5180, associationRequest(ap, joiner, {}, {ssid("lab")})));
    for (int i = 0; i < 20; ++i, t += 0.5) pcap.add(t, on(5180, data(Direction::toAP, joiner, ap, llcSnap(0x0800, "x"))));
    auto* sheet = open(pcap.bytes(), "clockless-camera.pcap");
    auto* box = sheet->findChild<QCheckBox*>("leaveOutStretch");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Leave out the 2 frames of 1970-01-01")));
    auto* summary = sheet->findChild<QLabel*>("inventorySummary");
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("39 s"))) << summary->text().toStdString();
    const auto image = grabbed(*sheet);
    saveShot(image, "import-sheet-1970.png");
    box->setChecked(false);
    QApplication::processEvents();
    EXPECT_FALSE(std::get<ImportCaptureModel::Choosing>(sheet->model().state()).inventory.leaveOutApart);
    EXPECT_FALSE(summary->text().contains(QStringLiteral("39 s"))) << summary->text().toStdString();
}

TEST_F(ImportScreens, SheetFailedRead) {
    auto* sheet = open(Bytes("not a capture"), "notes.txt");
    const auto image = grabbed(*sheet);
    EXPECT_GT(countPixels(image, qRgb(0xD0, 0x3B, 0x3B), 40), 20);
    saveShot(image, "import-sheet-failed.png");
}

MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// The Mist tab in a scroll area of 820 × 760, grabbed and saved.
struct Shot {
    QScrollArea area;
    QImage image;
    Shot(QWidget* content, const QString& name) {
        area.setWidgetResizable(true);
        area.setWidget(content);
        area.resize(820, 760);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        QApplication::processEvents();
        image = grabbed(area);
        saveShot(image, name);
        EXPECT_EQ(image.size(), QSize(820, 760) * area.devicePixelRatio());
    }
    // The named child's part of the image.
    QImage of(const char* name) const {
        auto* child = area.widget()->findChild<QWidget*>(name);
        EXPECT_NE(child, nullptr) << name;
        if (!child) return {};
        const qreal scale = area.devicePixelRatio();
        const QRect rect(child->mapTo(&area, QPoint(0, 0)) * scale, child->size() * scale);
        return image.copy(rect);
    }
};

// The pixels of dark text on the light look.
int textPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).lightness() < 110;
    return count;
}

TEST_F(ImportScreens, MistLive) {
    MistState state(MistSite{"site-1", "Head office"}, MistClientSummary{});
    state.error = "Mist not reachable: timed out";
    state.polling = true;
    state.stopped = 1000;
    MistClientUpdate update;
    update.polledAt = 3600 * 14 + 60 * 2 + 10;
    state.setUpdate(update);
    MistClientEvent event(json(R"({"type": "CLIENT_ASSOCIATION", "timestamp": 50400, "text": "Client associated"})"));
    state.events = {event};
    const Shot shot(new MistLink(&state, nullptr), "mist-live.png");
    // The failure in the fixed red, beside its mark, and the event's headline drawn.
    EXPECT_GT(countPixels(shot.of("mistError"), qRgb(0xD0, 0x3B, 0x3B), 40), 50);
    EXPECT_EQ(countPixels(shot.of("eventHeadline0"), qRgb(0xD0, 0x3B, 0x3B), 40), 0);
    EXPECT_GT(textPixels(shot.of("eventHeadline0")), 30);
}

// A live tab hours into the session: the earlier events counted above the newest thirty.
TEST_F(ImportScreens, MistLiveHoursIn) {
    MistState state(MistSite{"site-1", "Head office"}, MistClientSummary{});
    state.polling = true;
    MistClientUpdate update;
    update.polledAt = 50400 + 3600;
    state.setUpdate(update);
    std::vector<MistClientEvent> events;
    for (int i = 0; i < 360; ++i)
        events.emplace_back(json(R"({"type": "CLIENT_DNS_OK", "timestamp": )" + std::to_string(50400 + 10 * i)
                                 + R"(, "text": "DNS answered"})"));
    state.events = std::move(events);
    const Shot shot(new MistLink(&state, nullptr), "mist-live-hours-in.png");
    const auto note = shot.of("earlierEvents");
    int inked = 0;
    for (int y = 0; y < note.height(); ++y)
        for (int x = 0; x < note.width(); ++x) inked += note.pixelColor(x, y).lightness() < 200;
    EXPECT_GT(inked, 30) << "the count of the earlier events is drawn";
    EXPECT_GT(textPixels(shot.of("eventHeadline0")), 30);
}

TEST_F(ImportScreens, MistRecorded) {
    std::vector<MistSample> samples(4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].time = 50400 + 60.0 * double(i);
        samples[i].clientRSSI = -60 + double(i);
        samples[i].clientSNR = 30;
        samples[i].txRetryFraction = 0.05;
        samples[i].rxRetryFraction = 0.02;
    }
    samples[1].events = {json(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 50470, "text": "Client left"})"),
                         json(R"({"type": "CLIENT_AUTHENTICATED", "text": "No time given"})")};
    auto series = MistSeries::of(samples);
    MistWLANSettings first{};
    first.time = 50400;
    first.dtim = 1;
    auto last = first;
    last.time = 50580;
    last.dtim = 3;
    series.wlanReads = std::vector<MistWLANSettings>{first, last};
    const Shot shot(new MistLink(nullptr, &series), "mist-recorded.png");
    // Each poll's time and RSSI drawn in its cell, both events' headlines, no red anywhere.
    for (int poll = 0; poll < 4; ++poll)
        for (int cell = 0; cell < 2; ++cell) {
            const QString name = QStringLiteral("poll%1.%2").arg(poll).arg(cell);
            EXPECT_GT(textPixels(shot.of(name.toUtf8().constData())), 20) << name.toStdString();
        }
    EXPECT_GT(textPixels(shot.of("eventHeadline1")), 20);
    EXPECT_EQ(countPixels(shot.image, qRgb(0xD0, 0x3B, 0x3B), 40), 0);
}

} // namespace
} // namespace veltrane
