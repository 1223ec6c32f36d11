/*
 * Tests the import model without its sheet: reading a capture, choosing a station, importing it,
 * and what is left after a failure, a cancel or the model's end. The work runs on other threads
 * and its results come back through the event loop, so tests wait with qWaitFor, or drain the
 * reaper and then process events. A model has to be read before it can import. The import's
 * outcome shows in three places that are checked together: the callback's folder, the model's
 * state and failure text, and the files under the recordings folder.
 */
#include "ImportCaptureModel.hpp"
#include "host/IsolatedText.hpp"

#include "ImportFixture.hpp"

#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include "host/FailureText.hpp"
#include "host/Reaper.hpp"
#include "mist/MistError.hpp"
#include "mist/MistSeries.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <new>
#include <stdexcept>
#include <system_error>


namespace veltrane {
namespace {

using namespace importtest;

// Gives each test its own fake work. The flags of the fake are looked at when the work runs, so a
// test can change them after the model was made.
class ImportModel : public Scratch {
protected:
    // Makes a model that has not started to read; the test calls readCapture() itself. Without a
    // maker for the Mist client the model gets an empty one.
    std::unique_ptr<ImportCaptureModel> model(const std::filesystem::path& url,
                                              ImportCaptureModel::MistClientMaker mist = {}) {
        return std::make_unique<ImportCaptureModel>(url, *settings, std::move(mist), clock, fake.work());
    }
    // Reads and waits for the read's result.
    std::unique_ptr<ImportCaptureModel> read(Bytes bytes, const std::string& name = "c.pcap") {
        auto m = model(write(name, bytes));
        m->readCapture();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(m->state()); }));
        return m;
    }
    // Starts an import and turns the event loop until its callback has come. An empty result means
    // the import failed or was stopped, and the reason is then in failure(). It expects the import
    // to start, so cases where importCapture() refuses call that method directly.
    std::optional<std::filesystem::path> imported(ImportCaptureModel& m) {
        bool done = false;
        std::optional<std::filesystem::path> folder;
        EXPECT_TRUE(m.importCapture([&](std::optional<std::filesystem::path> f) {
            folder = std::move(f);
            done = true;
        }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
        return folder;
    }
    std::vector<std::filesystem::path> recordingFolders() const {
        std::vector<std::filesystem::path> found;
        // The recordings folder need not exist before the first import, and a directory iterator
        // would throw on a missing one.
        if (!std::filesystem::exists(recordings)) return found;
        for (const auto& entry : std::filesystem::directory_iterator(recordings)) found.push_back(entry.path());
        return found;
    }
    FakeWork fake;
};

TEST_F(ImportModel, ReadingGivesTheStationsAndTheDefaultSelection) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t stations;
        std::optional<MACAddress> selection;
    };
    // Three outcomes of the default choice: access points are not listed as stations, so there is
    // nothing to select; without a join the station with the most frames is taken; and a join wins
    // even when another station sent more.
    const Case cases[] = {
        {"only APs", capture(false, false), 0, std::nullopt},
        {"no joins: the most frames", capture(true, false), 2, busy},
        {"a join further down wins", capture(true, true, true), 2, joiner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = read(c.bytes, c.name + std::string(".pcap"));
        ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
        EXPECT_EQ(m->stations().size(), c.stations);
        EXPECT_EQ(m->selection(), c.selection);
        EXPECT_NE(m->file(), nullptr);
    }
}

TEST_F(ImportModel, ATextFileFailsWithItsName) {
    const auto m = read(Bytes("just some words, not a capture\n"), "x.txt");
    ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Failed>(m->state()));
    EXPECT_EQ(std::get<ImportCaptureModel::Failed>(m->state()).message, isolated("x.txt") + " is not a pcap or pcapng file");
    EXPECT_EQ(m->file(), nullptr);
    // The refusal is the return value alone. The callback must not run, so it fails the test if it
    // does.
    EXPECT_FALSE(m->importCapture([](auto) { ADD_FAILURE() << "no import from a failed read"; }));
}

// Running out under the read or the import is said of the file and the phase, never in the
// library's own words ("std::bad_alloc", "Resource temporarily unavailable").
TEST_F(ImportModel, RunningOutIsSaidOfTheFileAndThePhase) {
    // The error that the standard library throws when a thread cannot be started.
    const auto noThread =
        std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)));
    struct Case {
        const char* name;
        bool inRead;
        std::exception_ptr error;
        std::string expected;
    };
    const Case cases[] = {
        {"memory in the read", true, std::make_exception_ptr(std::bad_alloc()), isolated("big.pcap") + " is too large to read here."},
        {"a size past a container's in the read", true, std::make_exception_ptr(std::length_error("vector::reserve")),
         isolated("big.pcap") + " is too large to read here."},
        {"memory in the import", false, std::make_exception_ptr(std::bad_alloc()), isolated("big.pcap") + " is too large to import here."},
        {"no thread in the import", false, noThread, std::string(noThreadText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto work = fake.work();
        if (c.inRead) {
            // Takes whatever arguments it is given and spells out its return type, since a body
            // that always throws gives the compiler none to deduce.
            work.read = [error = c.error](auto&&...) -> std::pair<CaptureFile, CaptureInventory> {
                std::rethrow_exception(error);
            };
        } else {
            work.run = [error = c.error](auto&&...) -> SessionMetadata { std::rethrow_exception(error); };
        }
        // Built here and not by the fixture's helper, because that one would put in the unchanged
        // fake work.
        const auto m = std::make_unique<ImportCaptureModel>(write("big.pcap", capture(true, true)), *settings,
                                                            ImportCaptureModel::MistClientMaker{}, clock, work);
        m->readCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(m->state()); }));
        std::string said;
        // A failed read ends in a state of its own that carries the message. A failed import goes
        // back to the choice, and its message is in failure().
        if (c.inRead) {
            ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Failed>(m->state()));
            said = std::get<ImportCaptureModel::Failed>(m->state()).message;
        } else {
            EXPECT_FALSE(imported(*m));
            said = m->failure().value_or("no failure");
        }
        EXPECT_EQ(said, c.expected);
        EXPECT_EQ(said.find("bad_alloc"), std::string::npos) << said;
    }
}

TEST_F(ImportModel, ASecondReadDoesNothing) {
    const auto m = read(capture(true, true));
    // Picks the station that is not the default. A second read that did run would set the choice
    // back to the joiner, and the last check would show it.
    m->setSelection(busy);
    const auto before = m->state();
    m->readCapture();
    // Draining waits for any read that was started after all, and handling events then delivers
    // its result. Without both, the checks could pass just because the result was not there yet.
    Reaper::shared().drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(m->state(), before);
    EXPECT_EQ(m->selection(), busy);
}

TEST_F(ImportModel, TheTypedTextWinsOverTheSelectionUnlessBlank) {
    const auto m = read(capture(true, true));
    ASSERT_EQ(m->selection(), joiner);
    const auto typed = testkit::mac("aa:bb:cc:dd:ee:ff");
    struct Case {
        const char* typed;
        std::optional<MACAddress> chosen;
    };
    // Spaces around the address are cut and capitals are accepted. One digit too few, or dashes
    // for colons, gives no address at all: the model does not fall back to the selected station,
    // which would import another one than the user typed.
    for (const Case& c : {Case{"", joiner}, Case{"   \t", joiner}, Case{" aa:bb:cc:dd:ee:ff ", typed},
                          Case{"AA:BB:CC:DD:EE:FF", typed}, Case{"aa:bb:cc:dd:ee:f", std::nullopt},
                          Case{"aa-bb-cc-dd-ee-ff", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        m->setTyped(c.typed);
        EXPECT_EQ(m->chosenAddress(), c.chosen);
    }
    m->setTyped("aa:bb:cc:dd:ee:f");
    const auto before = m->state();
    EXPECT_FALSE(m->importCapture([](auto) { ADD_FAILURE() << "an unparsable address imports nothing"; }));
    EXPECT_EQ(m->state(), before);
    // A refused start is not a failed import, so no message is set and the state stays as it was.
    EXPECT_FALSE(m->failure());
    EXPECT_TRUE(recordingFolders().empty());
}

TEST_F(ImportModel, WithoutTsharkNothingIsWritten) {
    fake.tshark = false;
    const auto m = read(capture(true, true));
    EXPECT_EQ(imported(*m), std::nullopt);
    EXPECT_EQ(m->failure(), "The app's tshark is missing: install Veltrane again, or from the source run tools/tshark-bundle.");
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
    EXPECT_TRUE(recordingFolders().empty());
    // The import did start and reported its end, but the decoder was looked for before a folder
    // was reserved and before the work was called.
    EXPECT_EQ(fake.runs, 0);
}

TEST_F(ImportModel, ImportsIntoTheStemAndTheNextFreeName) {
    const auto m = read(capture(true, true));
    const auto first = imported(*m);
    ASSERT_TRUE(first) << m->failure().value_or("");
    // The name is the time to the minute followed by the station's address with dashes.
    EXPECT_EQ(*first, recordings / "2026-03-05-1407-40-00-00-00-00-02");
    EXPECT_TRUE(std::filesystem::exists(*first / "session.json"));
    // Success does not move the state on: the model stays in Importing with its inventory and
    // hands the folder to the callback.
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Importing>(m->state()));

    // Mist is not set up: no Mist file.
    EXPECT_FALSE(std::filesystem::exists(*first / "mist.json"));

    const auto again = read(capture(true, true), "again.pcap");
    const auto second = imported(*again);
    ASSERT_TRUE(second);
    // Same minute and same station, so the plain name is taken and the second import gets "-2" and
    // a folder of its own.
    EXPECT_EQ(*second, recordings / "2026-03-05-1407-40-00-00-00-00-02-2");
}

// The import reads the very inventory the sheet's state holds, not a copy beside it; a failed
// import gives it back to the choice whole.
TEST_F(ImportModel, TheImportHoldsTheInventoryOnce) {
    auto work = fake.work();
    // Atomic because the import's thread writes the address and the test's thread reads it. The
    // name hides the fixture's read(), so this test makes its models by hand.
    std::atomic<const CaptureInventory*> read{nullptr};
    std::atomic<bool> fails{false};
    // The capture copies the fake run before the assignment replaces it, so the wrapper calls the
    // original and not itself.
    work.run = [run = work.run, &read, &fails](const CaptureFile& file, const CaptureInventory& inventory,
                                               auto&&... rest) -> SessionMetadata {
        read = &inventory;
        if (fails) throw std::runtime_error("the decoder went away");
        return run(file, inventory, std::forward<decltype(rest)>(rest)...);
    };
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failed" : "imported");
        fails = failing;
        const auto m = std::make_unique<ImportCaptureModel>(write("c.pcap", capture(true, true)), *settings,
                                                            ImportCaptureModel::MistClientMaker{}, clock, work);
        m->readCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(m->state()); }));
        ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
        // Kept from before the import, to compare with what the choice holds after a failure.
        const auto chosen = std::get<ImportCaptureModel::Choosing>(m->state()).inventory;
        EXPECT_EQ(imported(*m).has_value(), !failing);
        if (failing) {
            ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
            EXPECT_TRUE(sameInventory(std::get<ImportCaptureModel::Choosing>(m->state()).inventory, chosen));
        } else {
            ASSERT_TRUE(std::holds_alternative<ImportCaptureModel::Importing>(m->state()));
            // Compares addresses, not contents: an equal copy would fail here.
            EXPECT_EQ(read.load(), std::get<ImportCaptureModel::Importing>(m->state()).inventory.get());
        }
    }
}

TEST_F(ImportModel, MistOutcomesReachTheMistFile) {
    // A saved site whose client cannot be made: the recording is made and says why.
    configureMist(QStringLiteral(" site-1 "));
    int asked = 0;
    // Its token may wait for the secret store: the client is made on the import's thread, from the
    // settings as they were when the import began.
    std::atomic<bool> offMain{false};
    QString askedFor;
    // Notes the thread and the organisation it was called with, then fails as it would without a
    // token.
    auto failing = model(write("a.pcap", capture(true, true)), [&](const AppSettings::MistSetup& setup) -> std::shared_ptr<const MistClient> {
        ++asked;
        offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
        askedFor = setup.orgID;
        throw MistError::noToken(MistRole::observer);
    });
    failing->readCapture();
    // A file is there once the read has succeeded, and from then on an import can start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing->file() != nullptr; }));
    EXPECT_EQ(failing->mistSite(), "site-1");
    const QString orgID = settings->mistOrgID();
    const auto folder = imported(*failing);
    // A failure on the Mist side does not fail the import: the folder is there, and its series
    // holds no samples and one failure.
    ASSERT_TRUE(folder);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(offMain) << "the client was made on the main thread";
    EXPECT_EQ(askedFor, orgID);
    const auto series = SessionDirectory(*folder).readMist();
    ASSERT_TRUE(series);
    EXPECT_TRUE(series->samples.empty());
    ASSERT_TRUE(series->failures);
    EXPECT_EQ(series->failures->size(), 1u);

    // A site without a client: an empty series.
    clock.advance(60);
    auto none = model(write("b.pcap", capture(true, true)), [](const AppSettings::MistSetup&) { return nullptr; });
    none->readCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return none->file() != nullptr; }));
    const auto empty = imported(*none);
    ASSERT_TRUE(empty);
    const auto emptySeries = SessionDirectory(*empty).readMist();
    ASSERT_TRUE(emptySeries);
    // No client is not a failure: the file is written with an empty series that carries none.
    EXPECT_EQ(*emptySeries, MistSeries::of({}));

    // No site saved: no Mist file, and the client is never asked for.
    settings->setMistSiteID(QStringLiteral("  "));
    clock.advance(60);
    auto unasked = model(write("c.pcap", capture(true, true)), [&](const AppSettings::MistSetup&) -> std::shared_ptr<const MistClient> {
        ADD_FAILURE() << "no site, no client";
        return nullptr;
    });
    unasked->readCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unasked->file() != nullptr; }));
    EXPECT_FALSE(unasked->mistSite());
    const auto plain = imported(*unasked);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::filesystem::exists(*plain / "mist.json"));

    // A saved site with only half of Mist set up: no Mist file either, not one that holds a failure.
    for (const bool urlOnly : {false, true}) {
        SCOPED_TRACE(urlOnly ? "only the API URL" : "only the organisation ID");
        // Sets everything up anew in each pass, since the pass before took one part away and the
        // site was blanked above.
        configureMist(QStringLiteral("site-1"));
        if (urlOnly) settings->setMistOrgID(QStringLiteral(" "));
        else settings->setMistAPIURL(QString());
        clock.advance(60);
        auto half = model(write("d.pcap", capture(true, true)), [&](const AppSettings::MistSetup&) -> std::shared_ptr<const MistClient> {
            // Should the client be asked for, the test fails here, and the throw would also leave
            // a Mist file for the last check to find.
            ADD_FAILURE() << "half a configuration, no client";
            throw MistError::noToken(MistRole::observer);
        });
        half->readCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return half->file() != nullptr; }));
        EXPECT_FALSE(half->mistSite());
        const auto made = imported(*half);
        ASSERT_TRUE(made);
        EXPECT_FALSE(std::filesystem::exists(*made / "mist.json"));
    }
}

TEST_F(ImportModel, AFailureTakesBackOnlyWhatTheImportMade) {
    fake.failAfterCapture = true;
    const auto m = read(capture(true, true));
    // The work fails after it has written its capture, so there is something to take back, and the
    // folder goes with it.
    EXPECT_EQ(imported(*m), std::nullopt);
    EXPECT_EQ(m->failure(), isolated("c.pcap") + " holds no frame of 40:00:00:00:00:02 and no beacon");
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
    EXPECT_TRUE(recordingFolders().empty());

    // Something of someone else's in the folder stays, and with it the folder.
    fake.failAfterCapture = false;
    fake.blockUntilStopped = true;
    // Reset so that the wait below is met by this run and not by an earlier one.
    fake.running = false;
    bool done = false;
    ASSERT_TRUE(m->importCapture([&](auto folder) {
        EXPECT_FALSE(folder);
        done = true;
    }));
    {
        std::unique_lock lock(fake.mutex);
        // The reservation is made before the work runs, so once the fake says it is running the
        // folder exists and a file can be put into it.
        fake.started.wait(lock, [&] { return fake.running; });
    }
    const auto folder = recordings / "2026-03-05-1407-40-00-00-00-00-02";
    // Has to be written before the cancel, or the clean-up could remove the empty folder first.
    testkit::writeFile(folder / "notes.txt", "mine");
    m->cancelImport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(m->state()));
    EXPECT_TRUE(m->failure());
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    // The import's own files go even though the folder has to stay, the reservation's marker among
    // them.
    EXPECT_FALSE(std::filesystem::exists(folder / "capA.pcap"));
    EXPECT_FALSE(std::filesystem::exists(folder / RecordingReservation::markerName));
}

TEST_F(ImportModel, AClosedModelTakesNoResult) {
    auto closed = model(write("c.pcap", capture(true, true)));
    // Serves as the control: its result arrives, which shows that results were handed out at all
    // when the closed model got none.
    auto open = model(write("d.pcap", capture(true, true)));
    closed->readCapture();
    open->readCapture();
    // Closed while its read may still be running, or done with its result not yet handed over;
    // neither may touch the dead model.
    closed.reset();
    Reaper::shared().drain();
    // Both results are posted by now: the open model's lands, the closed one's finds no model.
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::holds_alternative<ImportCaptureModel::Choosing>(open->state()));
}

TEST_F(ImportModel, AClosedModelStopsItsImportAndTheFolderGoes) {
    fake.blockUntilStopped = true;
    auto m = read(capture(true, true));
    bool done = false;
    // Checks that the import was accepted, as the waits below would otherwise have nothing to wait
    // for.
    ASSERT_TRUE(m->importCapture([&](std::optional<std::filesystem::path>) { done = true; }));
    {
        std::unique_lock lock(fake.mutex);
        // Closing the model before the work runs would test a start that was prevented, not an
        // import that was stopped.
        fake.started.wait(lock, [&] { return fake.running; });
    }
    ASSERT_EQ(recordingFolders().size(), 1u) << "the folder is reserved";
    // Taken while the model exists. The future outlives it and is then the one way left to learn
    // that the import has ended.
    const auto ended = m->importEnd();
    ASSERT_TRUE(ended.valid());
    m.reset();
    // Waits without turning the event loop, so the stop and the clean-up have to come about on the
    // import's own thread.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the import runs on unseen";
    // The folder is already gone when the future is ready, so the end is told after the clean-up
    // and not before.
    EXPECT_TRUE(recordingFolders().empty());
    // Gives a result that was posted all the same the chance to arrive, so that the last check
    // means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done) << "a closed model takes no result";
}

} // namespace
} // namespace veltrane
