/*
 * Reads a capture file into an inventory, then imports one client's traffic from it into a new
 * recording folder, with each of the two jobs on a thread of its own. readCapture moves the state
 * from Reading to Choosing or Failed, and importCapture moves it from Choosing to Importing, and
 * back when the import fails. The workers get copies or shared pointers and never touch the model:
 * postTo queues their results and progress to the main thread, where a model that is gone drops
 * them. The inventory is handed from state to job and back instead of being copied. Stopping is
 * cooperative, through one stop source for the read and a new one for each import.
 */
#include "ImportCaptureModel.hpp"
#include "host/IsolatedText.hpp"

#include "AppSettings.hpp"
#include "WindowLoops.hpp"
#include "capturefiles/import/CaptureImportRun.hpp"
#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/FailureText.hpp"
#include "host/Reaper.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistTokenStore.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace veltrane {

namespace {

// An import failure that is no std::exception, as the sheet shows it.
constexpr std::string_view unknownFailure = "The import failed.";

// What running out of memory while `doing` the capture at `url` is said as.
std::string tooLargeText(const std::filesystem::path& url, std::string_view doing) {
    return isolated(url.filename().string()) + " is too large to " + std::string(doing) + " here.";
}

// Cuts the six ASCII blanks off both ends and leaves those inside alone. For "  ab c\n" begin
// stops at 2 and end at 6, which gives "ab c"; a text of blanks alone lets begin reach end and
// comes back empty.
std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Runs `apply` on the main thread, unless the model is gone by then.
template <typename Apply>
void postTo(QPointer<ImportCaptureModel> model, Apply apply) {
    // The receiver is the application object, not the model, so a worker never has to dereference
    // the model to post. The pointer is tested inside the queued call, on the thread that also
    // destroys the model, so it can't go away between the test and the use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, apply = std::move(apply)]() mutable {
            if (model) apply(*model);
        },
        Qt::QueuedConnection);
}

// What the import works on, copied on the main thread when it starts.
struct ImportJob {
    // Shared with the model, so the opened capture lives on for the import even when the model is
    // destroyed first.
    std::shared_ptr<const CaptureFile> file;
    std::shared_ptr<CaptureInventory> inventory; // shared with the Importing state, read only while it runs
    MACAddress address;
    std::filesystem::path destination;
    std::string tshark;
    std::optional<std::string> site;
    // Set together with `site`; runImport writes a Mist file only when both are there.
    bool hasMistOutcome = false;
    // The Mist client is made in the import's thread, from the settings as they were at its start:
    // its token may wait for the secret store.
    ImportCaptureModel::MistClientMaker mistClient;
    AppSettings::MistSetup mistSetup;
    ImportCaptureModel::Work work;
    ImportProgress progress;
};

// Takes back what this import made in the folder: the files the reservation created, the
// session.json a finished run wrote, then the folder itself, but only when that left it empty,
// so that nothing anyone else put there is lost.
void cleanUp(RecordingReservation& reservation, bool runFinished) {
    // The order matters: rmdir removes only an empty folder, so the files have to go first. Errors
    // are ignored because the caller is about to rethrow the failure that led here, and that is
    // the one to report.
    reservation.discard();
    // Before the run has finished, a session.json in the folder is not known to be this import's,
    // so it stays and keeps the folder with it.
    if (runFinished) {
        std::error_code ignored;
        std::filesystem::remove(reservation.directory() / "session.json", ignored);
    }
    ::rmdir(reservation.directory().c_str());
}

std::filesystem::path runImport(const ImportJob& job, std::stop_token stop) {
    // Reserved outside the try: when this throws there is no folder of ours yet, so there is
    // nothing to take back.
    const auto reservation = RecordingReservation::nextFreeFolder(job.destination);
    bool runFinished = false;
    try {
        std::optional<std::string> version;
        try {
            // The version is extra information. When tshark can't tell it, `version` stays empty
            // and the import goes on without it.
            version = job.work.tsharkVersion(job.tshark, stop);
        } catch (...) {
        }
        const TsharkDecoder decoder(job.tshark, true);
        const auto metadata = job.work.run(*job.file, *job.inventory, job.address, reservation, version,
                                           AppBuild::current(std::nullopt), decoder, stop, job.progress);
        // From here on session.json counts as ours, so a failure in the Mist part below removes it
        // along with the reserved files.
        runFinished = true;
        // A client that can't be made does not fail the import: its exception is turned into a
        // series and written. No client at all gives an empty series. An exception out of
        // mistEvents or writeMist is different, as it reaches the outer catch and the whole folder
        // is taken back.
        if (job.site && job.hasMistOutcome) {
            std::shared_ptr<const MistClient> client;
            std::exception_ptr mistError;
            try {
                client = job.mistClient ? job.mistClient(job.mistSetup) : nullptr;
            } catch (...) {
                mistError = std::current_exception();
            }
            const MistSeries series = mistError ? CaptureImport::mistFailure(mistError, metadata)
                                      : client  ? job.work.mistEvents(*client, *job.site, metadata, stop)
                                                : MistSeries::of({});
            SessionDirectory(reservation->directory()).writeMist(series);
        }
    } catch (...) {
        cleanUp(*reservation, runFinished);
        // Rethrown as it was, so that importCapture's thread can put it into words.
        throw;
    }
    return reservation->directory();
}

} // namespace

// The equality of the Choosing and Importing states rests on this list. A field added to the
// inventory has to be added here too, or two states that differ only in it compare equal.
bool sameInventory(const CaptureInventory& a, const CaptureInventory& b) {
    return a.file == b.file && a.format == b.format && a.tool == b.tool && a.frames == b.frames && a.first == b.first &&
           a.last == b.last && a.endsCut == b.endsCut && a.interfaces == b.interfaces &&
           a.transmitters == b.transmitters && a.damagedTimes == b.damagedTimes && a.unheld == b.unheld &&
           a.stretches == b.stretches && a.leaveOutApart == b.leaveOutApart;
}

// Keeps the order of the list: with joins of 0, 2 and 5 the second station is taken, not the one
// with the most joins.
std::optional<MACAddress> defaultStation(const std::vector<CaptureInventory::Transmitter>& stations) {
    for (const auto& station : stations)
        if (station.joins > 0) return station.address;
    if (stations.empty()) return std::nullopt;
    return stations.front().address;
}

ImportCaptureModel::Work ImportCaptureModel::Work::standard() {
    Work work;
    work.read = [](const std::filesystem::path& url, const WalkControl& control) {
        // The file is opened first because the inventory is made from it. Both follow the same
        // control, so one stop request reaches whichever of them is running.
        auto file = CaptureFile::init(url, control);
        auto inventory = CaptureInventory::init(file, control);
        return std::pair(std::move(file), std::move(inventory));
    };
    // The qualified name is needed: inside Work the plain name finds the member being assigned,
    // not the free function.
    work.locateTshark = [] { return veltrane::locateTshark(); };
    work.tsharkVersion = [](const std::string& path, std::stop_token stop) { return readTsharkVersion(path, stop); };
    work.run = [](const CaptureFile& file, const CaptureInventory& inventory, MACAddress client,
                  const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> version,
                  const AppBuild& build, const FrameDecoder& decoder, std::stop_token stop,
                  const ImportProgress& progress) {
        return CaptureImport::run(file, inventory, client, reservation, std::move(version), build, decoder, stop,
                                  progress);
    };
    work.mistEvents = [](const MistClient& client, const std::string& site, const SessionMetadata& metadata,
                         std::stop_token stop) { return CaptureImport::mistEvents(client, site, metadata, stop); };
    return work;
}

ImportCaptureModel::ImportCaptureModel(std::filesystem::path url, AppSettings& settings, MistClientMaker mistClient,
                                       const MacClock& clock, Work work, QObject* parent)
    : QObject(parent), url_(std::move(url)), settings_(settings), mistClient_(std::move(mistClient)), clock_(clock),
      work_(std::move(work)) {}

// Nothing shows the running read's or import's result any more: they stop, and the import takes
// back what it made.
ImportCaptureModel::~ImportCaptureModel() {
    // Both calls only ask; neither waits for a thread. The threads belong to the reaper, so the
    // model can go while they are still winding down.
    reading_.request_stop();
    cancelImport();
}

std::optional<std::filesystem::path> ImportCaptureModel::chooseCaptureFile(const FileChooser& chooser, QWidget* owner) {
    // A given chooser replaces the panel altogether, and its answer is passed on as it is.
    if (chooser) return chooser();
    // Held by a QPointer because the panel is a child of `owner`: while the loop below runs, the
    // owner may be destroyed and take the panel with it.
    const QPointer<QFileDialog> dialog = new QFileDialog(owner, QStringLiteral("Import Capture"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const auto answer = WindowLoops::exec(dialog, owner);
    if (!answer || !dialog) return std::nullopt;
    // The list is copied out before the dialog that holds it is deleted.
    const auto files = dialog->selectedFiles();
    delete dialog.data();
    if (*answer != QDialog::Accepted) return std::nullopt;
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

std::shared_ptr<const MistClient> ImportCaptureModel::defaultMistClient(const AppSettings::MistSetup& setup) {
    return AppSettings::mistClient(setup, MistTokenChain::standard());
}

void ImportCaptureModel::setSelection(std::optional<MACAddress> selection) {
    // Ending here on an equal value also breaks a circle: changed() makes the sheet set the
    // table's selection, and the table may report that back to this setter.
    if (selection == selection_) return;
    selection_ = selection;
    Q_EMIT changed();
}

void ImportCaptureModel::setLeaveOutApart(bool leaveOut) {
    auto* choosing = std::get_if<Choosing>(&state_);
    // Does nothing unless a choice is open and the inventory has a stretch apart. The answer is
    // kept in the inventory itself, so it travels into the import without a field of its own.
    if (!choosing || !choosing->inventory.apart() || choosing->inventory.leaveOutApart == leaveOut) return;
    choosing->inventory.leaveOutApart = leaveOut;
    Q_EMIT changed();
}

void ImportCaptureModel::setTyped(std::string typed) {
    // The text is kept as typed, blanks included, so that it equals what the field shows;
    // chosenAddress does the trimming.
    if (typed == typed_) return;
    typed_ = std::move(typed);
    Q_EMIT changed();
}

std::optional<MACAddress> ImportCaptureModel::chosenAddress() const {
    // Typed text wins even when it is wrong: with a row selected and "hello" typed the result is
    // none, not the row's address, so an import can't run for a station other than the one typed.
    // Blanks alone count as nothing typed.
    const auto text = trimmed(typed_);
    if (!text.empty()) return MACAddress::parse(text);
    return selection_;
}

std::optional<std::string> ImportCaptureModel::mistSite() const {
    // Both halves of the configuration, not either one: with half of it, every import would keep a
    // Mist file that holds only the failure to make the client.
    if (settings_.mistAPIURL().trimmed().isEmpty() || settings_.mistOrgID().trimmed().isEmpty()) return std::nullopt;
    auto site = trimmed(settings_.mistSiteID().toStdString());
    if (site.empty()) return std::nullopt;
    return site;
}

std::vector<CaptureInventory::Transmitter> ImportCaptureModel::stations() const {
    if (const auto* choosing = std::get_if<Choosing>(&state_)) return choosing->inventory.stations();
    return {};
}

// Progress belongs to the state being left, so it goes with it. No signal is sent from here:
// callers set their other fields first and then emit changed() once, so that listeners see them
// together.
void ImportCaptureModel::setState(State state) {
    state_ = std::move(state);
    progress_.reset();
}

ImportProgress ImportCaptureModel::relay() {
    struct Last {
        // All bits set stands for nothing reported yet. No real step equals it, since the low half
        // of a step is at most 1000, so the first report always gets through.
        std::atomic<std::uint64_t> step{~std::uint64_t{0}};
    };
    // The last step sits behind a shared pointer so that copies of this function go on counting
    // together.
    return [self = QPointer<ImportCaptureModel>(this), last = std::make_shared<Last>()](
               ImportPhase phase, std::int64_t done, std::int64_t total) {
        // Thousandths done, rounded down: 1500 of 4000 gives 375. The clamp keeps a count beyond
        // the total at 1000, the 128-bit product keeps large byte counts times 1000 from
        // overflowing, and a total of zero gives 0.
        const auto thousandths = total > 0 ? static_cast<std::uint64_t>(
                                                 static_cast<__int128>(std::clamp(done, std::int64_t{0}, total)) * 1000 / total)
                                           : 0;
        // The phase fills the upper half, so a new phase makes a new step even at the same
        // thousandth.
        const std::uint64_t step = static_cast<std::uint64_t>(phase) << 32 | thousandths;
        if (last->step.exchange(step) == step) return;
        postTo(self, [progress = Progress{phase, done, total}](ImportCaptureModel& model) { model.applyProgress(progress); });
    };
}

void ImportCaptureModel::applyProgress(Progress progress) {
    // A word that comes after its worker's result has nothing left to tell.
    if (!std::holds_alternative<Reading>(state_) && !std::holds_alternative<Importing>(state_)) return;
    if (progress_ == progress) return;
    progress_ = progress;
    Q_EMIT changed();
}

void ImportCaptureModel::readCapture() {
    // A second call, such as when the sheet is shown again, does nothing. The flag is never reset,
    // so a failed read is not tried again by this model.
    if (!std::holds_alternative<Reading>(state_) || readStarted_) return;
    readStarted_ = true;
    QPointer<ImportCaptureModel> self(this);
    // The reaper asks its own stop of the thread at once: the read follows the model's instead.
    Reaper::shared().adopt(std::jthread([self, url = url_, read = work_.read ? work_.read : Work::standard().read,
                                         control = WalkControl(reading_.get_token(), relay())] {
        std::shared_ptr<const CaptureFile> file;
        std::optional<CaptureInventory> inventory;
        std::string failure;
        try {
            auto [opened, counted] = read(url, control);
            // `inventory` is set last, after everything that may throw on the way to the file's
            // share, because applyRead takes its presence as the sign of success.
            file = std::make_shared<const CaptureFile>(std::move(opened));
            inventory = std::move(counted);
        } catch (...) {
            failure = describe(std::current_exception(), unknownFailure, tooLargeText(url, "read"));
        }
        postTo(self, [file = std::move(file), inventory = std::move(inventory),
                      failure = std::move(failure)](ImportCaptureModel& model) mutable {
            model.applyRead(std::move(file), std::move(inventory), std::move(failure));
        });
    }));
}

void ImportCaptureModel::applyRead(std::shared_ptr<const CaptureFile> file, std::optional<CaptureInventory> inventory,
                                   std::string failure) {
    if (!inventory) {
        setState(Failed{std::move(failure)});
    } else {
        file_ = std::move(file);
        // Worked out before the inventory is moved into the state on the next line.
        const auto chosen = defaultStation(inventory->stations());
        setState(Choosing{std::move(*inventory)});
        // Set directly and not through setSelection, so that the state and its selected station
        // are announced by the one signal below.
        selection_ = chosen;
    }
    Q_EMIT changed();
}

bool ImportCaptureModel::importCapture(std::function<void(std::optional<std::filesystem::path>)> done) {
    // The checks come before any change, so a return of false leaves the model as it was.
    if (!file_) return false;
    const auto address = chosenAddress();
    if (!address) return false;
    auto* choosing = std::get_if<Choosing>(&state_);
    if (!choosing) return false;

    ImportJob job;
    job.file = file_;
    // Moves the inventory out of the state, which holds an emptied one until setState replaces it
    // just below; no signal may be sent in between.
    job.inventory = std::make_shared<CaptureInventory>(std::move(choosing->inventory));
    job.address = *address;
    setState(Importing{job.inventory});
    failure_.reset();

    const double now = clock_.now();
    const auto stem = AppSettings::recordingStem(QString::fromStdString(address->description()), now).toLower();
    job.destination = std::filesystem::path(settings_.recordingFolder().toStdString()) / stem.toStdString();
    job.site = mistSite();
    // Without a site the job keeps no client maker, and no Mist file is written.
    if (job.site) {
        job.hasMistOutcome = true;
        job.mistClient = mistClient_;
        job.mistSetup = settings_.mistSetup();
    }
    const auto tshark = work_.locateTshark();
    // Without tshark no thread is started. The inventory moves back into a Choosing state, `done`
    // is told at once, before this call returns, and the result is still true because the request
    // was taken and answered.
    if (!tshark) {
        failure_ = DecodeError::tsharkNotFound().what();
        setState(Choosing{std::move(*job.inventory)});
        Q_EMIT changed();
        if (done) done(std::nullopt);
        return true;
    }
    job.tshark = *tshark;
    job.work = work_;
    job.progress = relay();
    Q_EMIT changed();

    // A new source each time, since a stop once requested can't be withdrawn: an import after a
    // cancelled one would otherwise stop at its start.
    running_.emplace();
    auto ended = std::make_shared<std::promise<void>>();
    importEnd_ = ended->get_future().share();
    QPointer<ImportCaptureModel> self(this);
    Reaper::shared().adopt(std::jthread([self, job = std::move(job), stop = running_->get_token(), ended,
                                         done = std::move(done), url = url_]() mutable {
        std::optional<std::filesystem::path> folder;
        std::string failure;
        try {
            folder = runImport(job, stop);
        } catch (...) {
            failure = describe(std::current_exception(), unknownFailure, tooLargeText(url, "import"));
        }
        // Fulfilled after runImport has returned or cleaned up, and before the post. Someone who
        // blocks the main thread on importEnd is therefore released without the event loop
        // turning.
        ended->set_value();
        postTo(self, [folder = std::move(folder), failure = std::move(failure), inventory = std::move(job.inventory),
                      done = std::move(done)](ImportCaptureModel& model) mutable {
            // Only a missing folder brings the choice back. After a success the state stays
            // Importing and `done` gets the folder. `done` comes last, so it finds the model
            // settled, and it is not called at all once the model is gone.
            if (!folder) {
                model.failure_ = std::move(failure);
                // The import's thread has let go of it: the state's share is the last.
                model.setState(Choosing{std::move(*inventory)});
                Q_EMIT model.changed();
            }
            if (done) done(folder);
        });
    }));
    return true;
}

void ImportCaptureModel::cancelImport() {
    // Only raises the flag. The state stays Importing until the thread has ended and its result
    // has come through the event loop.
    if (running_) running_->request_stop();
}

} // namespace veltrane
