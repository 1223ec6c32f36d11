// The start window on a real X server, as the renderer draws it: 41 recordings and a release line,
// in the light and the dark look.
#include "StartView.hpp"

#include "CheckerRig.hpp"
#include "LibraryFixtures.hpp"
#include "LoadsRecordings.hpp"
#include "Screens.hpp"
#include "SnapshotRenderer.hpp"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using namespace veltrane::updatetest;

// Builds the list shown in both looks. The remainders of i differ per field so that sites,
// outcomes, clients and findings mix, and the same list comes out on every call.
std::vector<RecentRecording> fortyOne() {
    std::vector<RecentRecording> list;
    const std::optional<std::string> sites[] = {"Office", "Office", "Home", std::nullopt};
    const Outcome outcomes[] = {Outcome::apSide, Outcome::clientSide, Outcome::rfEnvironment, Outcome::upstream};
    for (int i = 0; i < 41; ++i) {
        // The last byte runs from 10 to 16, always two digits, so seven clients share the 41
        // recordings.
        const std::string client = "a4:83:e7:11:22:" + std::to_string(10 + i % 7);
        // Start times step back six hours per recording, so the list runs from newest to oldest.
        auto recording = RecentRecording::make("/recordings/2025-07-" + std::to_string(15 - i / 4) + "-rec" + std::to_string(i),
                                               testing::session(1'752'580'800.0 - 21600.0 * i, client.c_str()));
        recording.edit([&](RecentRecording::Fields& fields) {
            fields.site = sites[i % 4];
            // Every fifth recording (4, 9, up to 39) keeps no outcome of its own, so eight rows
            // are set up without one.
            if (i % 5 != 4) fields.outcome = outcomes[i % 4];
            if (i % 3 == 0) fields.findings.emplace_back("lowRSSI");
            if (i == 0) fields.label = "Desk by the window";
            fields.ssid = "Studio";
            fields.channel = "5 GHz ch 36, 80 MHz";
        });
        list.push_back(std::move(recording));
    }
    return list;
}

TEST(StartViewOnX, LightAndDarkWithRecordingsAndARelease) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CheckerRig rig;
    rig.feed->script({LatestRelease{"1.5", "Faster decoding of long captures, and a clearer verdict when the AP "
                                           "and the client disagree about the channel width.",
                                    "https://example.org/1.5"}});
    rig.checker->start();
    // The check has to be through before a view is built, since both passes share this one
    // checker.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    QImage light;
    // Light must come first: the dark pass compares against the image that the light pass stored,
    // and against a null image the comparison would prove nothing.
    for (const bool dark : {false, true}) {
        // The renderer takes ownership of the view, so each look needs a new one.
        auto view = std::make_unique<StartView>(rig.settings, StartView::Actions{});
        setRecentRecordings(view.get(), fortyOne());
        setUpdateChecker(view.get(), rig.checker.get());
        const auto png = SnapshotRenderer::render(std::move(view), dark, true, 1280, 900, 0.2);
        ASSERT_TRUE(png.has_value());
        QImage image;
        ASSERT_TRUE(image.loadFromData(*png, "PNG"));
        // Dividing by the pixel ratio gives the logical size, so the check also holds on a scaled
        // screen.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(1280, 900));
        testing::saveShot(image.convertToFormat(QImage::Format_RGB32), dark ? "start-dark.png" : "start-light.png");
        if (dark) {
            EXPECT_NE(image.convertToFormat(QImage::Format_RGB32), light);
        } else {
            light = image.convertToFormat(QImage::Format_RGB32);
        }
    }
}

} // namespace
} // namespace veltrane
