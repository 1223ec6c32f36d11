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

TEST_F(ImportScreens, SheetFailedRead) {
    auto* sheet = open(Bytes("not a capture"), "notes.txt");
    const auto image = grabbed(*sheet);
    EXPECT_GT(countPixels(image, qRgb(0xD0, 0x3B, 0x3B), 40), 20);
    saveShot(image, "import-sheet-failed.png");
}

MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

void shoot(QWidget* content, const QString& name) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setWidget(content);
    area.resize(820, 760);
    area.show();
    QApplication::processEvents();
    saveShot(grabbed(area), name);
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
    shoot(new MistLink(&state, nullptr), "mist-live.png");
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
    shoot(new MistLink(nullptr, &series), "mist-recorded.png");
}

} // namespace
} // namespace veltrane
