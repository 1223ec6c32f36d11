/*
 * Drives the import sheet as a user would, with key presses and mouse clicks, and checks what it
 * shows and what it hands back. The Sheet fixture writes capture bytes to a scratch file, builds a
 * model and a sheet over it and waits until the read is over. Tests then find widgets by object
 * name, act on them, and look at the model's state, the finished folders and the cancel count. The
 * import's work comes from a fake whose flags make it block or fail. The ImportTexts tests need no
 * widget: they fill plain values and compare the exact wording made from them.
 */
#include "ImportCaptureSheet.hpp"
#include "host/IsolatedText.hpp"
#include "ImportTexts.hpp"

#include "ImportFixture.hpp"
#include "InkText.hpp"
#include "LiveWidgets.hpp"
#include "Theme/TableMenus.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace veltrane {
namespace {

using namespace importtest;

// A test may call open() more than once. Each call replaces the parent and the sheet, while
// finished and cancels keep counting across calls, so a second import is expected at finished[1].
class Sheet : public Scratch {
protected:
    // A sheet over a plain parent, shown, with its read done.
    ImportCaptureSheet& open(Bytes bytes, const std::string& name = "c.pcap") {
        // Replacing the parent destroys the previous one together with its child widgets, so
        // pointers to widgets of an earlier sheet must not be used after this line.
        parent = std::make_unique<QWidget>();
        parent->resize(900, 700);
        parent->show();
        auto* model = new ImportCaptureModel(write(name, bytes), *settings, {}, clock, fake.work());
        sheet = new ImportCaptureSheet(
            model, [this](std::filesystem::path folder) { finished.push_back(std::move(folder)); },
            [this] { ++cancels; }, parent.get());
        sheet->show();
        // The wait ends on whatever state follows Reading, a failed read included, so tests of
        // unreadable files can use open() too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(model->state()); }));
        return *sheet;
    }
    QPushButton* importButton() const { return sheet->findChild<QPushButton*>("importButton"); }
    QLineEdit* field() const { return sheet->findChild<QLineEdit*>("addressField"); }
    // isVisibleTo asks whether the widget would show if the sheet did, so the answer does not hang
    // on the window really being on screen.
    bool notAddressShown() const { return sheet->findChild<QWidget*>("notAnAddress")->isVisibleTo(sheet); }
    void type(const QString& text) {
        field()->clear();
        // QLineEdit::clear() emits textChanged but not textEdited, so the model's copy is emptied
        // directly as well. Both start blank before the keys arrive one by one, as real edits.
        sheet->model().setTyped("");
        QTest::keyClicks(field(), text);
    }
    // Presses Import and waits for the import's end.
    void importAndWait() {
        // The count is taken before the click, because finished may hold folders of earlier
        // imports. A success is seen as one more folder, a failure as the return to Choosing. A
        // click that starts nothing also leaves Choosing in place, so callers check the outcome
        // themselves.
        const auto before = finished.size();
        QTest::mouseClick(importButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return finished.size() > before || std::holds_alternative<ImportCaptureModel::Choosing>(sheet->model().state());
        }));
    }

    // Declared before parent, and so destroyed after it: the fake outlives the sheet that runs its
    // work.
    FakeWork fake;
    std::unique_ptr<QWidget> parent;
    ImportCaptureSheet* sheet = nullptr;
    std::vector<std::filesystem::path> finished;
    int cancels = 0;
};

TEST_F(Sheet, ItsLayoutAndHead) {
    auto& s = open(capture(true, true, true), "from-kit.pcapng");
    EXPECT_EQ(s.size(), QSize(660, 520));
    EXPECT_EQ(s.windowModality(), Qt::WindowModal);
    EXPECT_EQ(s.findChild<LineText*>("importFile")->text(), "from-kit.pcapng");
    EXPECT_EQ(s.findChild<QLabel*>("inventorySummary")->text(), "pcapng from \u2068kit\u2069 \u00B7 12 frames \u00B7 11 s \u00B7 1 interface");
    EXPECT_TRUE(s.findChild<QWidget*>("stationsTable"));
    EXPECT_FALSE(s.findChild<QWidget*>("mistLine"));
    EXPECT_TRUE(importButton()->isEnabled());
    EXPECT_TRUE(importButton()->property("prominent").toBool());
}

// With no station there is no selection to fall back on, so blank text counts as a wrong address
// here and Import stays disabled until a full address is typed.
TEST_F(Sheet, NoStationWaitsForATypedAddress) {
    open(capture(false, false));
    EXPECT_TRUE(sheet->findChild<QLabel*>("noStations"));
    EXPECT_FALSE(sheet->findChild<QWidget*>("stationsTable"));
    EXPECT_FALSE(importButton()->isEnabled());
    type("   ");
    EXPECT_TRUE(notAddressShown());
    EXPECT_FALSE(importButton()->isEnabled());
    type("02:00:00:00:00:77");
    EXPECT_FALSE(notAddressShown());
    EXPECT_TRUE(importButton()->isEnabled());
}

// With a station selected, blank text means that selection. Any other text replaces it, and a
// malformed address disables Import instead of falling back to the selection.
TEST_F(Sheet, BlankTextImportsTheSelectionAndATypedAddressWins) {
    open(capture(true, true));
    type("   ");
    EXPECT_FALSE(notAddressShown());
    ASSERT_TRUE(importButton()->isEnabled());
    importAndWait();
    ASSERT_EQ(finished.size(), 1u);
    // The folder name is the minute of the import followed by the station's address with dashes:
    // 40:00:00:00:00:02 gives the ending 40-00-00-00-00-02.
    EXPECT_EQ(finished[0].filename(), "2026-03-05-1407-40-00-00-00-00-02");

    open(capture(true, true), "again.pcap");
    // The last octet has one digit only, which makes the address incomplete.
    type("aa:bb:cc:dd:ee:f");
    EXPECT_TRUE(notAddressShown());
    EXPECT_FALSE(importButton()->isEnabled());
    type("02:00:00:00:00:77");
    importAndWait();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].filename(), "2026-03-05-1407-02-00-00-00-00-77");
}

TEST_F(Sheet, ReturnImportsOnlyWhileEnabledAndEscapeStopsAnImportBeforeItCloses) {
    fake.blockUntilStopped = true;
    open(capture(false, false));
    QTest::keyClick(field(), Qt::Key_Return);
    // Events already queued get their turn first, so an import started by a posted event would be
    // counted in runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.runs, 0);
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(sheet->model().state()));

    type("02:00:00:00:00:77");
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Importing>(sheet->model().state()));
    EXPECT_EQ(sheet->findChild<QStackedWidget*>("importState")->currentWidget()->objectName(), "importingView");
    EXPECT_FALSE(importButton()->isEnabled());

    // During the import Escape stops it, and the sheet stays for another try.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    ASSERT_TRUE(sheet->model().running());
    // Escape only requests the stop. The state changes later, once the work has ended, which is
    // why the next step waits for Choosing.
    EXPECT_TRUE(sheet->model().running()->stop_requested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ImportCaptureModel::Choosing>(sheet->model().state()); }));
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(std::filesystem::exists(recordings / "2026-03-05-1407-02-00-00-00-00-77"));
    EXPECT_EQ(field()->text(), "02:00:00:00:00:77") << "the address stays as typed";
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// The failure comes after the capture step, and the sheet must return to its choosing page with
// the same station selected and Import enabled, ready for another try.
TEST_F(Sheet, AFailedImportShowsInTheBarAndTheChoiceStays) {
    fake.failAfterCapture = true;
    open(capture(true, true));
    importAndWait();
    const auto* failure = sheet->findChild<InkLabel*>("importFailure");
    EXPECT_TRUE(failure->isVisibleTo(sheet));
    EXPECT_EQ(failure->text(), QString::fromStdString(isolated("c.pcap")) + " holds no frame of 40:00:00:00:00:02 and no beacon");
    EXPECT_EQ(failure->inkColor(), QColor(0xD0, 0x3B, 0x3B));
    EXPECT_EQ(sheet->findChild<QStackedWidget*>("importState")->currentWidget()->objectName(), "choosingView");
    EXPECT_EQ(sheet->model().selection(), joiner);
    EXPECT_TRUE(importButton()->isEnabled());
}

TEST_F(Sheet, AFailedReadLeavesOnlyCancel) {
    open(Bytes("plain text"), "x.txt");
    const auto* failed = sheet->findChild<SymbolLabel*>("readFailure");
    EXPECT_TRUE(failed->isVisibleTo(sheet));
    EXPECT_EQ(failed->text(), QString::fromStdString(isolated("x.txt")) + " is not a pcap or pcapng file");
    EXPECT_FALSE(importButton()->isEnabled());
    QTest::mouseClick(sheet->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(Sheet, ARightClickActsOnTheStationUnderIt) {
    RecordingClipboard clipboard;
    Clipboard::install(&clipboard);
    open(capture(true, true, true));
    auto* table = sheet->findChild<StationTable*>("stationsTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2u) << "the joining client and its AP";
    // Of the two rows this is the second and last. The selection is expected to rest on it
    // afterwards, so a menu that acted without moving the choice would be noticed.
    const std::size_t middle = 1;
    testing::expectRowMenusActOnTheirRow(*table, clipboard, {0, middle});
    EXPECT_EQ(sheet->model().selection(), table->rows()[middle].id) << "the choice follows the row";
    Clipboard::install(nullptr);
}

TEST_F(Sheet, TheMistLineFollowsTheSavedSite) {
    configureMist(QStringLiteral("site-1"));
    open(capture(true, true));
    const auto* line = sheet->findChild<QLabel*>("mistLine");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "Mist\u2019s events of this span come along from the site of the last session.");
    // Half a Mist configuration promises nothing.
    settings->setMistAPIURL(QString());
    // A fresh sheet is opened because the settings changed. The line is then absent altogether,
    // not merely hidden, as findChild returns null.
    open(capture(true, true));
    EXPECT_FALSE(sheet->findChild<QLabel*>("mistLine"));
}

// A file's date said as the file gives it, in UTC, even past what a calendar of four digits holds.
TEST(ImportTexts, FileDates) {
    // The cases sit on the edges: fractions of a second are dropped, times before 1970 count
    // backwards, and 253'402'300'799 is the last second of 9999, so one second more leaves just
    // the year. The second before year 1 gives year 0.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "1970-01-01 00:00:00 UTC"},
        {-100'000, "1969-12-30 20:13:20 UTC"},
        {1'700'000'000.75, "2023-11-14 22:13:20 UTC"},
        {253'402'300'799, "9999-12-31 23:59:59 UTC"},
        {253'402'300'800, "the year 10000"},
        {1.7e12, "the year 55840"},
        {-62'135'596'801, "the year 0"},
        {18'446'744'073'709'551'615.0, "the year 584554051223"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(fileDateText(seconds), text) << seconds;
}

// The stretch apart is offered only while it holds less than a quarter of the frames, and the span
// the summary shows leaves it out while it is left out.
TEST(ImportTexts, TheStretchApart) {
    // The two early frames are under a quarter of 100, so leaving them out is offered. The gap of
    // about 1.7 billion seconds is 53.9 years, said as 53. The summary's span is then 60 s, from
    // the large stretch alone, while its frame count stays 100.
    CaptureInventory inventory;
    inventory.frames = 100;
    inventory.first = 10;
    inventory.last = 1'700'000'060;
    inventory.stretches = {{10, 11, 2}, {1'700'000'000, 1'700'000'060, 98}};
    inventory.leaveOutApart = true;
    EXPECT_EQ(apartText(inventory, "UTC"),
              "Leave out the 2 frames of 1970-01-01 00:00:10 to 00:00:11, 53 years before the other 98");
    EXPECT_EQ(inventorySummary(inventory), "pcap \u00B7 100 frames \u00B7 1 min 0 s \u00B7 0 interfaces");
    inventory.stretches = {{1'700'000'000, 1'700'000'060, 70}, {1'700'300'000, 1'700'300'010, 30}};
    EXPECT_EQ(apartText(inventory, "UTC"), std::nullopt) << "30 of 100 is no short stretch";
    // The smaller stretch may also come last. From 1'700'000'060 to 1'700'300'000 are 299'940 s,
    // about 3.5 days, said as 3.
    inventory.stretches = {{1'700'000'000, 1'700'000'060, 80}, {1'700'300'000, 1'700'300'010, 20}};
    EXPECT_EQ(apartText(inventory, "UTC"),
              "Leave out the 20 frames of 2023-11-18 09:33:20 to 09:33:30, 3 days after the other 80");
}

TEST(ImportTexts, SummaryAndStationCells) {
    CaptureInventory inventory;
    inventory.format = CaptureFile::Format::pcapng;
    inventory.tool = "kit";
    inventory.frames = 1204;
    inventory.first = 1000;
    inventory.last = 1187;
    // The summary counts wireless interfaces only: one of these two at first, and both once
    // isWireless is set on the second.
    inventory.interfaces = {CaptureInventory::Interface{0, {}, 127, true, 1204, {}, false},
                            CaptureInventory::Interface{1, {}, 1, false, 0, {}, false}};
    EXPECT_EQ(inventorySummary(inventory), "pcapng from \u2068kit\u2069 \u00B7 1,204 frames \u00B7 3 min 7 s \u00B7 1 interface");
    inventory.tool.reset();
    inventory.format = CaptureFile::Format::pcap;
    // Without a first time the span is counted from zero, so a last time of 42 reads as 42 s.
    inventory.first.reset();
    inventory.last = 42;
    inventory.interfaces[1].isWireless = true;
    EXPECT_EQ(inventorySummary(inventory), "pcap \u00B7 1,204 frames \u00B7 42 s \u00B7 2 interfaces");

    // A value that is not known shows as an en dash. The BSS address stands in for the network's
    // name until an SSID is set, and joins shows as yes, not as its number.
    CaptureInventory::Transmitter station;
    station.address = testkit::mac("02:00:00:00:00:01");
    station.frames = 12345;
    EXPECT_EQ(stationCells(station),
              (std::vector<std::string>{"02:00:00:00:00:01", "12,345", "\u2013", "\u2013", "\u2013"}));
    station.bss = testkit::mac("0a:00:00:00:00:0b");
    station.frequency = 5180;
    station.joins = 2;
    EXPECT_EQ(stationCells(station),
              (std::vector<std::string>{"02:00:00:00:00:01", "12,345", "0A:00:00:00:00:0B", "5 GHz ch 36", "yes"}));
    station.ssid = "lab";
    EXPECT_EQ(stationCells(station)[2], "lab");
}

} // namespace
} // namespace veltrane
