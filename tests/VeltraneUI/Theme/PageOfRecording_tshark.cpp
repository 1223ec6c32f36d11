// A recorded session folder (the replay's end-to-end story) opened by the replay engine with the
// pinned tshark, and its verdict and client shown by the page blocks: the path diagram lit by the
// report's outcome, the client's address copyable from a fact grid; the texts the same under a
// German locale.

#include "Clipboard.hpp"
#include "Environment.hpp"
#include "MiniPath.hpp"
#include "PageLayout.hpp"
#include "PanePage.hpp"
#include "SharedViews.hpp"
#include "Theme.hpp"

#include "snapshot/build/ReplayEngine.hpp"

#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "VeltraneKit/hints/engine/RefusedJoinRecording.hpp"
#include "VeltraneKit/session/replay/RecordedSession.hpp"
#include "host/Reaper.hpp"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include <stdlib.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// What one showing of the page gave, kept as values so that it can be compared after the page and
// its menu are gone.
struct Shown {
    std::string pathLabel;
    Ink apInk;
    QString copied;
};

// Builds a page for the snapshot, triggers the copy entry of the client's address and returns the
// results. Failures are reported without leaving the function, so the pointers are tested again
// before use and the clipboard is always uninstalled at the end.
static Shown show(const SessionSnapshot& snapshot) {
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    const auto client = snapshot.client();
    EXPECT_TRUE(client);
    const QString address = client ? QString::fromStdString(client->address.description()) : QString();
    auto* grid = new FactGrid({{"Client", address}}, 80);
    PanePage page({QStringLiteral("Client"), std::nullopt, {}, 0, {}, true, {PathZone::ap}}, nullptr, grid);
    // The outcome is set on the page and reaches the path diagram inside it, so it must be set
    // before the ink is read.
    Environment::setVerdictOutcome(&page, snapshot.report->outcome);
    page.resize(900, 400);
    page.show();
    auto* path = page.findChild<MiniPath*>();
    EXPECT_NE(path, nullptr);
    auto* value = grid->findChild<FactValue*>();
    EXPECT_NE(value, nullptr);
    Shown shown{path ? path->accessibleName().toStdString() : "", path ? path->textInk(PathZone::ap) : Ink(), {}};
    if (value) {
        // The menu is made without a parent, so the pointer here has to delete it.
        std::unique_ptr<QMenu> menu(value->makeMenu(nullptr));
        EXPECT_NE(menu, nullptr) << "the client's address offers its copy";
        if (menu) {
            EXPECT_EQ(menu->actions().at(0)->text(), "Copy Address");
            menu->actions().at(0)->trigger();
        }
    }
    // value(0) gives an empty string if nothing was copied, where indexing would go out of bounds.
    shown.copied = clipboard.copies.value(0);
    Clipboard::install(nullptr);
    return shown;
}

TEST(PageOfRecording, VerdictLightsThePathAndTheClientCopies) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/veltrane-page-recording-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    recordedsession::writeFolder(folder);
    {
        // The engine lives in this inner block so that it is destroyed before its folder is
        // removed.
        auto [engine, first] = ReplayEngine::open(folder, *tshark, true, HintConfiguration::defaults());
        const Outcome outcome = first.report->outcome;
        const Shown shown = show(first);
        EXPECT_EQ(shown.pathLabel, "Shows AP side");
        // This recording's outcome is not assumed. If it blames the AP, the tile has the banner's
        // ink for that outcome; otherwise the page's own zone stays in the primary ink.
        const Ink expected = litZone(outcome) == PathZone::ap ? Ink(BannerColors::forOutcome(outcome).ink) : Ink::primary();
        EXPECT_EQ(shown.apInk, expected) << "outcome " << int(outcome);
        EXPECT_EQ(shown.copied.toStdString(), recordedsession::client.description());

        const char* before = std::setlocale(LC_ALL, nullptr);
        // The returned pointer refers to storage that a later setlocale call may overwrite, so the
        // name is copied before the locale changes.
        const std::string saved = before ? before : "C";
        // setlocale returns null when the locale is not installed, and the comparison is then left
        // out.
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const Shown german = show(first);
            EXPECT_EQ(german.pathLabel, shown.pathLabel);
            EXPECT_EQ(german.copied, shown.copied);
            // The locale belongs to the whole process, so later tests would otherwise run in
            // German.
            std::setlocale(LC_ALL, saved.c_str());
        }
    }
    fs::remove_all(folder);
    Reaper::shared().drain();
}

// Complements the test above with a recording whose outcome is known, so the expected ink can be
// named outright.
TEST(PageOfRecording, AnAPAtFaultLightsTheAPTileInItsInk) {
    const auto tshark = testing::pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    char pattern[] = "/tmp/veltrane-page-refused-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const testing::RefusedJoinRecording story{"veltrane-page"};
    testkit::writeFile(folder / "capA.pcap", story.capture());
    testkit::writeFile(folder / "session.json", story.sessionJSON());
    {
        auto [engine, first] = ReplayEngine::open(folder, *tshark, true, HintConfiguration::defaults());
        // Checked first because the blue ink below is only right for this outcome.
        ASSERT_EQ(first.report->outcome, Outcome::apSide) << "an AP refusing every join";
        const Shown shown = show(first);
        EXPECT_EQ(shown.apInk, Ink(BannerColors::blue.ink));
        EXPECT_EQ(shown.copied.toStdString(), testing::RefusedJoinRecording::client().description());
    }
    fs::remove_all(folder);
    Reaper::shared().drain();
}

} // namespace
} // namespace veltrane
