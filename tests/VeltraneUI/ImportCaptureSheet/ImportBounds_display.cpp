// The import sheet with captures as they come: a FIFO picked as the capture, a read and an import
// held in each of their phases and cancelled there, the busy line's progress, names that are long
// or hold a line break, and a hundred thousand stations with the default one far down. The
// screenshots go to the build folder.

#include "ImportCaptureSheet.hpp"
#include "host/IsolatedText.hpp"
#include "ImportTexts.hpp"

#include "ImportFixture.hpp"
#include "InkText.hpp"
#include "LiveWidgets.hpp"
#include "Theme/Screens.hpp"
#include "VeltraneUI/support/ReadingOrder.hpp"

#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "kit/NoFrames.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sys/stat.h>

namespace veltrane {
namespace {

using testkit::NoFrames;

using namespace importtest;
using namespace veltrane::testing;
namespace fs = std::filesystem;

// Where a worker holds until it is stopped, as a slow disk or a long decode would, and says so.
struct Hold {
    // Guards both flags, which the worker sets and the test's thread reads. The flags stay set
    // once they are true, so a test that starts waiting late still sees them.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;

    // Called on the worker's thread. The lock is let go before the long wait, or reached() could
    // not look at the flag while the worker is held here.
    void here(std::stop_token stop) {
        {
            std::lock_guard lock(mutex);
            held = true;
        }
        changed.notify_all();
        waitUntilStopped(stop);
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Real-time guards: a worker that never comes, or never lets go, fails the test in seconds.
    bool reached() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; });
    }
    // True once the worker has seen its stop and come out of the wait, which is more than the stop
    // having been asked for.
    bool letGo() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    }
};

// tshark that never answers: its frames come when the consumer stops waiting, which is never.
class SilentDecoder final : public FrameDecoder {
public:
    explicit SilentDecoder(Hold& hold) : hold_(hold) {}
    // Marks the hold as reached by itself, since no progress callback is wrapped for this phase.
    // It does not set released, so a test must not call letGo() after using this decoder. The
    // input is cancelled first, as nothing here will read it.
    Channel<veltrane::Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        pcap.cancel();
        {
            std::lock_guard lock(hold_.mutex);
            hold_.held = true;
        }
        hold_.changed.notify_all();
        return Channel<veltrane::Frame>();
    }

private:
    // Belongs to the test, which has to keep it alive until the decoder is done.
    Hold& hold_;
};

// The progress a phase reports, held at its first word.
ImportProgress heldAt(ImportPhase phase, Hold& hold, std::stop_token stop, ImportProgress inner) {
    // The flag sits behind a shared pointer because the callback may be copied and an atomic
    // cannot be; all copies then share the one first time.
    auto first = std::make_shared<std::atomic<bool>>(true);
    return [phase, &hold, stop, inner = std::move(inner), first](ImportPhase now, std::int64_t done, std::int64_t total) {
        // The report goes on before the hold, so the sheet can already show the phase while the
        // worker stands still in it. The busy line test depends on this order.
        if (inner) inner(now, done, total);
        // The phase is compared first, so reports of other phases do not use up the flag. Later
        // reports of the same phase pass without holding.
        if (now == phase && first->exchange(false)) hold.here(stop);
    };
}

// The work with the real read of the file, held as it begins counting the stations.
ImportCaptureModel::Work readHeldAtInventory(ImportCaptureModel::Work work, Hold& hold) {
    work.read = [&hold](const fs::path& url, const WalkControl& control) {
        // The same stop token goes to the walk and to the hold, so stopping the read frees the
        // worker and then ends the walk as well.
        const WalkControl held(control.stop, heldAt(ImportPhase::inventory, hold, control.stop, control.progress));
        return ImportCaptureModel::Work::standard().read(url, held);
    };
    return work;
}

class Bounds : public Scratch {
protected:
    // Builds a sheet over a fresh model and, unless told otherwise, waits until its read has ended
    // in a choice or a failure. Pass false when the read is held, as that wait could not succeed.
    // The sheet belongs to the parent widget, so a second call destroys an earlier sheet that is
    // still there. Each test that deletes the sheet itself does so before opening the next one.
    ImportCaptureSheet& open(const fs::path& path, ImportCaptureModel::Work work, bool waitForRead = true) {
        parent = std::make_unique<QWidget>();
        parent->resize(900, 700);
        parent->show();
        auto* model = new ImportCaptureModel(path, *settings, {}, clock, std::move(work));
        sheet = new ImportCaptureSheet(
            model, [this](fs::path folder) { finished.push_back(std::move(folder)); }, [this] { ++cancels; },
            parent.get());
        sheet->show();
        if (waitForRead) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(model->state()); }));
        }
        QApplication::processEvents();
        return *sheet;
    }
    // Object name of the page now in front. It is empty for the page of a failed read, which one
    // test below relies on.
    QString page() const { return sheet->findChild<QStackedWidget*>("importState")->currentWidget()->objectName(); }
    // Goes through a real mouse click, so a disabled or covered button does not act as it would if
    // its slot were called directly.
    void click(const char* button) { QTest::mouseClick(sheet->findChild<QPushButton*>(button), Qt::LeftButton); }
    // Waits for a reaper that takes every thread back, under a guard.
    static bool drained() {
        auto drain = std::async(std::launch::async, [] { Reaper::shared().drain(); });
        return drain.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }

    FakeWork fake;
    std::unique_ptr<QWidget> parent;
    // Owned by the parent. Tests that delete it early to end the model's work set it to null
    // before going on.
    ImportCaptureSheet* sheet = nullptr;
    std::vector<fs::path> finished;
    // Counts how often the sheet asked to be closed. The sheet does not delete itself, so the test
    // plays the window's part.
    int cancels = 0;
};

// A capture big enough that each walk looks at its stop more than once.
Bytes large(int frames = 150'000) {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    const Bytes beaconBytes = radiotap + beacon(ap, {ssid("lab")}).bytes();
    const Bytes dataBytes = radiotap + data(Direction::toAP, joiner, ap, llcSnap(0x0800, Bytes(8, 'd'))).bytes();
    const Bytes joinBytes = radiotap + associationRequest(ap, joiner, {}, {ssid("lab")}).bytes();
    PcapWriter pcap;
    // The second frame is the single join, which makes the joiner the default choice. Each tenth
    // frame from the first is a beacon, 15,000 in all, and the other 134,999 are data from the
    // joiner. With a look at the stop each 65,536 frames, 150,000 frames give two looks, at 65,536
    // and 131,072.
    for (int i = 0; i < frames; ++i) pcap.add(100 + i * 0.001, i == 1 ? joinBytes : i % 10 == 0 ? beaconBytes : dataBytes);
    return pcap.bytes();
}

TEST_F(Bounds, AFifoIsRefusedAtOnceAndNoThreadIsLeft) {
    const auto fifo = folder / "live.pcap";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and here
    // nobody does. The refusal has to come before such an open, or the read's thread would hang;
    // the drain at the end checks that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto& s = open(fifo, fake.work());
    ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Failed>(s.model().state()));
    EXPECT_EQ(s.findChild<SymbolLabel*>("readFailure")->text().toStdString(),
              isolated(fifo.string()) + " could not be read: it is a FIFO, not a file");
    EXPECT_EQ(page(), QString());
    EXPECT_TRUE(drained()) << "the read's thread is left waiting";
}

// A right-to-left override in the name ends with the name: the words after it are ours and read
// left to right.
TEST_F(Bounds, AnOverrideInTheNameLeavesTheFailureLineReadingOnward) {
    // U+202E turns the text after it right to left until something closes it. The isolate marks
    // U+2068 and U+2069 put around the name do that.
    const auto fifo = folder / "cap\u202Eevil.pcap";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto& s = open(fifo, fake.work());
    ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Failed>(s.model().state()));
    const auto* line = s.findChild<SymbolLabel*>("readFailure");
    const QString shown = line->text();
    const QString ours = QStringLiteral(" could not be read: it is a FIFO, not a file");
    // The closing mark has to stand between the name and our words; after them it would be too
    // late.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("cap\u202Eevil.pcap\u2069") + ours)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2068"))) << "the name is isolated";
    EXPECT_TRUE(uitest::endsReadingLeftToRight(shown, ours, line->font())) << shown.toStdString();
    // The same line without the marks has to fail the check. This shows that the check can tell
    // the two apart on this font.
    EXPECT_FALSE(uitest::endsReadingLeftToRight(QString::fromStdString(fifo.string()) + ours, ours, line->font()))
        << "the name alone would turn our words around";
    saveShot(grabbed(s), "import-sheet-override-name.png");
}

TEST_F(Bounds, CancelInEveryPhaseOfTheImportKeepsTheTableAndTheChoice) {
    const auto capture = write("c.pcap", large());
    struct Case {
        const char* name;
        ImportPhase phase;
    };
    // Decoding is held by the silent decoder and the other four by their first progress report.
    const Case cases[] = {{"outliers", ImportPhase::outliers}, {"the pass", ImportPhase::context},
                          {"tshark", ImportPhase::decoding},   {"the recording", ImportPhase::recording},
                          {"the digest", ImportPhase::digest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hold hold;
        const SilentDecoder silent(hold);
        const NoFrames none;
        auto work = fake.work();
        // Runs the real import in place of the fake one and ignores the decoder it is handed,
        // putting in one that fits the case. It refers to locals of this loop pass, so the sheet
        // and its model are deleted before the pass ends.
        work.run = [&](const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                       const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> version,
                       const AppBuild& build, const FrameDecoder&, std::stop_token stop, const ImportProgress& progress) {
            const bool decoding = c.phase == ImportPhase::decoding;
            return CaptureImport::run(file, inventory, client, reservation, std::move(version), build,
                                      decoding ? static_cast<const FrameDecoder&>(silent) : none, stop,
                                      decoding ? progress : heldAt(c.phase, hold, stop, progress));
        };
        open(capture, work);
        ASSERT_EQ(sheet->model().selection(), joiner);
        // Blank text does not count as an address, so the selected station is imported; the spaces
        // serve to show that the field comes back untouched.
        sheet->model().setTyped("  ");
        click("importButton");
        ASSERT_TRUE(hold.reached());
        // The worker's report reaches the sheet through the event loop, which has not run while
        // this thread waited on the hold.
        QApplication::processEvents();
        EXPECT_EQ(page(), "importingView");
        click("cancelButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<ImportCaptureModel::Choosing>(sheet->model().state()); }));
        // The silent decoder does not report a release, so there is nothing to wait for in that
        // case.
        if (c.phase != ImportPhase::decoding) {
            EXPECT_TRUE(hold.letGo());
        }
        // During an import the first cancel stops the work and returns to the choice; it does not
        // ask for the sheet to close.
        EXPECT_EQ(cancels, 0) << "the sheet closed";
        EXPECT_EQ(page(), "choosingView");
        EXPECT_EQ(sheet->model().selection(), joiner);
        EXPECT_EQ(sheet->model().typed(), "  ");
        EXPECT_EQ(sheet->model().failure(), "The operation was cancelled.");
        EXPECT_TRUE(sheet->findChild<QPushButton*>("importButton")->isEnabled());
        EXPECT_TRUE(finished.empty());
        // A recordings folder that was not made, or that is empty, are both fine; anything left in
        // it means the reservation was not taken back.
        EXPECT_FALSE(fs::exists(recordings) && !fs::is_empty(recordings)) << "the reserved folder stays";
        delete sheet;
        sheet = nullptr;
    }
    EXPECT_TRUE(drained());
}

TEST_F(Bounds, ASecondCancelClosesTheSheetOfAnImportSlowToStop) {
    // A step that takes its time to see the stop, as making a Mist client may wait for the keyring.
    std::promise<void> letGo;
    // A shared future, copied into the work, lets the worker wait on its own copy while the test
    // keeps the promise.
    const auto released = letGo.get_future().share();
    std::atomic<bool> started{false};
    auto work = fake.work();
    // Takes no notice of the stop token among its arguments, so the first cancel cannot end it. It
    // ends when the test fulfils the promise, and then reports itself cancelled.
    work.run = [&, released](auto&&...) -> SessionMetadata {
        started = true;
        if (released.wait_for(std::chrono::seconds(30)) != std::future_status::ready) ADD_FAILURE() << "never let go";
        throw CancellationError();
    };
    open(write("c.pcap", capture(true, true)), work);
    click("importButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }));
    click("cancelButton");
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(page(), "importingView") << "still stopping";
    click("cancelButton");
    EXPECT_EQ(cancels, 1) << "the sheet cannot be closed while its import takes its time";
    // Comes after the second cancel was checked, so the import was certainly still running when
    // the sheet asked to close. The worker must be let go before the drain below can finish.
    letGo.set_value();
    delete sheet;
    sheet = nullptr;
    EXPECT_TRUE(drained());
}

TEST_F(Bounds, CancelWhileReadingClosesTheSheetAndTheReadStops) {
    const auto capture = write("c.pcap", large());
    Hold hold;
    // Does not wait for the read, which stands still at the first inventory report until it is
    // stopped.
    open(capture, readHeldAtInventory(fake.work(), hold), false);
    ASSERT_TRUE(hold.reached());
    QApplication::processEvents();
    EXPECT_EQ(page(), "readingView");
    click("cancelButton");
    EXPECT_EQ(cancels, 1);
    // The window lets the sheet go, and the model with it: that stops the read.
    delete sheet;
    sheet = nullptr;
    // Nothing but the deletion has stopped the read: the cancel click only told the window. A true
    // here means that destroying the model reached the worker's stop token.
    EXPECT_TRUE(hold.letGo());
    EXPECT_TRUE(drained());
}

TEST_F(Bounds, TheBusyLineTellsThePhaseAndHowFar) {
    const auto capture = write("large.pcap", large());
    Hold hold;
    open(capture, readHeldAtInventory(fake.work(), hold), false);
    ASSERT_TRUE(hold.reached());
    const auto* line = sheet->findChild<InkLabel*>("readingViewLabel");
    // The label changes when the posted report is handled, some time after the worker is held, so
    // the text is waited for and not read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->text().startsWith(QStringLiteral("Counting the stations")); }));
    // Held at the walk's first look, 65,536 frames in.
    const auto size = static_cast<std::int64_t>(fs::file_size(capture));
    EXPECT_EQ(line->text().toStdString(), "Counting the stations\u2026 " + bytesDoneText(sheet->model().progress()->done, size));
    // Strictly between nothing and the whole file, so the line shows a real position and not one
    // of its two ends.
    EXPECT_GT(sheet->model().progress()->done, 0);
    EXPECT_LT(sheet->model().progress()->done, size);
    QApplication::processEvents();
    saveShot(grabbed(*sheet), "import-sheet-progress.png");
    delete sheet;
    sheet = nullptr;
    EXPECT_TRUE(drained());
}

TEST_F(Bounds, LongNamesAndLineBreaksInTheFailureLine) {
    // Makes the import fail with a message that carries the file's name, which puts the name into
    // the line under test.
    fake.failAfterCapture = true;
    struct Case {
        const char* name;
        std::string file;
        const char* shot;
    };
    const Case cases[] = {
        {"250 characters", std::string(240, 'a') + "-end.pcapng", "import-sheet-long-name.png"},
        {"a line break", "office\nroam.pcap", "import-sheet-line-break.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(write(c.file, capture(true, true)), fake.work());
        click("importButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().failure().has_value(); }));
        QApplication::processEvents();
        const auto* failure = sheet->findChild<InkLabel*>("importFailure");
        const QFontMetricsF metrics(failure->font());
        const QString shown = failure->text();
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        // Each word fits the line, and the whole in two lines.
        for (const auto& word : shown.split(QLatin1Char(' ')))
            EXPECT_LE(metrics.horizontalAdvance(word), failure->contentsRect().width()) << word.toStdString();
        // One pixel is added because the label's height is a whole number and the font's line
        // spacing may not be.
        EXPECT_LE(failure->heightForWidth(failure->width()), int(std::ceil(metrics.lineSpacing() * 2)) + 1);
        // Either the sentence fits to its end or it is cut with an ellipsis; a line that stops
        // anywhere else was clipped.
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" and no beacon")) || shown.endsWith(QStringLiteral("\u2026")))
            << shown.toStdString();
        const QString head = sheet->findChild<LineText*>("importFile")->text();
        if (c.file.find('\n') != std::string::npos) {
            // The line break is shown as the visible sign U+23CE, so the name stays on one line
            // and still tells that a break is there.
            EXPECT_EQ(head, QStringLiteral("office\u23CEroam.pcap"));
            EXPECT_TRUE(shown.startsWith(QStringLiteral("\u2068office\u23CEroam.pcap\u2069 holds no frame")))
                << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.contains(QStringLiteral("\u2026"))) << "the long name is shortened";
            // The ending survives the shortening, so names that differ at the end can be told
            // apart.
            EXPECT_TRUE(shown.contains(QStringLiteral("-end.pcapng"))) << "in its middle";
        }
        saveShot(grabbed(*sheet), QString::fromLatin1(c.shot));
        delete sheet;
        sheet = nullptr;
    }
    // A failed read of such a name wraps onto its lines within the sheet.
    const auto long250 = std::string(246, 'b') + ".txt";
    // The name is 246 letters and ".txt", 250 in all, and the content is no capture, so the
    // message comes from the read and not from the import.
    open(write(long250, Bytes("not a capture")), fake.work());
    const auto* failed = sheet->findChild<SymbolLabel*>("readFailure");
    EXPECT_TRUE(failed->text().endsWith(QStringLiteral(" is not a pcap or pcapng file")));
    EXPECT_LE(failed->geometry().right(), sheet->findChild<QStackedWidget*>("importState")->width());
    for (const auto& word : failed->text().split(QLatin1Char(' ')))
        EXPECT_LE(QFontMetricsF(failed->title()->font()).horizontalAdvance(word), failed->title()->contentsRect().width());
    saveShot(grabbed(*sheet), "import-sheet-long-name-read.png");
}

TEST_F(Bounds, PastTheBoundTheSheetSaysWhatWasCountedNotListed) {
    auto work = fake.work();
    work.read = [](const fs::path& url, const WalkControl& control) {
        auto read = ImportCaptureModel::Work::standard().read(url, control);
        // The read itself is real; just the count is put in afterwards, which saves building a
        // capture with more than 200,000 addresses.
        read.second.unlistedFrames = 1'234'567;
        return read;
    };
    open(write("c.pcap", capture(true, true)), work);
    const auto* line = sheet->findChild<InkLabel*>("unlistedLine");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisibleTo(sheet));
    EXPECT_EQ(line->text(), QStringLiteral("1,234,567 frames came from addresses past the first 200,000: they are counted, not listed."));
    saveShot(grabbed(*sheet), "import-sheet-unlisted.png");
    delete sheet;
    // Every address listed: no such line.
    open(write("d.pcap", capture(true, true)), fake.work());
    // The label is not made at all in this case, so a search by name finds nothing, rather than a
    // hidden widget.
    EXPECT_FALSE(sheet->findChild<InkLabel*>("unlistedLine"));
}

TEST_F(Bounds, TheDefaultStationIsInViewAmongAHundredThousand) {
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    PcapWriter pcap;
    double t = 100;
    pcap.add(t++, radiotap + beacon(ap, {ssid("lab")}).bytes());
    pcap.add(t++, radiotap + beacon(ap, {ssid("lab")}).bytes());
    for (std::uint64_t k = 0; k < 100'000; ++k) {
        // Station k gets the address 4a:00:00:00:00:00 plus k, so all 100,000 differ and stay
        // below the 200,000 that are listed.
        const Bytes frame = radiotap + data(Direction::toAP, MACAddress(0x4a0000000000ull + k), ap, llcSnap(0x0800, "x")).bytes();
        pcap.add(t, frame);
        // Two frames for each station put them all ahead of the joining one, which sends one. The
        // second lies half a second later while stations start a millisecond apart, so the file's
        // frames are not in time order.
        pcap.add(t + 0.5, frame);
        t += 0.001;
    }
    // The one that joins sent a single frame: it sorts last.
    const MACAddress last = testkit::mac("4e:00:00:00:00:01");
    pcap.add(t, radiotap + associationRequest(ap, last, {}, {ssid("lab")}).bytes());
    open(write("crowd.pcap", pcap.bytes()), fake.work());
    ASSERT_EQ(sheet->model().stations().size(), 100'001u);
    EXPECT_EQ(sheet->model().selection(), last);
    auto* table = sheet->findChild<StationTable*>("stationsTable");
    ASSERT_TRUE(table);
    // Positions count from 0, so the last of 100,001 stations is at 100,000.
    ASSERT_EQ(table->selectedIndex(), std::optional<std::size_t>(100'000));
    const int rowPixels = int(tableRowHeight);
    // Distance of the row from the upper edge of the visible part: its place in the full list less
    // what has been scrolled away. Without scrolling it would be 100,000 rows down, far below the
    // viewport.
    const int top = int(*table->selectedIndex()) * rowPixels - table->verticalScrollBar()->value();
    EXPECT_GE(top, 0);
    // The lower edge has to fit too, so a row that is cut off at the bottom does not pass.
    EXPECT_LE(top + rowPixels, table->viewport()->height()) << "the selected row is out of view";
    saveShot(grabbed(*sheet), "import-sheet-default-in-view.png");
}

} // namespace
} // namespace veltrane
