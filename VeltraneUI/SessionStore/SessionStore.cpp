/*
 * Holds what one window shows of a recording or a live session and tells the views of changes by
 * signals. session_ says what is open; replaceSession() swaps it, and publishSession() derives
 * mode, folders and state from it. Slow work runs on the port's threads or the engine's worker and
 * returns as steps on the store. Since such a step can arrive late, those that change the session
 * compare the number they noted (token_, a playback loop, a label read) with the present one and
 * drop their result when something newer has begun.
 */
#include "SessionStore.hpp"

#include "host/IsolatedText.hpp"
#include "SharedReads.hpp"
#include "StoreSteps.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "host/FailureText.hpp"
#include "host/Log.hpp"
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ReplaySensorLink.hpp"
#include "snapshot/AppVersion.hpp"
#include "snapshot/build/SessionJudgement.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <system_error>

namespace veltrane {

namespace {

// The last component of a folder, also when it is written with a final separator.
std::string lastComponent(const std::filesystem::path& folder) {
    auto path = folder;
    // A path such as /a/b/ has an empty filename; its parent path is /a/b, which gives "b".
    if (!path.has_filename()) path = path.parent_path();
    return path.filename().string();
}


} // namespace

// ---- errors ----

StoreError::StoreError(Kind kind, std::string folderName) : kind_(kind) {
    // The whole sentence is composed here. folderName is used by the three kinds that speak of a
    // folder and ignored by the other two.
    switch (kind) {
    case Kind::noCapture:
        text_ = isolated(folderName) + " has no capA.pcap or capB.pcap. It is not a session directory";
        break;
    case Kind::nothingOpen: text_ = "no session is open"; break;
    case Kind::notRecorded: text_ = "The live session was not recorded. Nothing was kept to export"; break;
    case Kind::noFolder: text_ = "The folder " + isolated(folderName) + " does not exist"; break;
    case Kind::notAFolder: text_ = isolated(folderName) + " is a file, not a folder"; break;
    }
}

// Looks for a cause the user can act on before falling back to the error's own words: first a
// configured path that holds no program, then a problem with the tshark installation. The original
// text stays in parentheses, so no detail is lost.
std::string openFailureText(const std::exception& error, const std::optional<std::string>& tsharkPath,
                            const std::function<TsharkCheck(std::optional<std::string>)>& check) {
    const std::string text = error.what();
    if (tsharkPath) {
        std::error_code failure;
        // The form with an error code does not throw, so a path that cannot be examined counts as
        // no file while another failure is being reported.
        const bool file = std::filesystem::is_regular_file(*tsharkPath, failure);
        // A file that exists but may not be executed is reported like a missing one.
        if (!file || ::access(tsharkPath->c_str(), X_OK) != 0) return "No tshark at " + isolated(*tsharkPath) + ". (" + text + ")";
    }
    // The cast gives null for other kinds of exception, so the check is asked just for the two
    // decode failures that a faulty tshark may explain.
    if (auto* decode = dynamic_cast<const DecodeError*>(&error);
        decode && (decode->kind() == DecodeError::Kind::tsharkFailed || decode->kind() == DecodeError::Kind::unreadableLine)) {
        if (auto problem = check(tsharkPath).installProblem()) return *problem + " (" + text + ")";
    }
    return text;
}

// ---- the store ----

SessionStore::SessionStore(Parameters parameters, QObject* parent)
    : QObject(parent),
      overviewCache_(std::make_shared<OverviewCache>()),
      thresholds_(std::move(parameters.thresholds)),
      tsharkPath_(std::move(parameters.tsharkPath)),
      app_(AppVersion::current()),
      macWiFi_(std::move(parameters.macWiFi)),
      flow_(std::move(parameters.flow)),
      tsharkCheck_(std::move(parameters.tsharkCheck)),
      clock_(std::move(parameters.clock)),
      writesOutcome_(parameters.writesOutcome),
      port_(std::move(parameters.port)),
      engineOpen_(std::move(parameters.engineOpen)), runMake_(std::move(parameters.runMake)),
      finalBuild_(std::move(parameters.finalBuild)), quitWait_(parameters.quitWait) {
    // From here on, each hook that was handed in empty gets its default, so the methods can call
    // it without testing it first.
    if (!runMake_) runMake_ = StoreRun::live;
    if (!finalBuild_)
        finalBuild_ = [](const SessionAnalyzer& analyzer, const SessionMetadata& metadata,
                         const HintConfiguration& configuration, const std::optional<MistState>& mist,
                         const WindowSelection& window, std::stop_token stop) {
            return SnapshotBuild::live(analyzer, metadata, configuration, mist, window, true, nullptr, std::nullopt,
                                      std::move(stop));
        };
    if (!tsharkCheck_) tsharkCheck_ = [](std::optional<std::string> path) { return TsharkCheck::run(std::move(path)); };
    if (!clock_) clock_ = std::make_shared<SystemClock>();
    if (!port_) port_ = StorePort::qt();
    // Never destroyed: the process's file outlives every store and every job that reads it.
    if (!thresholds_) thresholds_ = std::shared_ptr<ThresholdsFile>(&ThresholdsFile::shared(), [](ThresholdsFile*) {});
    // Nothing is read here: a store made before the file has been read judges nothing yet, and its
    // first judgement takes the file as read.
    if (const auto* loaded = thresholds_->read()) {
        // Assigned without a signal, as nobody can be connected to a store still under
        // construction.
        hintConfiguration_ = loaded->thresholds.hints;
    } else {
        thresholdsPending_ = true;
        // Until this fires, thresholdsPending_ makes an open read the thresholds itself. Naming
        // this store as the context ends the connection when the store is destroyed.
        connect(thresholds_.get(), &ThresholdsFile::loaded, this, [this] { adoptThresholds(*thresholds_->read()); });
    }
    if (!engineOpen_)
        engineOpen_ = [](const std::filesystem::path& folder, const std::string& tshark, bool elements,
                         const HintConfiguration& configuration, std::stop_token stop) {
            return ReplayEngine::open(folder, tshark, elements, configuration, std::move(stop));
        };
}

// Asks the work under way to stop but waits for none of it. A decode exists just from the second
// phase of an opening, hence the test for null.
SessionStore::~SessionStore() {
    if (auto* opening = std::get_if<Opening>(&session_); opening && opening->decode) opening->decode->request_stop();
    if (auto* live = std::get_if<Live>(&session_)) {
        if (live->reading) live->reading->request_stop();
        live->builds->request_stop();
    }
}

const Thresholds& SessionStore::thresholds() { return ThresholdsFile::shared().get().thresholds; }
const std::optional<std::string>& SessionStore::thresholdsProblem() { return ThresholdsFile::shared().get().problem; }

std::optional<std::string> SessionStore::thresholdsNote() const {
    // None has two meanings here: the file has not been read yet, or it was read without a
    // problem.
    const auto* loaded = thresholds_->read();
    return loaded ? loaded->problem : std::nullopt;
}

std::optional<std::string> SessionStore::thresholdsSaid() const {
    const auto* loaded = thresholds_->read();
    return loaded ? ThresholdsFile::said(*loaded) : std::nullopt;
}

void SessionStore::adoptThresholds(const ThresholdsFile::Loaded& loaded) {
    // Cleared and tested in one step. If a configuration was set on purpose in the meantime, the
    // flag is already false and that configuration stays.
    const bool pending = std::exchange(thresholdsPending_, false);
    if (pending) setHintConfiguration(loaded.thresholds.hints);
    // Sent also when the configuration was kept, because the note and the text about the file can
    // be given from now on.
    Q_EMIT thresholdsRead();
}

void SessionStore::setSnapshot(std::optional<SessionSnapshot> snapshot, std::shared_ptr<const OverviewModel> overview) {
    showSnapshot(std::move(snapshot), std::move(overview), std::nullopt);
}

void SessionStore::showSnapshot(std::optional<SessionSnapshot> snapshot, std::shared_ptr<const OverviewModel> overview,
                                std::optional<Built::Next> next) {
    // Snapshot, model and foreseen model are replaced together before the signal, so that a
    // listener never meets a new snapshot beside an old model. Without a snapshot the other two
    // are dropped, whatever was passed.
    snapshot_ = std::move(snapshot);
    overview_ = snapshot_ ? std::move(overview) : nullptr;
    nextOverview_ = snapshot_ ? std::move(next) : std::nullopt;
    // Nothing shown, nothing kept of what was. A build still under way keeps the old cache.
    if (!snapshot_) overviewCache_ = std::make_shared<OverviewCache>();
    Q_EMIT snapshotChanged();
}

std::shared_ptr<const OverviewModel> SessionStore::buildOverview(const SessionSnapshot& snapshot,
                                                                 const std::optional<LiveState>& live,
                                                                 const std::shared_ptr<OverviewCache>& cache) {
    return std::make_shared<const OverviewModel>(OverviewModel::build(snapshot, live ? &*live : nullptr, cache.get()));
}

SessionStore::Built SessionStore::Built::of(SessionSnapshot snapshot, std::optional<LiveState> live,
                                            const std::shared_ptr<OverviewCache>& cache) {
    auto overview = buildOverview(snapshot, live, cache);
    return Built{std::move(snapshot), std::move(live), std::move(overview), std::nullopt};
}

std::shared_ptr<const OverviewModel> SessionStore::overviewModel() const {
    if (!snapshot_) return nullptr;
    // Without a kept model one is built on the calling thread and not stored, as this method is
    // const; the shared cache carries over what it can between such builds.
    return overview_ ? overview_ : buildOverview(*snapshot_, live_, overviewCache_);
}

void SessionStore::setBuilt(Built built) {
    // The model was made for the live state that came with it. If the store's live state differs
    // by now, the model is dropped and overviewModel() makes one from the present state.
    if (built.live != live_) built.overview.reset();
    showSnapshot(std::move(built.snapshot), std::move(built.overview), std::move(built.next));
}

void SessionStore::setTsharkVersion(std::optional<std::string> v) { assign(*this, tsharkVersion_, std::move(v), &SessionStore::tsharkVersionChanged); }
void SessionStore::setTsharkProblem(std::optional<std::string> p) { assign(*this, tsharkProblem_, std::move(p), &SessionStore::tsharkProblemChanged); }
void SessionStore::setSpeed(double speed) { assign(*this, speed_, speed, &SessionStore::speedChanged); }
void SessionStore::setHintConfiguration(HintConfiguration c) {
    // Set on purpose: the file read later does not replace it.
    thresholdsPending_ = false;
    assign(*this, hintConfiguration_, std::move(c), &SessionStore::hintConfigurationChanged);
}
void SessionStore::setTsharkPath(std::optional<std::string> p) { assign(*this, tsharkPath_, std::move(p), &SessionStore::tsharkPathChanged); }
void SessionStore::setApp(AppBuild app) { assign(*this, app_, std::move(app), &SessionStore::appChanged); }
void SessionStore::setLive(std::optional<LiveState> live) {
    if (live_ == live) return;
    // The model that came with the snapshot was made with the live state before; one made beside
    // it for this state stands in, set before the views hear of the change.
    const bool foreseen = nextOverview_ && live && nextOverview_->live == *live;
    overview_ = foreseen ? std::move(nextOverview_->overview) : nullptr;
    nextOverview_.reset();
    live_ = std::move(live);
    Q_EMIT liveChanged();
}
void SessionStore::setMist(std::optional<MistState> mist) { assign(*this, mist_, std::move(mist), &SessionStore::mistChanged); }
void SessionStore::setHoldsSensor(bool holds) { assign(*this, holdsSensor_, holds, &SessionStore::holdsSensorChanged); }
void SessionStore::setLabel(std::optional<std::string> label) { assign(*this, label_, std::move(label), &SessionStore::labelChanged); }
void SessionStore::setDuration(double duration) { assign(*this, duration_, duration, &SessionStore::durationChanged); }
void SessionStore::setAxisEnd(std::optional<double> end) { assign(*this, axisEnd_, end, &SessionStore::axisEndChanged); }
void SessionStore::setNaming(std::optional<std::int64_t> naming) { assign(*this, naming_, naming, &SessionStore::namingChanged); }

void SessionStore::setWindow(WindowSelection window) {
    // Also keeps an unchanged selection from starting another judgement.
    if (window_ == window) return;
    window_ = std::move(window);
    Q_EMIT windowChanged();
    // Comes after the assignment, since the rebuild notes window_ and later compares its result
    // with it.
    rebuildForWindow();
}

void SessionStore::setState(State state) {
    // An equal state returns here, so the log gets one line for each real change.
    if (state_ == state) return;
    state_ = std::move(state);
    const auto& log = Log::store();
    switch (state_.kind) {
    case State::Kind::loading: log.noticePublic("opening " + state_.text); break;
    case State::Kind::failed: log.errorPublic("failed: " + state_.text); break;
    case State::Kind::empty: log.noticePublic("empty"); break;
    case State::Kind::ready: {
        // Reads mode_ and the shown folder, which is why publishSession() assigns those before it
        // calls this.
        std::string line = mode_ == Mode::live ? "ready: live" : "ready: replay";
        if (auto shown = shownDirectory()) line += ", " + lastComponent(*shown);
        log.noticePublic(line);
        break;
    }
    }
    Q_EMIT stateChanged();
}

// ---- derived ----

std::optional<std::string> SessionStore::title() const {
    // The label goes first in both modes. Without one, a live session is named by its client; a
    // replay by the client in its record, and failing that by its folder.
    if (mode_ == Mode::live && live_) return label_ ? *label_ : live_->client.description();
    if (!directory_) return std::nullopt;
    if (label_) return label_;
    if (auto* replay = std::get_if<Replay>(&session_); replay && replay->client) return replay->client->description();
    return lastComponent(*directory_);
}

std::optional<std::string> SessionStore::folderName() const {
    if (mode_ == Mode::live) {
        if (live_ && live_->record) return lastComponent(*live_->record);
        return std::nullopt;
    }
    if (directory_) return lastComponent(*directory_);
    return std::nullopt;
}

std::optional<std::filesystem::path> SessionStore::shownDirectory() const {
    // A folder being opened already counts as the shown one, so the files and the label can be
    // asked for before the decode is done.
    if (opening_) return opening_;
    if (mode_ == Mode::live) return live_ ? live_->record : std::nullopt;
    return directory_;
}

std::optional<double> SessionStore::start() const {
    if (snapshot_) return snapshot_->start;
    return std::nullopt;
}

// Seconds into the recording: a start of 1000 and a present time of 1030 give 30; without a
// snapshot it is 0.
double SessionStore::elapsed() const { return snapshot_ ? snapshot_->now - snapshot_->start : 0; }

// ---- changes of session ----

std::shared_ptr<StoreRun> SessionStore::replaceSession(Session session) {
    // Leaves whatever is open and puts the new session in its place. The run of a live session is
    // returned, not ended, so the caller decides what follows its end; the result is null when no
    // live session was open. token_ is not touched here: the caller has to raise it to make older
    // results stale.
    stopPlayback();
    std::shared_ptr<StoreRun> run;
    if (auto* live = std::get_if<Live>(&session_)) {
        if (live->reading) live->reading->request_stop();
        live->builds->request_stop();
        run = live->run;
    } else if (auto* opening = std::get_if<Opening>(&session_); opening && opening->decode) {
        opening->decode->request_stop();
    }
    // The snapshot goes first. setWindow() below starts a rebuild when the window changes, and
    // that returns at once without a snapshot; otherwise the session being left would be judged
    // again.
    setSnapshot(std::nullopt);
    setDuration(0);
    setLabel(std::nullopt);
    setTsharkVersion(std::nullopt);
    setTsharkProblem(std::nullopt);
    setLive(std::nullopt);
    setMist(std::nullopt);
    setHoldsSensor(false);
    setWindow(WindowSelection::whole());
    setAxisEnd(std::nullopt);
    // Replaced after the fields are cleared, so nothing of the old session is left beside the new
    // one when it is published.
    session_ = std::move(session);
    publishSession();
    return run;
}

void SessionStore::publishSession() {
    // These are the values for a session that sets nothing of its own; the visit below changes
    // just what differs. A failed session, for example, ends up in replay mode without a folder.
    Mode mode = Mode::replay;
    std::optional<std::filesystem::path> directory, opening;
    State state;
    std::visit(
        [&](const auto& session) {
            using T = std::decay_t<decltype(session)>;
            if constexpr (std::is_same_v<T, Opening>) {
                state = State::loading(lastComponent(session.folder));
                opening = session.folder;
            } else if constexpr (std::is_same_v<T, Replay>) {
                state = State::ready();
                directory = session.directory;
            } else if constexpr (std::is_same_v<T, Live>) {
                state = State::ready();
                mode = Mode::live;
            } else if constexpr (std::is_same_v<T, Failed>) {
                state = State::failed(session.text);
            }
        },
        session_);
    assign(*this, mode_, mode, &SessionStore::modeChanged);
    assign(*this, directory_, std::move(directory), &SessionStore::directoryChanged);
    assign(*this, opening_, std::move(opening), &SessionStore::openingChanged);
    // The state comes last, so that whoever hears of "ready" finds mode and folders already
    // matching.
    setState(std::move(state));
}

void SessionStore::stopPlayback() {
    // Cancels the loop without reaching into the timer: a step that is still pending compares its
    // loop number with playback_, finds nothing and returns.
    playback_.reset();
    assign(*this, isPlaying_, false, &SessionStore::isPlayingChanged);
}

// ---- leaving the thread ----

void SessionStore::post(std::function<void(SessionStore&)> step) { deliver(QPointer<SessionStore>(this), std::move(step)); }

StoreRun::Done SessionStore::onStoreThread(std::function<void(SessionStore&)> then) {
    // Holds the store weakly, so a step that is still waiting does not keep it alive.
    return [self = QPointer<SessionStore>(this), then = std::move(then)] { deliver(self, then); };
}


// ---- opening ----

// Its record, whether it is a recording at all, the tshark it is decoded with and the thresholds it
// is judged on: the store's own, or the thresholds file as read (read now when nobody has yet).
struct SessionStore::FolderRead {
    std::optional<SessionMetadata> metadata;
    std::string tshark;
    HintConfiguration configuration;

    static FolderRead of(const std::filesystem::path& folder, const std::optional<std::string>& tsharkPath,
                         const std::optional<HintConfiguration>& configuration, ThresholdsFile& thresholds) {
        // Throws the first problem found, in the order missing, not a folder, unreadable record,
        // no capture, so that the message names the root cause and not a consequence.
        std::error_code error;
        const auto status = std::filesystem::status(folder, error);
        // Decided by the type before the error is looked at, as a missing folder may come with an
        // error code too.
        if (status.type() == std::filesystem::file_type::not_found) throw StoreError::noFolder(folder.string());
        // Other errors, such as a folder that may not be examined, are not called a file here;
        // they go on to the reads below.
        if (!error && status.type() != std::filesystem::file_type::directory)
            throw StoreError::notAFolder(folder.string());
        auto metadata = SessionDirectory(folder).readMetadata();
        // Checked after the record is read and before tshark is looked for, so a folder without
        // captures is reported as such even where no tshark is installed.
        if (ReplaySensorLink(folder).pcapFiles.empty()) throw StoreError::noCapture(lastComponent(folder));
        return FolderRead{std::move(metadata), tsharkPath ? *tsharkPath : requireTshark(),
                          configuration ? *configuration : thresholds.get().thresholds.hints};
    }
};

namespace {

// The decode and the check of its tshark, which run side by side; the open goes on once both are in.
struct Decoding {
    // Each stays empty until its job has come back, with a value or an error; both set means the
    // opening can go on.
    std::optional<SessionStore::Loaded<SessionStore::Opened>> engine;
    std::optional<SessionStore::Loaded<TsharkCheck>> check;
};

} // namespace

// Works in three stages: leave the old session, read the folder, decode it. Each stage begins as a
// step that checks the token, so a second open() overtakes the first at any of these points.
void SessionStore::open(const std::filesystem::path& folder) {
    // Shown as loading at once, though there is no decode to stop yet; hence the null stop source.
    auto run = replaceSession(Opening{folder, nullptr});
    // Opening A may note 1 and opening B then 2. When A's folder has been read, the step finds 2
    // where it expects 1 and ends without touching B.
    const auto noted = ++token_;
    auto read = [noted, folder](SessionStore& store) {
        if (store.token_ != noted) return;
        auto stop = std::make_shared<std::stop_source>();
        // From now on the session carries the stop source, so that replaceSession() and the
        // destructor can cancel the decode.
        store.session_ = Opening{folder, stop};
        store.publishSession();
        // The folder is read on a thread of its own first: a recording on a hung mount keeps that
        // thread, never one of the decodes every other window waits for.
        store.background<FolderRead>(
            StorePort::Work::blocking,
            [folder, path = store.tsharkPath_, thresholds = store.thresholds_,
             configuration = store.thresholdsPending_ ? std::nullopt : std::optional(store.hintConfiguration_)] {
                // The configuration is empty while the thresholds file is unread. The file is then
                // read on this thread, not on the window's.
                return FolderRead::of(folder, path, configuration, *thresholds);
            },
            [noted, folder, stop](SessionStore& store, Loaded<FolderRead> read) {
                if (store.token_ != noted) return;
                // A folder that failed its checks skips the decode and takes the same path to an
                // error text as a decode that failed.
                if (read.error) return store.finishOpening(noted, folder, {std::nullopt, read.error});
                store.decodeOpening(noted, folder, stop, std::move(*read.value));
            });
    };
    // With no live run to wait for, the first step is taken directly.
    if (!run) return read(*this);
    // The open starts once the old run has ended, from the run's own thread: nothing waits.
    run->end(onStoreThread(std::move(read)));
}

void SessionStore::decodeOpening(std::int64_t noted, const std::filesystem::path& folder,
                                 std::shared_ptr<std::stop_source> stop, FolderRead read) {
    // Shared by both jobs and the step that joins them, since either may end first and this method
    // has returned long before.
    auto decoding = std::make_shared<Decoding>();
    auto metadata = std::make_shared<const std::optional<SessionMetadata>>(std::move(read.metadata));
    const auto joined = [noted, folder, decoding, metadata](SessionStore& store) {
        // Called once after each job. The first call finds the other result missing and returns;
        // the second continues.
        if (!decoding->engine || !decoding->check) return;
        Loaded<Opened> result;
        // When both fail, the decode's error wins; finishOpening() asks about tshark again if that
        // error calls for it.
        if (decoding->engine->error) {
            result.error = decoding->engine->error;
        } else if (decoding->check->error) {
            result.error = decoding->check->error;
        } else {
            result.value = std::move(*decoding->engine->value);
            result.value->metadata = *metadata;
            result.value->tshark = std::move(*decoding->check->value);
        }
        store.finishOpening(noted, folder, std::move(result));
    };
    // The first snapshot's Overview model is made on the decode thread too, with no live state.
    background<Opened>(
        StorePort::Work::decode,
        [folder, stop, tshark = std::move(read.tshark), configuration = read.configuration, engineOpen = engineOpen_,
         cache = overviewCache_] {
            // The token lets a newer opening or a closing window end a long decode early.
            auto opened = engineOpen(folder, tshark, true, configuration, stop->get_token());
            auto overview = buildOverview(opened.snapshot, std::nullopt, cache);
            // The last two members, the record and the tshark check, are left empty here and
            // filled in when both jobs are joined.
            return Opened{std::move(opened.engine), std::move(opened.snapshot), std::move(overview), {}, {}};
        },
        [decoding, joined](SessionStore& store, Loaded<Opened> engine) {
            decoding->engine = std::move(engine);
            joined(store);
        });
    // Asked about the path as configured, so that without one it finds tshark itself.
    background<TsharkCheck>(
        StorePort::Work::decode, [check = tsharkCheck_, path = tsharkPath_] { return check(path); },
        [decoding, joined](SessionStore& store, Loaded<TsharkCheck> check) {
            decoding->check = std::move(check);
            joined(store);
        });
}

void SessionStore::finishOpening(std::int64_t noted, const std::filesystem::path& folder, Loaded<Opened> result) {
    if (token_ != noted) return;
    if (result.error) {
        // Finding the words for an error can touch the disk and run the tshark check, so it is
        // done away from the window. The state stays "loading" until the text is back.
        background<std::string>(
            StorePort::Work::decode,
            [error = result.error, path = tsharkPath_, check = tsharkCheck_, name = folder.filename().string()] {
                try {
                    // The error travelled as an exception_ptr; throwing it again is the way to get
                    // its type back for the cases below.
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    // Running out of a resource says nothing about tshark or the folder's
                    // contents, so it gets its own sentence and skips the search for a cause.
                    if (exhaustionOf(failure) != Exhaustion::none)
                        return describe(error, {}, isolated(name) + " is too large to replay here.");
                    return openFailureText(failure, path, check);
                } catch (...) {
                    return std::string("the recording could not be opened");
                }
            },
            [noted](SessionStore& store, const Loaded<std::string>& text) {
                if (store.token_ != noted) return;
                // If composing the text failed as well, the general sentence is used, so the
                // session never stays in "loading".
                store.session_ = Failed{text.value.value_or("the recording could not be opened")};
                store.publishSession();
            });
        return;
    }
    auto& opened = *result.value;
    const double start = opened.engine->start();
    const double end = opened.engine->end();
    std::optional<MACAddress> client;
    if (opened.metadata)
        if (auto found = opened.metadata->client()) client = found->address;
    // Published before the details below: storeOutcome() at the end does nothing unless the mode
    // is replay and directory_ is set, and publishing sets both.
    session_ = Replay{opened.engine, folder, client};
    publishSession();
    setLabel(opened.metadata ? opened.metadata->label : std::nullopt);
    setTsharkVersion(opened.tshark.versionLine);
    setTsharkProblem(opened.tshark.problem());
    setBuilt(Built{opened.snapshot, std::nullopt, std::move(opened.overview), std::nullopt});
    // A length, not a time of day: a recording from 1000 to 1090 gets 90.
    setDuration(end - start);
    // Judged on the first snapshot of the opening, before the user picks a window or plays, so
    // later selections do not reach the file.
    storeOutcome(SessionJudgement::judgement(opened.snapshot).kept());
}

void SessionStore::storeOutcome(const SessionMetadata::Kept& kept) {
    if (!writesOutcome_ || mode_ != Mode::replay || !directory_) return;
    // Read and written (with its fsync) on a thread of its own: a recording on a slow or hung disk
    // must not hold the window. A recording that cannot take the outcome keeps what it has; nothing
    // is shown, so nothing comes back.
    port_->background(StorePort::Work::blocking, [directory = *directory_, kept] {
        try {
            // Read and written under the folder's lock: a recorder of another process that finishes
            // meanwhile keeps its end and its tunes.
            SessionDirectory(directory).updateMetadata([&kept](SessionMetadata& metadata) {
                auto merged = metadata.applyingKept(kept);
                // False reports that nothing changed: opening a recording whose record already
                // holds this outcome leaves it alone.
                if (merged == metadata) return false;
                metadata = std::move(merged);
                return true;
            });
        } catch (const std::exception&) {
        }
    });
}

// ---- the engine ----

void SessionStore::runOnEngine(bool bump, std::function<void(ReplayEngine&, ReplayEngine::Completion)> operation,
                               std::function<void(SessionStore&, std::optional<Built>)> done) {
    // Passes one request to the replay's engine and its result to `done`. An empty result means
    // that there is no replay, or that token_ moved on before the answer came; `done` is called in
    // both cases, so a caller can clean up.
    auto* replay = std::get_if<Replay>(&session_);
    if (!replay) return done(*this, std::nullopt);
    // Commands that move the position raise the token and so make earlier results stale. A change
    // of the window does not, so it leaves a running playback step valid.
    if (bump) ++token_;
    const auto noted = token_;
    QPointer<SessionStore> self(this);
    // The engine runs its requests one at a time in the order they were made, and its completions
    // come back to this thread in that order: the chain is the engine's own. The Overview's model is
    // made on the engine's worker too, with no live state, as a replay has none.
    operation(*replay->engine, [self, noted, done, cache = overviewCache_](SessionSnapshot snapshot) {
        auto built = std::make_shared<Built>(Built::of(std::move(snapshot), std::nullopt, cache));
        deliver(self, [noted, done, built](SessionStore& store) {
            // Compared on arrival, not when the engine finishes, as a newer command can be given
            // while the result is on its way.
            if (store.token_ != noted) return done(store, std::nullopt);
            done(store, *built);
        });
    });
}

std::function<void(ReplayEngine&, ReplayEngine::Completion)> SessionStore::seekOperation(double start, double position,
                                                                                         double length) {
    // From the full length on, the engine is sent to its end instead of to a computed time, which
    // rounding could put just before the last frame. With start 1000 and length 60, position 45
    // seeks 1045 and position 60 goes to the end.
    if (position >= length) return [](ReplayEngine& engine, ReplayEngine::Completion done) { engine.toEnd(std::move(done)); };
    return [time = start + position](ReplayEngine& engine, ReplayEngine::Completion done) {
        engine.seek(time, std::move(done));
    };
}

void SessionStore::rebuildForWindow() {
    // Without a snapshot there is nothing to judge; replaceSession() relies on this when it resets
    // the window.
    if (!snapshot_) return;
    const auto window = window_;
    if (const auto* live = std::get_if<Live>(&session_)) {
        // The final build takes the window it started with; its end check rebuilds for this one.
        if (std::holds_alternative<Finishing>(live->stage)) return;
        // A live session is judged again from a copy of what is shown, on a build thread, while
        // new snapshots may go on arriving.
        const auto noted = token_;
        const auto shown = *snapshot_;
        background<Built>(StorePort::Work::build,
                          [window, shown, state = live_, cache = overviewCache_] {
                              return Built::of(SnapshotBuild::rejudged(window, shown), state, cache);
                          },
                          [noted, window, shown](SessionStore& store, Loaded<Built> result) {
                              // The window is compared as well as the token, because choosing
                              // another window does not raise the token.
                              if (!result.value || store.token_ != noted || !(store.window_ == window)) return;
                              if (!std::holds_alternative<Live>(store.session_) || !store.snapshot_) return;
                              // A newer snapshot was shown meanwhile; putting this one in its
                              // place would set the window back in time.
                              if (store.snapshot_->now != shown.now || store.snapshot_->finished != shown.finished)
                                  return;
                              store.setBuilt(std::move(*result.value));
                          });
        return;
    }
    if (!std::holds_alternative<Replay>(session_)) return;
    runOnEngine(
        false, [window](ReplayEngine& engine, ReplayEngine::Completion done) { engine.select(window, std::move(done)); },
        [window](SessionStore& store, std::optional<Built> built) {
            // Two selections in quick succession share one token, so just the result for the
            // window still chosen is shown.
            if (built && store.window_ == window) store.setBuilt(std::move(*built));
        });
}

void SessionStore::judgeSpan(double from, double to) {
    const double start = snapshot_ ? snapshot_->start : 0;
    // The selection counts from the recording's start: with start 1000, a span from 1010 to 1025
    // is stored as 10 to 25.
    setWindow(WindowSelection::span(from - start, to - start));
}

// ---- playback ----

void SessionStore::play() {
    if (!std::holds_alternative<Replay>(session_) || isPlaying_) return;
    assign(*this, isPlaying_, true, &SessionStore::isPlayingChanged);
    // Play at the end starts over from the beginning; anywhere else it goes on from the shown
    // position.
    const double position = elapsed() >= duration_ ? 0 : elapsed();
    const double start = snapshot_ ? snapshot_->start : 0;
    const double length = duration_;
    // Each start of playback gets a number of its own, so a step left from an earlier loop cannot
    // drive this one.
    const auto loop = ++loops_;
    playback_ = loop;
    // Away from the start, the shown snapshot already matches the position and the steps can
    // begin. At 0 the engine is sent to the start first, since it may still stand at the end.
    if (position != 0) return nextPlaybackStep(loop, start, length, position, port_->monotonic());
    runOnEngine(
        true, [start](ReplayEngine& engine, ReplayEngine::Completion done) { engine.seek(start, std::move(done)); },
        [loop, start, length](SessionStore& store, std::optional<Built> built) {
            if (store.playback_ != loop) return;
            if (!built) return store.stopPlayback();
            store.setBuilt(std::move(*built));
            // The clock is read after the first seek is done, so the time that seek took is not
            // counted as played.
            store.nextPlaybackStep(loop, start, length, 0, store.port_->monotonic());
        });
}

void SessionStore::nextPlaybackStep(std::int64_t loop, double start, double length, double position, double previous) {
    // The next sleep is set up after the result of the last step is shown, so one loop never has
    // two steps under way and a slow engine is not flooded with requests.
    port_->sleep(playbackStep, this, [this, loop, start, length, position, previous] {
        if (playback_ != loop) return;
        const double now = port_->monotonic();
        // The position follows the time that really passed, engine work included.
        const double target = std::min(length, position + (now - previous) * speed_);
        // From position 10, half a second at speed 4 leads to 12; with a length of 11 the target
        // is held at 11, which sends the engine to its end. speed_ is read anew at each step, so a
        // change takes effect without a restart.
        runOnEngine(true, seekOperation(start, target, length),
                    [loop, start, length, target, now](SessionStore& store, std::optional<Built> built) {
                        if (store.playback_ != loop) return;
                        // An empty result with the loop still current means that another command
                        // raised the token; playback gives way to it.
                        if (!built) return store.stopPlayback();
                        store.setBuilt(std::move(*built));
                        // Tested after the snapshot is set, so that the last position is shown
                        // before playback ends.
                        if (target >= length) return store.stopPlayback();
                        // This step's clock reading becomes the next one's `previous`, so no time
                        // is lost or counted twice between steps.
                        store.nextPlaybackStep(loop, start, length, target, now);
                    });
    });
}

void SessionStore::seek(double seconds, std::function<void(bool shown)> done) {
    if (!std::holds_alternative<Replay>(session_)) {
        if (done) done(false);
        return;
    }
    const bool wasPlaying = isPlaying_;
    // Ended before the request is made, so that no pending playback step can move the position
    // away from the target again.
    stopPlayback();
    // Held within the recording: with a duration of 60, 75 becomes 60 and -3 becomes 0.
    const double target = seconds > duration_ ? duration_ : seconds <= 0 ? 0 : seconds;
    const double start = snapshot_ ? snapshot_->start : 0;
    runOnEngine(true, seekOperation(start, target, duration_),
                [wasPlaying, done = std::move(done)](SessionStore& store, std::optional<Built> built) {
                    if (!built) {
                        // Another command came first; playback is not resumed, as that command now
                        // decides.
                        if (done) done(false);
                        return;
                    }
                    store.setBuilt(std::move(*built));
                    // Resumed after the new snapshot is set, because play() takes its position
                    // from it.
                    if (wasPlaying) store.play();
                    if (done) done(true);
                });
}

// ---- the shown recording's files ----

std::optional<std::filesystem::path> SessionStore::captureURL(Radio radio) const {
    if (auto shown = shownDirectory()) return SessionDirectory(*shown).pcapURL(radio);
    return std::nullopt;
}

std::pair<std::filesystem::path, std::string> SessionStore::loaderInputs() const {
    auto shown = shownDirectory();
    if (!shown) throw StoreError::nothingOpen();
    // Throws when nothing is shown; the lookup of tshark happens just when no path is configured.
    return {*shown, tsharkPath_ ? *tsharkPath_ : requireTshark()};
}

void SessionStore::loadFrameDetail(Radio radio, std::int64_t number, std::function<void(Loaded<std::string>)> done) {
    std::pair<std::filesystem::path, std::string> inputs;
    try {
        inputs = loaderInputs();
    } catch (...) {
        // The failure goes through the store's steps like a result, so the caller's `done` has one
        // way to hear of both outcomes.
        return post([done, error = std::current_exception()](SessionStore&) { done({std::nullopt, error}); });
    }
    background<std::string>(
        StorePort::Work::decode,
        [file = SessionDirectory(inputs.first).pcapURL(radio), number, tshark = inputs.second] {
            return frameDetails(file, number, tshark);
        },
        [done](SessionStore&, Loaded<std::string> result) { done(std::move(result)); });
}

void SessionStore::loadElementOutline(Radio radio, std::int64_t number,
                                      std::function<void(Loaded<std::shared_ptr<const ElementOutline>>)> done) {
    using Outline = std::shared_ptr<const ElementOutline>;
    std::pair<std::filesystem::path, std::string> inputs;
    try {
        inputs = loaderInputs();
    } catch (...) {
        return post([done, error = std::current_exception()](SessionStore&) { done({std::nullopt, error}); });
    }
    background<Outline>(
        StorePort::Work::decode,
        [file = SessionDirectory(inputs.first).pcapURL(radio), radio, number, tshark = inputs.second] {
            // The frame is named by radio and number together, because each radio has its own
            // capture file.
            return ElementOutline::load(FrameReference{radio, number}, file, tshark);
        },
        [done](SessionStore&, Loaded<Outline> result) { done(std::move(result)); });
}

void SessionStore::copySummary(Clipboard& clipboard) const {
    // Without a snapshot the clipboard keeps what it has; this test also guarantees that
    // overviewModel() gives a model to read.
    if (!snapshot_) return;
    clipboard.copy(QString::fromStdString(WiresharkFilter::summary(*overviewModel())));
}

// The label reads of every store, one under way per folder: every window reads at every change of
// the library, and a folder on a hung disk must keep one thread, not one a window and change.
static SharedReads<std::filesystem::path, std::optional<SessionMetadata>>& labelReads() {
    // Never destroyed, as a read of a hung folder may still be under way when the program ends.
    static auto* const reads = new SharedReads<std::filesystem::path, std::optional<SessionMetadata>>(
        [](const std::filesystem::path& folder) -> std::optional<SessionMetadata> {
            try {
                return SessionDirectory(folder).readMetadata();
            } catch (const std::exception&) {
                // A failed read becomes an empty result, which the askers take as a reason to
                // leave their label alone.
                return std::nullopt;
            }
        });
    return *reads;
}

void SessionStore::refreshLabel() {
    auto shown = shownDirectory();
    if (!shown) return;
    // If reads 4 and 5 are both under way, the answer to 4 finds labelReads_ at 5 and is ignored,
    // whichever comes first.
    const auto read = ++labelReads_;
    labelReads().ask(port_, *shown, this, [this, read, folder = *shown](const std::optional<SessionMetadata>& metadata) {
        // Only the last read counts, and only for the folder still on screen. An unreadable
        // session.json, or none, keeps the label on screen.
        if (labelReads_ != read || shownDirectory() != folder || !metadata) return;
        // A readable record without a label does clear the shown one; just a missing or unreadable
        // record leaves it.
        setLabel(metadata->label);
    });
}

} // namespace veltrane
