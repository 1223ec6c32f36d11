// The selected entry's column: its frame text following the entry, the frame's buttons with a real
// Wireshark stand-in on PATH, the filter on the clipboard, and decoding without a session.

#include "Appearance.hpp"
#include "host/IsolatedText.hpp"
#include "CaptureOpener.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "FrameDetail.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "StoreFixture.hpp"
#include "Theme/Screens.hpp"
#include "TimelineSelection.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// A decode the test answers when it likes.
struct HeldWork {
    // One reply for each work started, in the order of the loads. In the test below 0 belongs to
    // entry 1, 1 to entry 2, 2 to entry 1 on its second visit and 3 to the object that is
    // destroyed.
    std::vector<FrameDetail::Reply> replies;
    // The work only stores the reply and returns, so the detail stays loading until the test calls
    // it. It keeps a pointer to this struct, which must therefore outlive the loads.
    FrameDetail::Work work() {
        return [this](FrameDetail::Reply reply) { replies.push_back(std::move(reply)); };
    }
};

TEST(FrameDetailTest, FollowsTheEntryAndDropsLateAnswers) {
    FrameDetail detail;
    // The spies count signals, so the test sees needless ones as well as missing ones.
    QSignalSpy texts(&detail, &FrameDetail::textChanged);
    QSignalSpy loadings(&detail, &FrameDetail::loadingChanged);
    QSignalSpy entries(&detail, &FrameDetail::entryChanged);
    HeldWork held;

    detail.select(1);
    EXPECT_EQ(detail.entry(), 1);
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(texts.count(), 0) << "no text before and after";

    // None, loading, text.
    detail.load(held.work());
    // Loading is on as soon as load() returns, before any answer; a button can be disabled by it
    // at once.
    EXPECT_TRUE(detail.loading());
    EXPECT_FALSE(detail.text());
    ASSERT_EQ(held.replies.size(), 1u);
    held.replies[0](QStringLiteral("Frame 7: 120 bytes"), nullptr);
    EXPECT_EQ(detail.text(), QStringLiteral("Frame 7: 120 bytes"));
    EXPECT_FALSE(detail.loading());
    // One signal for going on and one for going off.
    EXPECT_EQ(loadings.count(), 2);

    // The same id again changes nothing: the text stays, nobody is told.
    detail.select(1);
    EXPECT_EQ(detail.text(), QStringLiteral("Frame 7: 120 bytes"));
    EXPECT_EQ(entries.count(), 1);

    // Another entry while loading: its own state, and the old answer is never shown.
    detail.select(2);
    EXPECT_FALSE(detail.text());
    detail.load(held.work());
    EXPECT_TRUE(detail.loading());
    detail.select(3);
    EXPECT_FALSE(detail.loading());
    // The reply of entry 2 arrives while entry 3 is selected and was never loaded: neither the
    // text nor the loading state may move.
    held.replies[1](QStringLiteral("Frame 2"), nullptr);
    EXPECT_FALSE(detail.text()) << "an answer for entry 2 under entry 3";
    EXPECT_FALSE(detail.loading());

    // Back to the first: no text kept for it.
    detail.select(1);
    // The text belongs to the current selection and is not cached by id, so coming back to entry 1
    // means decoding again.
    EXPECT_FALSE(detail.text());
    EXPECT_FALSE(detail.loading());

    // A throwing work reads as tshark's failure until another entry.
    detail.load(held.work());
    // A failure comes as no text and an exception; its what() is put behind "tshark failed: " and
    // becomes the text, so a reader of text() needs no second path for errors.
    held.replies[2](std::nullopt, std::make_exception_ptr(std::runtime_error("tshark was not found")));
    EXPECT_EQ(detail.text(), QStringLiteral("tshark failed: tshark was not found"));
    EXPECT_FALSE(detail.loading());
    detail.select(4);
    EXPECT_FALSE(detail.text());

    // An answer after the object is gone touches nothing.
    auto gone = std::make_unique<FrameDetail>();
    // The reply outlives its FrameDetail here. It must notice that the object is gone, or this
    // last call would write into freed memory.
    gone->select(5);
    gone->load(held.work());
    gone.reset();
    held.replies[3](QStringLiteral("late"), nullptr);
}

// Puts PATH back at the end.
struct PathGuard {
    // Taken when the guard is built, before SetUp and the test's body, and put back by the
    // destructor, so a test that stops at a failed ASSERT restores PATH too.
    QByteArray saved = qgetenv("PATH");
    ~PathGuard() { qputenv("PATH", saved); }
};

class TimelineSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the clipboard is installed before any column exists, and the
        // recording is written before the store opens its folder.
        applyAppearance(Appearance::light);
        Clipboard::install(&clipboard);
        folder.recording(testing::storyMetadata());
        ASSERT_TRUE(fixture.openReady(folder.path));
        ASSERT_TRUE(fixture.store->snapshot());
        bin = folder.path.parent_path() / "bin";
        fs::create_directories(bin);
        // An entry made by hand, not taken from the snapshot. Its radio decides the capture file,
        // capB.pcap, and its frame number 1234 returns in the tooltip, the arguments and the
        // filter.
        entry.id = 41;
        entry.time = fixture.store->snapshot()->start + 3;
        entry.frame = 1234;
        entry.radio = Radio::capB;
        entry.source = TimelineEntry::Source::ap;
        entry.category = TimelineEntry::Category::security;
        entry.title = "Key message 1";
        entry.raw = "EAPOL-Key M1 replay 1";
    }
    // The clipboard is a member that dies with the fixture, so the global pointer to it is cleared
    // first.
    void TearDown() override { Clipboard::install(nullptr); }

    // Assigning the view destroys the one before it with its column, so a reference returned
    // earlier ends with the next call. The width of 300 is what the wrapping check measures
    // against.
    TimelineSelection& show(SessionStore& store, CaptureOpener& opener) {
        view = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(view.get());
        auto* made = new TimelineSelection(store, opener);
        layout->addWidget(made);
        layout->addStretch(1);
        view->resize(300, 600);
        view->show();
        return *made;
    }
    // Null clears the selection. The snapshot is the fixture's even when the column belongs to
    // another store, since a store with no session has none to give. Events are processed so that
    // the rebuilt widgets can be looked up.
    void select(TimelineSelection& selection, const TimelineEntry* shown) {
        selection.setEntry(shown, *fixture.store->snapshot());
        QApplication::processEvents();
    }
    // Searches afresh on each call and gives null when the button is absent; the tests use both
    // results, as the column replaces its buttons.
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(name); }
    // A stand-in that writes its arguments, one a line, where the test reads them.
    fs::path wiresharkScript(const fs::path& record) const {
        // Written to a .part file and then renamed: the test waits for the record to exist, and a
        // rename makes it appear complete. The last line tells whether the child saw
        // VELTRANE_MIST_TOKEN, with "none" when it was not set.
        const auto script = bin / "wireshark";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" \"token=${VELTRANE_MIST_TOKEN-none}\" > '"
                              << record.string() << ".part'\nmv '"
                              << record.string() << ".part' '" << record.string() << "'\n";
        // The stream above was a temporary and is closed by now, so the script is complete.
        // Without the execute bit it could not be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    RecordingClipboard clipboard;
    testing::Folder folder{"2026-12-28 detail"};
    testing::StoreFixture fixture;
    fs::path bin;
    TimelineEntry entry;
    // Declared after the store's fixture, so the column is destroyed before the store it refers
    // to.
    std::unique_ptr<QWidget> view;
    PathGuard path;
};

TEST_F(TimelineSelectionTest, NothingSelectedAndEntriesWithoutARadio) {
    SystemCaptureOpener opener;
    auto& selection = show(*fixture.store, opener);
    auto* none = view->findChild<QLabel*>("noSelection");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "Select an entry to see its fields.");
    ASSERT_NE(view->findChild<QLabel*>("title"), nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("title")->text(), "Selected");
    EXPECT_EQ(view->findChild<QWidget*>("rawText"), nullptr);

    TimelineEntry search = entry;
    // Without a radio there is no capture to point at, so the whole block of frame buttons must be
    // missing. Title, raw text and facts remain.
    search.radio.reset();
    search.raw = {};
    select(selection, &search);
    EXPECT_EQ(view->findChild<QLabel*>("noSelection"), nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("selectionTitle")->text(), "Key message 1");
    ASSERT_NE(view->findChild<QWidget*>("rawText"), nullptr) << "shown even empty";
    EXPECT_TRUE(view->findChildren<QPushButton*>().isEmpty()) << "no radio, no frame block";
    QStringList labels;
    for (auto* label : view->findChild<QWidget*>("selectionFacts")->findChildren<QLabel*>("factLabel"))
        labels << label->text();
    // The exact list fixes the order as well; "Frame" keeps its row even for an entry with no
    // radio.
    EXPECT_EQ(labels, QStringList({"Detail", "From", "Category", "Frame", "Mac time", "Pi time", "Since start"}));
}

TEST_F(TimelineSelectionTest, WiresharkOnPathOpensTheCaptureAtTheFrame) {
    const auto record = bin.parent_path() / "arguments";
    const auto script = wiresharkScript(record);
    // The relative entry comes first and must not keep the lookup from reaching bin. bin stands
    // before /usr/bin so that an installed Wireshark is not picked, and the system folders stay
    // because the script calls mv.
    qputenv("PATH", QByteArray::fromStdString("relative/bin:" + bin.string() + ":/usr/bin:/bin"));
    // Set in this process on purpose: the "token=none" expected below shows that the child was
    // started without it.
    qputenv("VELTRANE_MIST_TOKEN", "not for children");
    ASSERT_EQ(wiresharkApplicationURL(), script);

    SystemCaptureOpener opener;
    auto& selection = show(*fixture.store, opener);
    select(selection, &entry);
    auto* open = button("openInWireshark");
    ASSERT_NE(open, nullptr);
    // Revealing the file and copying the filter take the place of the Wireshark button and are not
    // offered beside it.
    EXPECT_EQ(button("showInFinder"), nullptr);
    EXPECT_EQ(button("copyFilter"), nullptr);
    EXPECT_EQ(open->text(), "Open in Wireshark");
    EXPECT_EQ(open->toolTip(), plainToolTip(QString::fromStdString(isolated("capB.pcap")) + " at frame 1234"));
    ASSERT_NE(button("decodeFrame"), nullptr);
    EXPECT_EQ(button("decodeFrame")->text(), "Every field of the frame");

    // A real child started detached: it records its arguments.
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record); }, 20000));
    std::ifstream in(record);
    std::vector<std::string> arguments;
    // One line for each argument, so the session path, which has a space in it, must come back as
    // a single line.
    for (std::string line; std::getline(in, line);) arguments.push_back(line);
    qunsetenv("VELTRANE_MIST_TOKEN");
    // -r names the file to read and -g the frame to go to.
    const std::vector<std::string> expected{"-r", (folder.path / "capB.pcap").string(), "-g", "1234", "token=none"};
    EXPECT_EQ(arguments, expected);
    EXPECT_FALSE(selection.openFailure());

    // Gone by the time of the click: the failure in red under the buttons.
    fs::remove(script);
    QTest::mouseClick(button("openInWireshark"), Qt::LeftButton);
    auto* failure = view->findChild<InkLabel*>("openFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text(), "Wireshark did not open: no program named wireshark was found on PATH");
    EXPECT_EQ(failure->inkColor(), resolve(Palette::fixedRed, failure));
    QApplication::processEvents();
    EXPECT_EQ(view->width(), 300) << "the buttons wrap inside the column";
    testing::saveShot(testing::grabbed(*view), "timeline-detail-failure.png");

    // The selection cleared and the same entry again: the failure is gone.
    select(selection, nullptr);
    select(selection, &entry);
    EXPECT_EQ(view->findChild<QWidget*>("openFailure"), nullptr);
}

TEST_F(TimelineSelectionTest, WithoutWiresharkTheFileAndTheFilter) {
    // PATH is only bin, where this test puts no script, so Wireshark is not found even on a
    // machine that has it.
    qputenv("PATH", QByteArray::fromStdString(bin.string()));
    SystemCaptureOpener opener;
    auto& selection = show(*fixture.store, opener);
    select(selection, &entry);
    EXPECT_EQ(button("openInWireshark"), nullptr);
    ASSERT_NE(button("showInFinder"), nullptr);
    ASSERT_NE(button("copyFilter"), nullptr);
    EXPECT_EQ(button("copyFilter")->toolTip(), plainToolTip("frame.number == 1234"));
    // Starting with one copy, a size of 2 shows that the click added exactly one.
    clipboard.copies = {"earlier"};
    QTest::mouseClick(button("copyFilter"), Qt::LeftButton);
    EXPECT_EQ(clipboard.copies.size(), 2);
    EXPECT_EQ(clipboard.copies.back(), "frame.number == 1234");

    // The reveal goes to the port with the capture file.
    RecordingCaptureOpener recording;
    auto& other = show(*fixture.store, recording);
    select(other, &entry);
    QTest::mouseClick(button("showInFinder"), Qt::LeftButton);
    ASSERT_EQ(recording.reveals.size(), 1u);
    EXPECT_EQ(recording.reveals[0], folder.path / "capB.pcap");
}

TEST_F(TimelineSelectionTest, WithoutASessionNoFileButtonsAndDecodingFails) {
    testing::StoreFixture empty;
    RecordingCaptureOpener opener;
    // A program is given, so the missing Wireshark button comes from the missing session and not
    // from a missing Wireshark.
    opener.program = "/usr/bin/wireshark";
    auto& selection = show(*empty.store, opener);
    select(selection, &entry);
    EXPECT_EQ(button("openInWireshark"), nullptr);
    EXPECT_EQ(button("showInFinder"), nullptr);
    EXPECT_EQ(button("copyFilter"), nullptr);
    auto* decode = button("decodeFrame");
    ASSERT_NE(decode, nullptr);
    QTest::mouseClick(decode, Qt::LeftButton);
    // Until the store answers on its thread: disabled and saying so.
    ASSERT_NE(button("decodeFrame"), nullptr);
    EXPECT_EQ(button("decodeFrame")->text(), "Decoding…");
    EXPECT_FALSE(button("decodeFrame")->isEnabled());
    // The detail has its text first and the label follows with the events processed next, so the
    // widgets are checked only after both.
    ASSERT_TRUE(empty.releaseUntil([&] { return selection.frameDetail().text().has_value(); }));
    QApplication::processEvents();
    EXPECT_EQ(button("decodeFrame"), nullptr) << "the text takes the button's place";
    auto* text = view->findChild<QLabel*>("frameTextLabel");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "tshark failed: no session is open");
    // The scroll area has its full height even for this one short line.
    EXPECT_EQ(view->findChild<QWidget*>("frameScroll")->height(), 260);

    // The next snapshot's equal entry leaves the column as it is (the reader's place in the text).
    text->setProperty("seen", true);
    // A copy at another address with equal fields, as a later snapshot would hold, so the column
    // must compare values and not pointers.
    TimelineEntry again = entry;
    select(selection, &again);
    ASSERT_NE(view->findChild<QLabel*>("frameTextLabel"), nullptr);
    EXPECT_TRUE(view->findChild<QLabel*>("frameTextLabel")->property("seen").toBool());

    // Another entry: the button again.
    TimelineEntry next = entry;
    // Only the id differs, and that alone must drop the text and offer the decode again.
    next.id = 42;
    select(selection, &next);
    ASSERT_NE(button("decodeFrame"), nullptr);
    EXPECT_EQ(button("decodeFrame")->text(), "Every field of the frame");
}

} // namespace
} // namespace veltrane
