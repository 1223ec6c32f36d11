/*
 * Gathers what a new session needs (a client, a roam target, a sensor link) and turns it into a
 * SessionStart, or into the sentence that says why it cannot. State changes go through setters
 * that signal a change once it is stored. Work that may wait runs through away(): the job gets
 * copies on a background thread, and its answer comes back to the application's thread as a queued
 * call. Such an answer may come late, so many of them compare the site, client, text or settings
 * count they were asked for with the present one before they store anything. checkMist() leads to
 * the sites, a site to its access points and a search, and a chosen client to its statistics;
 * start() checks the form, makes a fresh link and checks the form again.
 */
#include "NewSessionModel.hpp"

#include "SessionStore.hpp"
#include "host/IsolatedText.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/LocalizedText.hpp"
#include "mist/MistClientQuery.hpp"
#include "mist/MistError.hpp"
#include "mist/MistRateBudget.hpp"
#include "mist/MistTokenStore.hpp"
#include "newsession/ChannelRules.hpp"
#include "newsession/MistProblemText.hpp"
#include "probes/LocalNetwork.hpp"
#include "probes/MacRadios.hpp"
#include "sensor/SensorStatus.hpp"
#include "recording/RecordingSpace.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <cmath>

#include <fmt/format.h>

namespace veltrane {

// Stands in for an Operations that brings no tsharkCheck of its own; withDefaults() puts it there.
TsharkCheck defaultTsharkCheck(std::optional<std::string> path) {
    return TsharkCheck::run(std::move(path), std::nullopt, std::chrono::seconds(10));
}

namespace {

using namespace newsession;

// What a making run off the main thread gave back: the thing made, or what the making threw.
template <typename T>
struct Made {
    // One of the two is set after catching() has run: `made` on success, `error` when the making
    // threw. A reader tests `made` first and may then rely on `error` being there.
    std::optional<T> made;
    std::exception_ptr error;
};

// The making, to run where it may wait, with what it throws kept for the main thread.
template <typename Make>
auto catching(Make make) {
    // away() calls its job without a try around it, so an exception has to travel as part of the
    // result. The making is moved into the closure, which leaves nothing on the caller's stack for
    // the background thread to refer to.
    return [make = std::move(make)] {
        Made<std::invoke_result_t<Make&>> made;
        try {
            made.made.emplace(make());
        } catch (...) {
            made.error = std::current_exception();
        }
        return made;
    };
}

// Canonically equivalent texts are the same text to the user.
bool sameText(const std::string& a, const std::string& b) {
    // Equal bytes are the common case and spare both conversions. Otherwise "é" written as U+00E9
    // and as "e" followed by U+0301 differ in bytes but have the same composed form, so they count
    // as the same.
    if (a == b) return true;
    return QString::fromStdString(a).normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

std::optional<MACAddress> parsedMAC(const std::string& text) { return MACAddress::parse(trimmedHorizontalSpace(text)); }

// An address written aa:bb:cc:dd:ee:ff becomes aabbccddeeff. makeStart() uses it as the base of
// the recording's name when there is no hostname to take.
std::string withoutColons(MACAddress mac) {
    auto text = mac.description();
    std::erase(text, ':');
    return text;
}

// Fills in the operations left empty and keeps those given, so a caller can replace one probe and
// leave the rest real. After this the members filled here can be called without a test for
// emptiness.
NewSessionModel::Operations withDefaults(NewSessionModel::Operations operations) {
    if (!operations.localNetworkDenied) operations.localNetworkDenied = [] { return LocalNetwork::check(2); };
    if (!operations.awdlRunning) operations.awdlRunning = [] { return MacRadios::interfaceIsUp("awdl0"); };
    if (!operations.macRadios) operations.macRadios = [] { return MacRadios::current(); };
    if (!operations.freeSpace) operations.freeSpace = [](const std::filesystem::path& f) { return RecordingSpace::freeBytes(f); };
    if (!operations.tsharkCheck) operations.tsharkCheck = defaultTsharkCheck;
    // A caller with its own makeMist gets its own MistReads. In the shared one its request could
    // join a read already under way and be answered with a client that another making produced.
    if (!operations.mistReads)
        operations.mistReads = operations.makeMist ? std::make_shared<MistReads>() : MistReads::shared();
    return operations;
}

// Deletes on the model's own thread, whichever thread lets go of it last.
void release(NewSessionModel* model) {
    // This is the deleter of the shared pointers from make(). The last owner may be a `keep`
    // dropped on a background thread, and a QObject has to be deleted on the thread it lives on,
    // so there the deletion is left to that thread's event loop.
    if (QThread::currentThread() == model->thread()) {
        delete model;
    } else {
        model->deleteLater();
    }
}

} // namespace

NewSessionModel::NewSessionModel(AppSettings& settings, QObject* parent)
    : NewSessionModel(settings, {}, std::make_shared<SystemClock>(), StorePort::qt(), parent) {}

// A null clock or port is replaced here, so the other methods use both without a test. updater_ is
// built from port_, and members are initialised in the order of their declaration: port_ has to
// stay declared ahead of updater_.
NewSessionModel::NewSessionModel(AppSettings& settings, Operations operations, std::shared_ptr<const MacClock> clock,
                                 std::shared_ptr<StorePort> port, QObject* parent)
    : QObject(parent), settings_(settings), operations_(withDefaults(std::move(operations))),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      port_(port ? std::move(port) : StorePort::qt()), updater_(std::make_shared<SensorUpdater>(port_)),
      sources_(SensorSources::carried()) {
    // The setting is read only when Mist can be used at all.
    const bool configured = settings_.mistConfigured();
    // The fields are written directly, past the setters: nobody can be connected yet to an object
    // still under construction, so there is no one to signal.
    useMist_ = configured && settings_.findInMist();
    reference_ = settings_.referenceClient().toStdString();
    // These two settings are what sensorMaking() reads. When either changes, a link made earlier
    // belongs to another sensor and is given up.
    connect(&settings_, &AppSettings::sensorHostChanged, this, &NewSessionModel::dropSensor);
    connect(&settings_, &AppSettings::simulatedSessionChanged, this, &NewSessionModel::dropSensor);
}

// Jobs still running are not waited for. Their answers find the QPointer in away() empty and are
// dropped, unless the job was given a `keep`, in which case the model would not be here yet.
NewSessionModel::~NewSessionModel() { releaseSensor(); }

// Ownership by a shared pointer is what weak_from_this() needs. In a model built through a
// constructor alone its lock() gives null, and the calls that pass it as `keep` then hold nothing.
std::shared_ptr<NewSessionModel> NewSessionModel::make(AppSettings& settings) {
    return std::shared_ptr<NewSessionModel>(new NewSessionModel(settings), release);
}

std::shared_ptr<NewSessionModel> NewSessionModel::make(AppSettings& settings, Operations operations,
                                                       std::shared_ptr<const MacClock> clock,
                                                       std::shared_ptr<StorePort> port) {
    return std::shared_ptr<NewSessionModel>(
        new NewSessionModel(settings, std::move(operations), std::move(clock), std::move(port)), release);
}

// ---- the write rule ------------------------------------------------------------------------------

template <class T>
void NewSessionModel::write(T& field, T value, void (NewSessionModel::*changed)()) {
    // The comparison has to come before the move, which overwrites the old value. The signal comes
    // last, so a slot that reads the field finds the new value, and writing an equal value signals
    // nothing.
    const bool same = field == value;
    field = std::move(value);
    if (!same) Q_EMIT(this->*changed)();
}

void NewSessionModel::writeText(std::string& field, std::string value, void (NewSessionModel::*changed)()) {
    // The new bytes are stored even when they spell the same text, but silently. Replacing a
    // composed "é" by a decomposed one thus changes the field without making the views run again.
    const bool same = sameText(field, value);
    field = std::move(value);
    if (!same) Q_EMIT(this->*changed)();
}

void NewSessionModel::writeText(std::optional<std::string>& field, std::optional<std::string> value,
                                void (NewSessionModel::*changed)()) {
    // None and an empty text are different values here: going from none to "" signals, while none
    // to none does not.
    const bool same = field.has_value() == value.has_value() && (!field || sameText(*field, *value));
    field = std::move(value);
    if (!same) Q_EMIT(this->*changed)();
}

// The width goes with its band: a width the new band does not offer is cleared, and both are stored
// before either is signalled, so a slot on the band reads the width that goes with it.
void NewSessionModel::writeBand(Band& band, Band value, std::optional<int>& width,
                                void (NewSessionModel::*bandChanged)(), void (NewSessionModel::*widthChanged)()) {
    const bool bandSame = band == value;
    band = value;
    const auto allowed = allowedWidth(width, value);
    // Worked out before width_ or roamWidth_ is overwritten. If allowedWidth() gives none for a
    // stored 320, the width is cleared and both signals go out; if it gives 320 back, the band
    // alone is signalled.
    const bool widthSame = allowed == width;
    width = allowed;
    if (!bandSame) Q_EMIT(this->*bandChanged)();
    if (!widthSame) Q_EMIT(this->*widthChanged)();
}

void NewSessionModel::setUseMist(bool v) { write(useMist_, v, &NewSessionModel::useMistChanged); }
// Signals on every call, even when the same client is set again: there is no comparison as in
// write().
void NewSessionModel::setMist(std::shared_ptr<const MistClient> v) {
    mist_ = std::move(v);
    Q_EMIT mistChanged();
}
void NewSessionModel::setMistProblem(std::optional<std::string> v) { writeText(mistProblem_, std::move(v), &NewSessionModel::mistProblemChanged); }
void NewSessionModel::setMistMade(bool v) { write(mistMade_, v, &NewSessionModel::mistMadeChanged); }
void NewSessionModel::setAwdl(bool v) { write(awdl_, v, &NewSessionModel::awdlChanged); }
void NewSessionModel::setMacState(std::optional<MacWiFi> v) { write(macState_, std::move(v), &NewSessionModel::macStateChanged); }
void NewSessionModel::setRecordingSpace(std::optional<std::int64_t> v) { write(recordingSpace_, v, &NewSessionModel::recordingSpaceChanged); }
void NewSessionModel::setSites(std::vector<MistSite> v) { write(sites_, std::move(v), &NewSessionModel::sitesChanged); }
void NewSessionModel::setSiteFilter(std::string v) { writeText(siteFilter_, std::move(v), &NewSessionModel::siteFilterChanged); }
void NewSessionModel::setSitesOpen(bool v) { write(sitesOpen_, v, &NewSessionModel::sitesOpenChanged); }
void NewSessionModel::setSite(std::optional<MistSite> v) { write(site_, std::move(v), &NewSessionModel::siteChanged); }
void NewSessionModel::setQuery(std::string v) { writeText(query_, std::move(v), &NewSessionModel::queryChanged); }
void NewSessionModel::setResults(std::vector<MistClientSummary> v) { write(results_, std::move(v), &NewSessionModel::resultsChanged); }
void NewSessionModel::setMatchCount(std::int64_t v) { write(matchCount_, v, &NewSessionModel::matchCountChanged); }
void NewSessionModel::setSearching(bool v) { write(searching_, v, &NewSessionModel::searchingChanged); }
void NewSessionModel::setConnected(std::optional<Connected> v) {
    connected_ = std::move(v);
    Q_EMIT connectedChanged();
}
void NewSessionModel::setNamed(std::map<MACAddress, MistClientSummary> v) { write(named_, std::move(v), &NewSessionModel::namedChanged); }
// A second summary for the same address replaces the first, and the signal goes out whether or not
// the two differ. nameFailed_ is left alone.
void NewSessionModel::insertNamed(MACAddress mac, MistClientSummary summary) {
    named_.insert_or_assign(mac, std::move(summary));
    Q_EMIT namedChanged();
}
void NewSessionModel::setNameFailed(std::set<MACAddress> v) { write(nameFailed_, std::move(v), &NewSessionModel::nameFailedChanged); }
void NewSessionModel::insertNameFailed(MACAddress mac) {
    nameFailed_.insert(mac);
    Q_EMIT nameFailedChanged();
}
void NewSessionModel::setSearchCount(std::int64_t v) { write(searchCount_, v, &NewSessionModel::searchCountChanged); }
// Raises the count first and returns the new value: from 4 it stores and returns 5. The search
// keeps that number, and endSearch() compares it with the count to learn whether a newer search
// has begun.
std::int64_t NewSessionModel::countSearch() {
    const auto number = ++searchCount_;
    Q_EMIT searchCountChanged();
    return number;
}
void NewSessionModel::setAPNames(std::map<MACAddress, std::string> v) { write(apNames_, std::move(v), &NewSessionModel::apNamesChanged); }
void NewSessionModel::setAPs(std::vector<MistDeviceStats> v) { write(aps_, std::move(v), &NewSessionModel::apsChanged); }
void NewSessionModel::setNeighbors(std::map<std::string, MistRRMNeighbors> v) { write(neighbors_, std::move(v), &NewSessionModel::neighborsChanged); }
void NewSessionModel::insertNeighbors(std::string band, MistRRMNeighbors reading) {
    neighbors_.insert_or_assign(std::move(band), std::move(reading));
    Q_EMIT neighborsChanged();
}
void NewSessionModel::setRoamChoice(RoamChoice v) { write(roamChoice_, std::move(v), &NewSessionModel::roamChoiceChanged); }
void NewSessionModel::setRoamBand(std::optional<std::string> v) { writeText(roamBand_, std::move(v), &NewSessionModel::roamBandChanged); }
void NewSessionModel::setAPFilter(std::string v) { writeText(apFilter_, std::move(v), &NewSessionModel::apFilterChanged); }
void NewSessionModel::setSelected(std::optional<MistClientSummary> v) { write(selected_, std::move(v), &NewSessionModel::selectedChanged); }
void NewSessionModel::setChosenText(std::optional<std::string> v) { writeText(chosenText_, std::move(v), &NewSessionModel::chosenTextChanged); }
void NewSessionModel::setSelectedStats(std::optional<MistClientStats> v) { write(selectedStats_, std::move(v), &NewSessionModel::selectedStatsChanged); }
void NewSessionModel::setClientFetch(std::shared_ptr<std::stop_source> v) { write(clientFetch_, std::move(v), &NewSessionModel::clientFetchChanged); }
void NewSessionModel::setStatsWaitOver(std::optional<MACAddress> v) { write(statsWaitOver_, v, &NewSessionModel::statsWaitOverChanged); }
void NewSessionModel::setStatsWait(double v) { write(statsWait_, v, &NewSessionModel::statsWaitChanged); }
void NewSessionModel::setSensorLine(SensorLine v) { write(sensorLine_, std::move(v), &NewSessionModel::sensorLineChanged); }
void NewSessionModel::setTshark(std::optional<TsharkCheck> v) { write(tshark_, std::move(v), &NewSessionModel::tsharkChanged); }
void NewSessionModel::setSensorRetry(double v) { write(sensorRetry_, v, &NewSessionModel::sensorRetryChanged); }
void NewSessionModel::setSources(SensorSources v) { write(sources_, std::move(v), &NewSessionModel::sourcesChanged); }
void NewSessionModel::setResetting(bool v) { write(resetting_, v, &NewSessionModel::resettingChanged); }
void NewSessionModel::setLeftovers(std::optional<SensorLeftovers::Report> v) { write(leftovers_, std::move(v), &NewSessionModel::leftoversChanged); }
// The change works on the stored report itself, so entries can be taken out without copying the
// whole. It is not called when there is no report.
void NewSessionModel::modifyLeftovers(const std::function<void(SensorLeftovers::Report&)>& change) {
    if (leftovers_) change(*leftovers_);
    Q_EMIT leftoversChanged();
}
void NewSessionModel::setLeftoversRead(bool v) { write(leftoversRead_, v, &NewSessionModel::leftoversReadChanged); }
void NewSessionModel::setError(std::optional<std::string> v) { writeText(error_, std::move(v), &NewSessionModel::errorChanged); }
void NewSessionModel::setMac(std::string v) { writeText(mac_, std::move(v), &NewSessionModel::macChanged); }
void NewSessionModel::setChannel(std::string v) { writeText(channel_, std::move(v), &NewSessionModel::channelChanged); }
void NewSessionModel::setChannelBand(Band v) {
    writeBand(channelBand_, v, width_, &NewSessionModel::channelBandChanged, &NewSessionModel::widthChanged);
}
void NewSessionModel::setWidth(std::optional<int> v) { write(width_, v, &NewSessionModel::widthChanged); }
void NewSessionModel::setBSSID(std::string v) { writeText(bssid_, std::move(v), &NewSessionModel::bssidChanged); }
void NewSessionModel::setRoamChannel(std::string v) { writeText(roamChannel_, std::move(v), &NewSessionModel::roamChannelChanged); }
void NewSessionModel::setRoamChannelBand(Band v) {
    writeBand(roamChannelBand_, v, roamWidth_, &NewSessionModel::roamChannelBandChanged, &NewSessionModel::roamWidthChanged);
}
void NewSessionModel::setRoamWidth(std::optional<int> v) { write(roamWidth_, v, &NewSessionModel::roamWidthChanged); }
void NewSessionModel::setReference(std::string v) { writeText(reference_, std::move(v), &NewSessionModel::referenceChanged); }
void NewSessionModel::setCompareWithThisMac(bool v) { write(compareWithThisMac_, v, &NewSessionModel::compareWithThisMacChanged); }
void NewSessionModel::setLabel(std::string v) { writeText(label_, std::move(v), &NewSessionModel::labelChanged); }
void NewSessionModel::setStarting(bool v) { write(starting_, v, &NewSessionModel::startingChanged); }

// ---- the chosen client's channel ------------------------------------------------------------------

MistClientView NewSessionModel::clientView() const {
    // The view lends pointers into this model's own optionals. They hold until selected_ or
    // selectedStats_ is next set, so a view is made for each call and not stored.
    return MistClientView{useMist_, selected_ ? &*selected_ : nullptr, selectedStats_ ? &*selectedStats_ : nullptr};
}
std::optional<MACAddress> NewSessionModel::clientAPMAC() const { return newsession::clientAPMAC(clientView()); }
std::optional<std::string> NewSessionModel::clientBand() const { return newsession::clientBand(clientView()); }
bool NewSessionModel::clientIsBE() const { return newsession::clientIsBE(clientView()); }
std::optional<SweepChannel> NewSessionModel::mistChannel() const { return newsession::mistChannel(clientView()); }
std::optional<int> NewSessionModel::clientWidth() const { return newsession::clientWidth(clientView(), aps_); }
std::optional<ChannelSpan> NewSessionModel::liveChannel() const {
    return newsession::liveChannel(clientView(), aps_, channel_, channelBand_, width_);
}

// ---- roam target ----------------------------------------------------------------------------------

std::vector<NewSessionModel::RoamAP> NewSessionModel::roamAPs() const {
    return newsession::roamAPs(clientView(), aps_, neighbors_);
}
std::vector<NewSessionModel::RoamAP> NewSessionModel::shownRoamAPs() const {
    return newsession::shownRoamAPs(roamAPs(), apFilter_);
}
std::optional<NewSessionModel::RoamAP> NewSessionModel::chosenRoamAP() const {
    return newsession::chosenRoamAP(clientView(), aps_, neighbors_, roamChoice_);
}
std::array<std::pair<std::string, bool>, 3> NewSessionModel::roamBands(const RoamAP& ap) const {
    return newsession::roamBands(clientView(), ap);
}

void NewSessionModel::settleRoamBand() {
    const auto chosen = chosenRoamAP();
    // With no access point found for the choice there is nothing to settle against, and the band
    // stays as it is.
    if (!chosen) return;
    setRoamBand(settledRoamBand(clientView(), chosen, roamBand_));
}

void NewSessionModel::chooseRoam(RoamChoice choice) {
    // Choosing the same entry again changes nothing. Going on would clear a band the user has
    // picked for that access point and settle it anew.
    if (choice == roamChoice_) return;
    setRoamChoice(choice);
    if (std::holds_alternative<RoamChoiceChannel>(choice)) {
        // The client's own band is the starting value for a typed channel. When none can be told,
        // the band set earlier stays. Going through setRoamChannelBand() also clears a width the
        // new band does not offer.
        if (const auto band = roamChannelBandFor(clientView())) setRoamChannelBand(*band);
    }
    if (std::holds_alternative<RoamChoiceAP>(choice)) {
        // The stored band was picked for the previous access point. It is cleared first so that
        // settleRoamBand() starts from none and does not carry it over.
        setRoamBand(std::nullopt);
        settleRoamBand();
    }
}

RoamForm NewSessionModel::roamForm() const {
    return RoamForm{roamChoice_, roamBand_, roamChannel_, roamChannelBand_, roamWidth_};
}

std::optional<RoamTarget> NewSessionModel::roamTarget() const {
    // The automatic choice has no target. Leaving here spares working out the access point list,
    // which the call below builds for its arguments whatever the choice is.
    if (std::holds_alternative<RoamChoiceAutomatic>(roamChoice_)) return std::nullopt;
    return newsession::roamTarget(clientView(), chosenRoamAP(), roamForm());
}

std::optional<ChannelSpan> NewSessionModel::roamTargetSpan() const { return newsession::roamTargetSpan(roamTarget()); }

// ---- Mist readiness and the site list --------------------------------------------------------------

void NewSessionModel::prepareMist(std::function<void()> done) {
    // The callback is queued before anything else, so the three cases share one list: an answer
    // already here runs it at once, a read under way runs it when it ends, and a first call starts
    // the read.
    if (done) mistWaiting_.push_back(std::move(done));
    if (mistMade_) {
        if (!preparingMist()) {
            // The list is taken out and emptied before the callbacks run. One of them may call
            // prepareMist() again, and that would add to the vector while it is being walked.
            auto waiting = std::move(mistWaiting_);
            mistWaiting_.clear();
            for (auto& then : waiting) then();
        }
        return;
    }
    // Set before the read starts, not when it ends: a second call made meanwhile then takes the
    // branch above and does not ask for another read.
    setMistMade(true);
    // May run twice for one read, first for the store's silence and later for its real answer.
    // Since the list is emptied each time, the second run reaches just those that were queued in
    // between.
    const auto answered = [this] {
        auto waiting = std::move(mistWaiting_);
        mistWaiting_.clear();
        for (auto& then : waiting) then();
    };
    // The secret store may ask to be unlocked and wait for the user: never on the main thread, and
    // one read for every sheet of the process.
    operations_.mistReads->read(
        *port_, mistMaking(), this,
        [this, answered](std::shared_ptr<const MistClient> client, std::exception_ptr error, bool silent) {
            // This has to be tested first. In the silent case both client and error are null, and
            // the last branch would take that for a Mist that is not set up.
            if (silent) {
                setMistProblem(std::string(secretStoreSilent));
            } else if (error) {
                setMistProblem(mistProblemText(error));
            } else {
                // An answer after the store's silence replaces its sentence.
                setMistProblem(client ? std::nullopt : std::optional<std::string>("Mist is not set up."));
                // The problem is set first because it looks at the client, which the move here
                // leaves empty.
                setMist(std::move(client));
            }
            answered();
        });
}

// Made at the first call and kept for the whole process, so models that come and go meet in the
// same object and can join each other's read.
const std::shared_ptr<MistReads>& MistReads::shared() {
    static const auto reads = std::make_shared<MistReads>(secretStoreWait);
    return reads;
}

// One read runs at a time, with the `make` of whoever asked first; a later asker joins it and its
// own `make` is not used. `then` may be called twice: with silent set when the wait has passed,
// and with the client or the error once the read has ended. It is not called when its context is
// gone.
void MistReads::read(StorePort& port, Make make, QObject* context, Then then) {
    auto* application = QCoreApplication::instance();
    if (current_) {
        // Whoever joins a read already known to be silent has missed that announcement and gets it
        // now. It is queued, not called from within read(), so the caller has returned before its
        // callback runs. The real answer still follows, as the asker also joins the list below.
        if (current_->silent && application)
            QMetaObject::invokeMethod(
                application, [context = QPointer<QObject>(context), then] { if (context) then(nullptr, nullptr, true); },
                Qt::QueuedConnection);
        current_->waiting.push_back({context, std::move(then)});
        return;
    }
    // The batch object is also the identity of the read. The timer and the answer compare it with
    // current_ to see whether theirs is still the one under way.
    current_ = std::make_shared<Batch>();
    current_->waiting.push_back({context, std::move(then)});
    const std::weak_ptr<MistReads> self = weak_from_this();
    // The timer hangs on the application and not on the first asker, whose sheet may close while
    // others still wait for the same read.
    if (wait_ && application)
        port.sleep(*wait_, application, [self, batch = std::weak_ptr<Batch>(current_)] {
            // By the time this fires the read may have ended and another may have begun. A batch
            // that is gone, or is no longer current_, is not the silent one, and nothing is
            // announced.
            const auto reads = self.lock();
            const auto waiting = batch.lock();
            if (!reads || !waiting || reads->current_ != waiting) return;
            // Marked before the callbacks, so an asker who joins from now on is told of the
            // silence by the branch at the top of read().
            waiting->silent = true;
            for (auto& asked : waiting->waiting)
                if (asked.context) asked.then(nullptr, nullptr, true);
        });
    // The job owns the batch but refers to the reads weakly: the askers get their answer even if
    // the MistReads object is gone by then.
    port.background(StorePort::Work::blocking, [self, batch = current_, make = std::move(make)] {
        std::shared_ptr<const MistClient> client;
        std::exception_ptr error;
        try {
            client = make();
        } catch (...) {
            error = std::current_exception();
        }
        auto* application = QCoreApplication::instance();
        if (!application) return;
        // The application outlives every sheet; the batch is read on the main thread alone.
        QMetaObject::invokeMethod(
            application,
            [self, batch, client = std::move(client), error] {
                // Cleared before the callbacks run, so one that asks again starts a new read.
                // Otherwise it would join a batch that has already been answered and wait for
                // nothing.
                if (const auto reads = self.lock(); reads && reads->current_ == batch) reads->current_.reset();
                for (auto& asked : batch->waiting)
                    if (asked.context) asked.then(client, error, false);
            },
            Qt::QueuedConnection);
    });
}

// The settings are read here, on the calling thread, and travel as a copy. The closure runs on a
// background thread and touches neither the model nor its settings.
std::function<std::shared_ptr<const MistClient>()> NewSessionModel::mistMaking() const {
    if (operations_.makeMist) return operations_.makeMist;
    return [setup = settings_.mistSetup()]() -> std::shared_ptr<const MistClient> {
        return AppSettings::mistClient(setup, MistTokenChain::standard());
    };
}

namespace {
template <class T>
struct Attempt {
    // The same pair as in Made, filled by attempt(). `error` is null exactly when the call
    // returned, so a reader may test either of the two.
    std::optional<T> value;
    std::exception_ptr error;
};
template <class T, class F>
Attempt<T> attempt(F&& f) {
    // Runs `f` on the spot, inside the job, where catching() wraps a making to be run later. T is
    // named by the caller, because what `f` returns need not be that exact type.
    Attempt<T> outcome;
    try {
        outcome.value = f();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}
// `error` must not be null, as rethrowing a null pointer is undefined; callers look at the value
// or the error first. A cancelled call is kept apart from a failure because it says nothing about
// Mist and is not shown to the user.
bool cancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}
// Has the same precondition as cancelled(). Mist not knowing a client's statistics is no reason
// for an error line, so loadClientStats() leaves this kind out.
bool notFound(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MistError& e) {
        return e.kind() == MistError::Kind::notFound;
    } catch (...) {
        return false;
    }
}
} // namespace

void NewSessionModel::checkMist(std::function<void()> done, std::stop_token stop) {
    const auto finish = [done] {
        if (done) done();
    };
    // With Mist off there is nothing to load, but `done` still runs, so a caller waiting on it
    // goes on.
    if (!useMist_) return finish();
    prepareMist([this, finish, stop] { loadSites(finish, stop); });
}

void NewSessionModel::loadSites(std::function<void()> finish, std::stop_token stop) {
    // A list once loaded is kept, and a repeated checkMist() costs no request. A failed load
    // leaves sites_ empty, so the next check tries again.
    if (!mist_ || !sites_.empty()) return finish();
    away<Attempt<std::vector<MistSite>>>(
        [mist = mist_, stop] { return attempt<std::vector<MistSite>>([&] { return mist->orgSites(stop); }); },
        [finish](NewSessionModel& model, Attempt<std::vector<MistSite>> loaded) {
            if (loaded.error && cancelled(loaded.error)) return finish(); // the sheet closed
            if (loaded.error) {
                model.setError(mistProblemText(loaded.error));
                return finish();
            }
            model.setSites(std::move(*loaded.value));
            // The site used last is chosen again if it is still in the list. Failing that, a list
            // with a single entry leaves no choice and that one is taken; with two or more the
            // user has to pick.
            const auto remembered = model.settings_.mistSiteID().toStdString();
            const auto& sites = model.sites_;
            auto pick = std::find_if(sites.begin(), sites.end(), [&](const MistSite& s) { return s.id == remembered; });
            if (pick == sites.end() && sites.size() == 1) pick = sites.begin();
            if (pick == sites.end()) return finish();
            // `finish` is handed on, so the end of loading waits for this site's access points and
            // for the search that follows.
            model.chooseSite(*pick, finish);
        });
}

void NewSessionModel::chooseSite(const MistSite& site, std::function<void()> done) {
    const auto finish = [done] {
        if (done) done();
    };
    // Closed before the comparison, so picking the site already chosen closes the list too.
    setSitesOpen(false);
    // The same site keeps its client, results and access points; going on would clear them all.
    if (site_ == site) return finish();
    // The new site is stored before the rest is cleared. Slots that run on the following signals
    // already see it, and a search still out for the old site finds in finishSearch() that its
    // site no longer matches.
    setSite(site);
    settings_.setMistSiteID(QString::fromStdString(site.id));
    setResults({});
    setMatchCount(0);
    setConnected(std::nullopt);
    setNamed({});
    setNameFailed({});
    setSelected(std::nullopt);
    setSelectedStats(std::nullopt);
    setChosenText(std::nullopt);
    setAPNames({});
    setAPs({});
    setNeighbors({});
    // The choice names an access point of the previous site, which the new list does not hold. A
    // typed channel does not depend on the site and stays.
    if (std::holds_alternative<RoamChoiceAP>(roamChoice_)) setRoamChoice(RoamChoiceAutomatic{});
    // The text typed for the previous site is searched again on this one.
    const auto searchAgain = [finish](NewSessionModel& model) {
        if (trimmedHorizontalSpace(model.query_).empty()) return finish();
        model.runSearch({}, finish);
    };
    if (!mist_) return searchAgain(*this);
    away<Attempt<std::vector<MistDeviceStats>>>(
        [mist = mist_, id = site.id] {
            return attempt<std::vector<MistDeviceStats>>([&] { return MistSiteAPs::load(id, *mist); });
        },
        [site, searchAgain](NewSessionModel& model, Attempt<std::vector<MistDeviceStats>> loaded) {
            // A site chosen meanwhile wins; a failed load shows nothing.
            if (model.site_ != site) return;
            if (loaded.value) {
                // An access point without a name is listed by its address, and one without an
                // address is left out. try_emplace keeps the first entry when an address comes
                // twice.
                std::map<MACAddress, std::string> names;
                for (const auto& ap : *loaded.value)
                    if (ap.mac) names.try_emplace(*ap.mac, ap.name ? *ap.name : ap.mac->description());
                // The names are collected before the next line moves the list they are read from
                // into the model.
                model.setAPNames(std::move(names));
                model.setAPs(std::move(*loaded.value));
            }
            searchAgain(model);
        });
}

std::vector<MistSite> NewSessionModel::filteredSites() const {
    const auto filter = trimmedHorizontalSpace(siteFilter_);
    // A blank filter shows the whole list, and a filter of spaces counts as blank. Matches keep
    // the order of sites_.
    if (filter.empty()) return sites_;
    std::vector<MistSite> shown;
    for (const auto& site : sites_)
        if (localizedCaseInsensitiveContains(site.name, filter)) shown.push_back(site);
    return shown;
}

void NewSessionModel::chooseSensorOnly() {
    setUseMist(false);
    // Stored as well as set, so the next model also starts without Mist: the constructor reads
    // this setting.
    settings_.setFindInMist(false);
    setError(std::nullopt);
    // Access points are known through Mist, so a choice of one cannot stand without it.
    if (std::holds_alternative<RoamChoiceAP>(roamChoice_)) setRoamChoice(RoamChoiceAutomatic{});
}

// ---- the client search ---------------------------------------------------------------------------

struct NewSessionModel::Search {
    // The value of searchCount_ when this search began. text and site beside it are likewise fixed
    // at the start, so finishSearch() can compare them with what the form holds by then.
    std::int64_t number = 0;
    std::string text;
    MistSite site;
    std::shared_ptr<const MistClient> mist;
    std::vector<MistClientQuery> queries;
    // The index of the query to send next; once it equals the number of queries, the connected
    // clients follow.
    std::size_t next = 0;
    // One list for each query that was answered, then the connected clients that match, then those
    // among them whose name had to be looked up. They are merged in that order.
    std::vector<std::vector<MistClientSummary>> lists;
    std::exception_ptr failure; // the first
    std::stop_token stop;
    std::function<void()> done;
};

void NewSessionModel::runSearch(std::stop_token stop, std::function<void()> done) {
    const auto text = trimmedHorizontalSpace(query_);
    // choose() writes the client's name into the query, and that change may lead here again. The
    // text of the chosen client therefore starts no search, while any other text gives the client
    // up and searches.
    if (chosenText_) {
        if (selected_ && text == *chosenText_) {
            if (done) done();
            return;
        }
        setSelected(std::nullopt);
        setSelectedStats(std::nullopt);
        setChosenText(std::nullopt);
    }
    if (!mist_ || !site_ || text.empty()) {
        setResults({});
        setMatchCount(0);
        // Without a site the error stays, since loadSites() may have put there why no site could
        // be loaded.
        if (site_) setError(std::nullopt);
        dropStaleSelection();
        if (done) done();
        return;
    }
    auto search = std::make_shared<Search>();
    search->text = text;
    search->site = *site_;
    search->mist = mist_;
    // Counted before the first request goes out, so that a search still running from earlier no
    // longer holds the newest number and cannot end the searching state of this one.
    search->number = countSearch();
    search->queries = MistClientQuery::siteQueries(text, 20);
    search->stop = stop;
    search->done = std::move(done);
    setSearching(true);
    searchNext(std::move(search));
}

// The queries one after another, never in parallel, then the connected clients and their names.
void NewSessionModel::searchNext(std::shared_ptr<Search> search) {
    if (search->next < search->queries.size()) {
        // The index moves on before the request leaves. Each answer calls searchNext() again from
        // a queued call, so the chain does not nest on the stack however many queries there are.
        const auto query = search->queries[search->next++];
        away<Attempt<MistClientSearch>>(
            [mist = search->mist, id = search->site.id, query, stop = search->stop] {
                return attempt<MistClientSearch>([&] { return mist->searchSiteClients(id, query, stop); });
            },
            [search](NewSessionModel& model, Attempt<MistClientSearch> answer) {
                if (answer.value) {
                    search->lists.push_back(std::move(answer.value->results));
                } else if (!search->failure) {
                    // The first failure is kept and the remaining queries still run. One that
                    // succeeds makes the failure irrelevant, as finishSearch() reports it just
                    // when no list came at all.
                    search->failure = answer.error;
                }
                model.searchNext(search);
            });
        return;
    }
    connectedClients(search->site.id, search->stop,
                     [this, search](std::vector<MistClientSummary> clients, std::exception_ptr error) {
                         // Without the connected clients there is nobody to look up by name, so
                         // the search ends with the lists the queries gave.
                         if (error) {
                             if (!search->failure) search->failure = error;
                             return finishSearch(search);
                         }
                         std::vector<MistClientSummary> matching;
                         for (auto& client : clients)
                             if (MistClientSummary::matches(client, search->text)) matching.push_back(std::move(client));
                         // A copy, because the list itself is moved on to nameConnected() next. It
                         // is added even when empty: an empty list is still an answer and keeps
                         // the search from counting as failed.
                         search->lists.push_back(matching);
                         nameConnected(std::move(matching), search->site.id, search->stop,
                                       [this, search](std::vector<MistClientSummary> named) {
                                           search->lists.push_back(std::move(named));
                                           finishSearch(search);
                                       });
                     });
}

void NewSessionModel::finishSearch(std::shared_ptr<Search> search) {
    // Every way out of this method ends in this, a dropped answer included, so the searching state
    // is settled and the caller's `done` runs in each case.
    const auto end = [this, search] {
        endSearch(search->number);
        if (search->done) search->done();
    };
    // An answer for a text, a site or a mode no longer shown is dropped.
    if (search->stop.stop_requested() || !useMist_ || trimmedHorizontalSpace(query_) != search->text || site_ != search->site)
        return end();
    auto merged = MistClientSummary::merged(search->lists);
    // Counted before the cut. With 73 merged matches, matchCount_ becomes 73 while 50 results are
    // kept, and moreMatchesNote() makes its sentence from the two numbers.
    setMatchCount(static_cast<std::int64_t>(merged.size()));
    if (merged.size() > 50) merged.resize(50);
    setResults(std::move(merged));
    // While a client is chosen, the error line may belong to the reading of its statistics, so a
    // search that ends then leaves it alone.
    if (!chosenText_) {
        // Only a search whose every call failed tells why.
        const bool allFailed = search->lists.empty() && search->failure;
        setError(allFailed ? std::optional(mistProblemText(search->failure)) : std::nullopt);
    }
    dropStaleSelection();
    // A full address that finds exactly its own client needs no click and is chosen at once. The
    // comparison with selected_ keeps the same summary from being chosen and read a second time.
    const auto typed = typedMAC();
    if (typed && results_.size() == 1 && results_[0].mac == typed && selected_ != results_[0]) {
        // `end` runs only once the client's statistics have been read, so the search is shown as
        // over here already.
        if (searchCount_ == search->number) setSearching(false);
        return choose(results_[0], end);
    }
    end();
}

void NewSessionModel::endSearch(std::int64_t number) {
    // If search 4 ends after search 5 has begun, the count is 5 and the searching state stays on
    // until search 5 ends.
    if (searchCount_ == number) setSearching(false);
}

void NewSessionModel::connectedClients(const std::string& site, std::stop_token stop,
                                       std::function<void(std::vector<MistClientSummary>, std::exception_ptr)> then) {
    const auto budget = mist_ ? mist_->budget() : nullptr;
    // The kept list serves again for 30 seconds, longer when the rate budget asks for it: at a
    // slowdown of 2 it is used for 60 seconds. Typing several texts in a row thus costs one
    // reading of the site's clients.
    const double lifetime = 30 * (budget ? budget->slowdown() : 1);
    if (connected_ && connected_->site == site && now() - connected_->time < lifetime) return then(connected_->clients, nullptr);
    // A fresh list gives the addresses whose look-up failed another chance. While the old list
    // serves they are not asked again, since needsName() leaves them out.
    setNameFailed({});
    away<Attempt<std::vector<MistClientSummary>>>(
        [mist = mist_, site, stop] {
            return attempt<std::vector<MistClientSummary>>([&] { return mist->siteClients(site, stop); });
        },
        [site, then](NewSessionModel& model, Attempt<std::vector<MistClientSummary>> read) {
            if (read.value) {
                // The time is that of the answer, not of the request, and the kept list is a copy
                // because the next line moves the original to the caller.
                model.setConnected(Connected{site, model.now(), *read.value});
                return then(std::move(*read.value), nullptr);
            }
            // A failing read is kept as an empty list for the lifetime; a cancelled one is not kept.
            if (!cancelled(read.error)) model.setConnected(Connected{site, model.now(), {}});
            then({}, read.error);
        });
}

// Both outcomes settle an address. named_ also holds clients that turned out to have no hostname,
// so being in it does not mean that a name is known.
bool NewSessionModel::needsName(MACAddress mac) const { return !named_.contains(mac) && !nameFailed_.contains(mac); }

void NewSessionModel::nameConnected(std::vector<MistClientSummary> clients, const std::string& site, std::stop_token stop,
                                    std::function<void(std::vector<MistClientSummary>)> then) {
    // Holds each matching client without a hostname, also those looked up by an earlier search.
    // lookUpNames() collects from this list, so names already known are given back without a
    // request.
    std::vector<MACAddress> macs;
    for (const auto& client : clients)
        if (client.mac && !client.hostname) macs.push_back(*client.mac);
    auto pending = std::make_shared<std::vector<MACAddress>>();
    for (MACAddress mac : macs) {
        // At most five look-ups are sent for one search. With twelve unknown addresses the first
        // five are asked now; a later search finds those settled and goes on with the next five.
        if (pending->size() == 5) break;
        // Mist may list a client twice: one look-up answers for both.
        const bool asked = std::find(pending->begin(), pending->end(), mac) != pending->end();
        if (needsName(mac) && !asked) pending->push_back(mac);
    }
    std::reverse(pending->begin(), pending->end()); // taken from the back
    lookUpNames(std::move(pending), std::move(macs), site, stop, std::move(then));
}

void NewSessionModel::lookUpNames(std::shared_ptr<std::vector<MACAddress>> pending, std::vector<MACAddress> macs,
                                  std::string site, std::stop_token stop,
                                  std::function<void(std::vector<MistClientSummary>)> then) {
    // The end of the chain: whatever names are known by now are returned, including those found
    // before this search. Addresses with no hostname found are left out.
    if (pending->empty()) {
        std::vector<MistClientSummary> named;
        for (MACAddress mac : macs)
            if (const auto found = named_.find(mac); found != named_.end() && found->second.hostname)
                named.push_back(found->second);
        return then(std::move(named));
    }
    const MACAddress mac = pending->back();
    pending->pop_back();
    away<Attempt<MistClientSearch>>(
        [mist = mist_, site, mac, stop] {
            return attempt<MistClientSearch>([&] { return mist->searchSiteClients(site, MistClientQuery::mac(mac), stop); });
        },
        [pending, macs = std::move(macs), site, stop, then = std::move(then), mac](NewSessionModel& model,
                                                                                  Attempt<MistClientSearch> answer) mutable {
            if (answer.value) {
                const auto& results = answer.value->results;
                const auto found = std::find_if(results.begin(), results.end(),
                                                [&](const MistClientSummary& r) { return r.mac == mac; });
                // An address missing from Mist's answer is stored as a bare summary. needsName()
                // then takes it as settled, and it is not asked for again until another site is
                // chosen.
                model.insertNamed(mac, found != results.end() ? *found : MistClientSummary(mac));
            } else if (cancelled(answer.error)) {
                // A cancelled search sends no further look-ups. The call below then finds nothing
                // pending and returns the names gathered so far, so the search still comes to its
                // end.
                pending->clear();
            } else {
                model.insertNameFailed(mac);
            }
            model.lookUpNames(pending, std::move(macs), std::move(site), stop, std::move(then));
        });
}

std::optional<MACAddress> NewSessionModel::typedMAC() const {
    // An address typed while Mist is off belongs to mac_, not to the query, and so is no address
    // for the search.
    if (!useMist_) return std::nullopt;
    const auto text = trimmedHorizontalSpace(query_);
    if (auto strict = MACAddress::parse(text)) return strict;
    return MACAddress::parseTyped(text);
}

// A selection stays if its address is the one typed or is among the results. One without an
// address cannot be compared and is left as it is.
void NewSessionModel::dropStaleSelection() {
    if (!selected_ || !selected_->mac) return;
    const MACAddress mac = *selected_->mac;
    if (typedMAC() == mac) return;
    if (std::any_of(results_.begin(), results_.end(), [&](const MistClientSummary& r) { return r.mac == mac; })) return;
    setSelected(std::nullopt);
    setSelectedStats(std::nullopt);
}

void NewSessionModel::choose(const MistClientSummary& given, std::function<void()> done) {
    // A copy: the caller may hand an entry of the results this clears.
    const MistClientSummary summary = given;
    setSelected(summary);
    setSelectedStats(std::nullopt);
    // Until this holds the client's address again, problem() answers that the client is being
    // read. It is set again when the reading ends, when the wait runs out or when the user stops
    // it.
    setStatsWaitOver(std::nullopt);
    setError(std::nullopt);
    const std::string text = summary.hostname ? *summary.hostname : summary.mac ? summary.mac->description() : "unknown";
    // Set ahead of the query. If a slot on the query's change starts a search, runSearch() finds
    // the text equal to this one and returns; the other way round it would drop the client just
    // chosen. It is stored trimmed because runSearch() compares trimmed text.
    setChosenText(trimmedHorizontalSpace(text));
    setQuery(text);
    setResults({});
    setMatchCount(0);
    // The reading of the client chosen before is stopped before its stop source is replaced, since
    // nothing could reach it through the model afterwards.
    if (clientFetch_) clientFetch_->request_stop();
    auto fetch = std::make_shared<std::stop_source>();
    setClientFetch(fetch);
    loadClientStats(summary, fetch, std::move(done));
}

void NewSessionModel::stopClientFetch() {
    if (clientFetch_) clientFetch_->request_stop();
    // Marks the wait as over for this client, so problem() no longer holds up the start although
    // its statistics were not read.
    setStatsWaitOver(selected_ ? selected_->mac : std::nullopt);
}

bool NewSessionModel::showsResults() const {
    if (selected_) return false;
    // A typed address opens the list even when nothing was found, and a chosen client closes it
    // whatever the results are.
    return typedMAC() || !results_.empty();
}

std::optional<std::string> NewSessionModel::moreMatchesNote() const {
    // With 12 matches and 12 results there is nothing more to tell. With 73 matches and 50 results
    // the sentence names both numbers.
    if (static_cast<std::int64_t>(results_.size()) >= matchCount_) return std::nullopt;
    return fmt::format("Showing the {} seen most recently of {} matches. Type more to narrow the list.", results_.size(),
                       matchCount_);
}

std::optional<std::string> NewSessionModel::seenText(const MistClientSummary& summary) const {
    if (!summary.timestamp) return std::nullopt;
    const double age = now() - *summary.timestamp;
    // Whole units as doubles: a timestamp far in the past must not pass through an integer.
    if (!(age >= 60)) return std::string("now");
    // Truncated before formatting because the format would round. At 5400 seconds the next line
    // divides to 1.5 and says "1 h ago", where rounding alone would say 2. An age below 60, a
    // timestamp ahead of the clock or one that is not a number has already become "now".
    if (age < 3600) return fmt::format("{:.0f} min ago", std::trunc(age / 60));
    if (age < 86400) return fmt::format("{:.0f} h ago", std::trunc(age / 3600));
    return fmt::format("{:.0f} d ago", std::trunc(age / 86400));
}

std::string NewSessionModel::apText(MACAddress mac) const {
    const auto found = apNames_.find(mac);
    return found != apNames_.end() ? found->second : mac.description();
}

std::string NewSessionModel::resultDetail(const MistClientSummary& summary) const {
    // Names from Mist, one after another in a line of ours: each isolated.
    std::vector<std::string> parts;
    if (summary.username) parts.push_back(isolated(*summary.username));
    if (summary.ap) {
        const auto found = apNames_.find(*summary.ap);
        parts.push_back(found != apNames_.end() ? isolated(found->second) : summary.ap->description());
    }
    if (summary.ssid) parts.push_back(isolated(*summary.ssid));
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : " \u00b7 ") + part;
    return text;
}

std::vector<std::pair<std::string, std::string>> NewSessionModel::chosenRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    if (!selected_) return rows;
    const MistClientStats* stats = selectedStats_ ? &*selectedStats_ : nullptr;
    // For each row the statistics come first, as they are read for this one client, and the search
    // result fills in what they do not give.
    const auto ap = stats && stats->apMAC ? stats->apMAC : selected_->ap;
    if (ap) rows.emplace_back("Access point", apText(*ap));
    const auto ssid = stats && stats->ssid ? stats->ssid : selected_->ssid;
    if (ssid) {
        std::string network = *ssid;
        if (stats && stats->keyManagement) {
            // Takes the first part that is not empty from a list divided by slashes. For
            // "/WPA3/SAE" the first turn finds an empty part and moves the start to 1, and the
            // second finds "WPA3" and stops.
            std::string first;
            std::size_t start = 0;
            const auto& km = *stats->keyManagement;
            while (start <= km.size()) {
                const auto slash = km.find('/', start);
                auto part = km.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                if (!part.empty()) {
                    first = std::move(part);
                    break;
                }
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            network = isolated(network) + " (" + first + ")";
        }
        rows.emplace_back("Network", std::move(network));
    }
    if (stats && stats->channel) {
        const auto band = mistBandName(stats->band);
        rows.emplace_back("Channel", (band ? *band + " " : std::string()) + "ch " + std::to_string(*stats->channel));
    } else if (const auto band = mistBandName(selected_->band)) {
        // Without a channel in the statistics the row shows just the band from the search result,
        // and there is no row when that is unknown too.
        rows.emplace_back("Channel", *band);
    }
    if (stats && stats->bssid) rows.emplace_back("BSSID", stats->bssid->description());
    if (selected_->mac) rows.emplace_back("MAC", selected_->mac->description() + (clientIsBE() ? " (MLD?)" : ""));
    return rows;
}

// ---- the chosen client's statistics ------------------------------------------------------------------

void NewSessionModel::resetRoamBand() {
    // A band matters for an access point choice alone. It is settled anew because the bands on
    // offer are worked out from the client, whose statistics may just have arrived.
    if (!std::holds_alternative<RoamChoiceAP>(roamChoice_)) return;
    setRoamBand(std::nullopt);
    settleRoamBand();
}

void NewSessionModel::loadClientStats(const MistClientSummary& summary, std::shared_ptr<std::stop_source> fetch,
                                      std::function<void()> done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (!mist_ || !site_ || !summary.mac) {
        // Nothing can be read without Mist, a site and an address, but the roam band still has to
        // fit the client that is now chosen.
        resetRoamBand();
        return finish();
    }
    const MACAddress mac = *summary.mac;
    if (!fetch) fetch = std::make_shared<std::stop_source>();
    // The bounded wait: it ends the reading at statsWait unless the answer came first.
    auto waiting = std::make_shared<bool>(true);
    port_->sleep(statsWait_, this, [this, waiting, fetch, mac] {
        // Does nothing if the answer came first or the reading was stopped, by a newer choice or
        // by the user. `waiting` is shared with the answer, which clears it.
        if (!*waiting || fetch->stop_requested()) return;
        *waiting = false;
        // The request itself goes on. Only the hold on the start ends here, and an answer that
        // comes later is still stored if the client is still the chosen one.
        if (selected_ && selected_->mac == mac) setStatsWaitOver(mac);
    });
    away<Attempt<MistClientStats>>(
        [mist = mist_, id = site_->id, mac, token = fetch->get_token()] {
            return attempt<MistClientStats>([&] { return mist->clientStats(id, mac, token); });
        },
        [mac, waiting, finish](NewSessionModel& model, Attempt<MistClientStats> read) {
            // The user may have chosen another client while this was out. Its statistics, error
            // and end of waiting must not be put down to the new one.
            const auto stillChosen = [&] { return model.selected_ && model.selected_->mac == mac; };
            *waiting = false;
            if (read.value) {
                if (stillChosen()) model.setSelectedStats(std::move(read.value));
            } else if (cancelled(read.error)) {
                // A cancelled reading reports no error and loads no neighbours; whoever stopped it
                // has already set what comes next.
                model.resetRoamBand();
                return finish();
            } else if (!notFound(read.error) && stillChosen() && model.useMist_) {
                model.setError(mistProblemText(read.error));
            }
            if (stillChosen()) model.setStatsWaitOver(mac);
            model.resetRoamBand();
            model.loadNeighbours();
            model.resetRoamBand();
            finish();
        });
}

void NewSessionModel::loadNeighbours() {
    const auto band = clientBand();
    // One reading is kept for each band until the site changes. A failed one is not stored, so the
    // next chosen client on that band tries again.
    if (!mist_ || !site_ || !band || neighbors_.contains(*band)) return;
    away<Attempt<MistRRMNeighbors>>(
        [mist = mist_, id = site_->id, band = *band] {
            return attempt<MistRRMNeighbors>([&] { return MistRRMNeighbors::load(id, band, *mist); });
        },
        [site = *site_, band = *band](NewSessionModel& model, Attempt<MistRRMNeighbors> loaded) {
            // neighbors_ is keyed by the band alone. Without this check a late answer for the old
            // site would pass for the same band of the new one.
            if (!loaded.value || model.site_ != site) return;
            model.insertNeighbors(band, std::move(*loaded.value));
        });
}

// ---- readiness -----------------------------------------------------------------------------------

std::vector<NewSessionModel::MacNote> NewSessionModel::macNotes() const {
    return newsession::macNotes(macState_, liveChannel(), roamTargetSpan());
}

std::vector<PortAdvice> NewSessionModel::portAdvice() const {
    return newsession::portAdvice(sensorLine_.usbSpeeds, liveChannel(), roamTarget());
}

// A restart counts as updating too: in both states the sensor cannot serve a session, so
// canStart() and updateSensor() hold back.
static bool updating(const SensorUpdater& updater) {
    const auto& state = updater.state();
    return std::holds_alternative<SensorUpdater::Running>(state) || std::holds_alternative<SensorUpdater::Restarting>(state);
}

std::string NewSessionModel::startStatus() const {
    if (starting_) return "Starting the session.";
    return newsession::startStatus(heldElsewhere(), updating(*updater_), resetting_, sensorLine_.fit);
}

template <class Result>
void NewSessionModel::away(std::function<Result()> job, std::function<void(NewSessionModel&, Result)> then,
                           std::shared_ptr<NewSessionModel> keep) {
    // Taken on the model's own thread and followed only in the queued call. If the model goes
    // meanwhile, `then` is not run. A caller whose work must end in a change of the model passes
    // `keep`, which holds it until the answer has been handled.
    QPointer<NewSessionModel> self(this);
    // Every job of the model waits for the sensor, Mist, the disk or this computer's radios: a
    // thread of its own each, started at once.
    port_->background(StorePort::Work::blocking, [self, keep = std::move(keep), job = std::move(job),
                                                  then = std::move(then)]() mutable {
        // Runs on the background thread, so a job must carry copies and not reach into the model.
        // It has to turn its own exceptions into a result, because nothing here catches them.
        auto result = job();
        // Once the application object is gone there is no event loop left to take the answer, and
        // it is dropped.
        auto* application = QCoreApplication::instance();
        if (!application) return;
        // The application outlives every model.
        QMetaObject::invokeMethod(
            application,
            [self, keep = std::move(keep), then = std::move(then), result = std::move(result)]() mutable {
                if (self) then(*self, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

static newsession::SensorIdentity identity(const NewSessionSensor& sensor) { return {sensor.name, sensor.simulated}; }

// The sentence of a failure to make the sensor's link.
static std::string describe(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to reach the exception's text. `error` must be set, which holds
        // when withSensor() reports no sensor.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the sensor could not be reached";
    }
}

// Turns a failed reading into the line shown. `localNetwork` is none where the question was not
// asked, and something thrown that is no std::exception gets a general sentence.
static NewSessionModel::SensorLine failedLine(const std::exception_ptr& error, std::optional<bool> localNetwork,
                                              const NewSessionSensor& sensor, const SensorSources& sources) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return makeSensorLine(e, localNetwork, identity(sensor), sources);
    } catch (...) {
        return makeSensorLine(std::runtime_error("the status read failed"), localNetwork, identity(sensor), sources);
    }
}

void NewSessionModel::withSensor(std::function<void(NewSessionModel&, const NewSessionSensor*, std::exception_ptr)> then) {
    // With a link at hand `then` runs at once, before withSensor() returns; otherwise it runs from
    // a queued call. Callers have to be ready for both.
    if (sensor_) return then(*this, &*sensor_, nullptr);
    sensorWaiting_.push_back(std::move(then));
    // The first to wait starts the making and the others join it, so several requests in a row
    // make one link.
    if (sensorWaiting_.size() > 1) return; // being made already
    // The settings are read here; a simulated link reads and sorts its captures where it is made.
    away<Made<NewSessionSensor>>(
        catching(sensorMaking()),
        [settings = sensorSettings_](NewSessionModel& model, Made<NewSessionSensor> made) {
            // Emptied before the callbacks run. A callback that asks for the sensor after a
            // failure then counts as the first again and starts a new making.
            auto waiting = std::move(model.sensorWaiting_);
            model.sensorWaiting_.clear();
            // Made of settings changed since: those waiting get one of the settings as they are.
            if (settings != model.sensorSettings_) {
                // The first of these calls starts a making with the present settings, and the
                // others queue behind it. The link made of the old settings is dropped with
                // `made`.
                for (auto& then : waiting) model.withSensor(std::move(then));
                return;
            }
            // Only a link is kept: the next use tries again after a failure.
            if (made.made) model.sensor_ = std::move(made.made);
            // The pointer leads into sensor_, which a change of the settings resets. A callback
            // that goes on in the background therefore copies the link and does not keep the
            // pointer.
            for (auto& then : waiting) then(model, model.sensor_ ? &*model.sensor_ : nullptr, made.error);
        },
        weak_from_this().lock());
}

void NewSessionModel::releaseSensor() {
    if (!sensor_) return;
    // A simulated link holds its captures read and sorted: freeing them takes a while, on a thread
    // of its own, whichever owner lets go of the link last.
    port_->background(StorePort::Work::blocking, [link = std::move(sensor_->link)]() mutable { link.reset(); });
    sensor_.reset();
}

void NewSessionModel::dropSensor() {
    // Makings and fetches under way carry the count they started with. Raising it marks their
    // answers as belonging to another sensor, and they are recognised when they arrive.
    ++sensorSettings_;
    releaseSensor();
    // What another sensor kept is no leftover of this one: the next sensor's are fetched afresh.
    setLeftoversRead(false);
    setLeftovers(std::nullopt);
}

// A simulated link holds its captures read and sorted, a real one its ssh master: whoever lets go of
// it last on the main thread (a sheet closed while its link was made, a start refused, a round made
// for settings changed since) hands it to a blocking thread to be freed there.
static std::shared_ptr<const SensorLink> freedOffTheMainThread(std::shared_ptr<const SensorLink> link,
                                                                std::weak_ptr<StorePort> port) {
    if (!link) return link;
    // The pointer returned has a count of its own, and its deleter owns the original. The raw
    // pointer stays valid because the original lives inside that deleter until the last copy goes.
    const SensorLink* held = link.get();
    return std::shared_ptr<const SensorLink>(held, [link = std::move(link), port = std::move(port)](const SensorLink*) mutable {
        auto* application = QCoreApplication::instance();
        // A link let go on a background thread is freed right there. The same direct way is taken
        // when the port or the application is gone, as there is nothing left to hand it to.
        if (const auto blocking = port.lock(); blocking && application && QThread::currentThread() == application->thread()) {
            blocking->background(StorePort::Work::blocking, [link = std::move(link)]() mutable { link.reset(); });
            return;
        }
        link.reset();
    });
}

// Host and mode are copied out of the settings here, so the closure can run on another thread. The
// port is held weakly, and a link does not keep it alive through its deleter.
std::function<NewSessionSensor()> NewSessionModel::sensorMaking() const {
    auto make = operations_.sensor ? operations_.sensor
                                   : std::function<NewSessionSensor()>([host = settings_.sensorHost(),
                                                                        simulated = settings_.simulatedSession()] {
                                         auto made = AppSettings::makeSensorLink(host, simulated);
                                         return NewSessionSensor{std::move(made.link), made.name.toStdString(),
                                                                 made.simulated};
                                     });
    return [make = std::move(make), port = std::weak_ptr<StorePort>(port_)] {
        auto sensor = make();
        sensor.link = freedOffTheMainThread(std::move(sensor.link), port);
        return sensor;
    };
}

void NewSessionModel::checkSensor(std::function<void()> done) {
    withSensor([done = std::move(done)](NewSessionModel& model, const NewSessionSensor* sensor,
                                        std::exception_ptr error) mutable {
        if (!sensor) {
            // Without a link there is no sensor to name, so the line is made of the failure alone.
            SensorLine line;
            line.text = describe(error);
            line.ok = false;
            model.setSensorLine(std::move(line));
            if (done) done();
            return;
        }
        model.readStatus(*sensor, std::move(done));
    });
}

void NewSessionModel::readStatus(const NewSessionSensor& sensor, std::function<void()> done) {
    struct Round {
        std::stop_source stop;
        bool answered = false;
        bool timedOut = false;
    };
    auto round = std::make_shared<Round>();
    // The read starts now on a thread of its own, so the deadline counts from its start. It decides
    // only when the read has not answered: it then stops the read, whose job still ends the round.
    port_->sleep(8, this, [round] {
        // `round` is shared by the timer and the answer, both of which run on the main thread, so
        // plain flags are enough to tell which came first.
        if (round->answered) return;
        round->timedOut = true;
        round->stop.request_stop();
    });
    struct Read {
        std::string status;
        std::exception_ptr error;
    };
    away<Read>(
        [link = sensor.link, token = round->stop.get_token()] {
            Read read;
            try {
                read.status = checkRadios(*link, token).status;
            } catch (...) {
                read.error = std::current_exception();
            }
            return read;
        },
        [sensor, round, done = std::move(done)](NewSessionModel& model, Read read) mutable {
            round->answered = true;
            // Once the time has run out, the timeout is the result whatever the read brought back,
            // even a status. The stopped read would otherwise show its own error. 255 is the exit
            // status ssh uses for failures of its own.
            if (round->timedOut) {
                read.error = std::make_exception_ptr(SensorError::commandFailed("ssh", 255, "no answer in 8 s"));
            }
            model.finishCheck(sensor, std::move(read.status), read.error, std::move(done));
        });
}

void NewSessionModel::finishCheck(const NewSessionSensor& sensor, std::string status, std::exception_ptr error,
                                  std::function<void()> done) {
    const auto finish = [done = std::move(done)] {
        if (done) done();
    };
    if (!error) {
        setSensorLine(makeSensorLine(status, identity(sensor), sources_));
        // The line is set first, so the sensor shows as checked while its leftovers are still
        // being fetched.
        fetchLeftovers(sensor, status);
        finish();
        return;
    }
    // Something thrown that is no std::exception cannot be classified and counts as a connection
    // failure, which leads to the question about the local network.
    bool connection = true;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        connection = SensorFailure(e).kind() == SensorFailure::Kind::connection;
    } catch (...) {
    }
    // A simulated sensor uses no network, and an error from a sensor that did answer has another
    // cause. In both cases asking about the local network would explain nothing.
    if (!connection || sensor.simulated) {
        setSensorLine(failedLine(error, std::nullopt, sensor, sources_));
        finish();
        return;
    }
    away<std::optional<bool>>(operations_.localNetworkDenied,
                              [sensor, error, finish](NewSessionModel& model, std::optional<bool> denied) {
                                  model.setSensorLine(failedLine(error, denied, sensor, model.sources_));
                                  finish();
                              });
}

void NewSessionModel::fetchLeftovers(const NewSessionSensor& sensor, const std::string& status) {
    if (sensor.simulated || leftoversRead_) return;
    const SensorStatus parsed(status);
    // Software without an interface number counts as 0. So a missing number, 1 and 2 end here, and
    // 3 or more goes on to the fetch.
    if (!parsed.software || parsed.software->interface.value_or(0) < 3) return;
    // Set before the fetch starts: watchSensor() checks again and again, and without it each check
    // during a long fetch would begin another.
    setLeftoversRead(true);
    // Held weakly: a closed sheet's model lets the fetch finish without it.
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    // Its files are merged into recordings: the quit waits for it, and its stop cuts it off between
    // files, merging only those that arrived whole.
    away<std::optional<SensorLeftovers::Report>>(
        [link = sensor.link, folder, stop = SessionStore::quitStop(), awaited = SessionStore::awaitedAtQuit()] {
            // `awaited` and `stop` are captured for the length of the job: the first is not used
            // in the body, it just has to live until the fetch is over.
            return SensorLeftovers::fetch(*link, folder, SystemClock(), stop);
        },
        [settings = sensorSettings_](NewSessionModel& model, std::optional<SensorLeftovers::Report> report) {
            if (settings != model.sensorSettings_) return; // another sensor's
            if (report) {
                model.setLeftovers(std::move(report));
            } else {
                // A fetch that gave no report does not count as done, so the next successful check
                // tries again.
                model.setLeftoversRead(false);
            }
        });
}

void NewSessionModel::watchSensor(std::stop_token stop) {
    if (stop.stop_requested()) return;
    // The pause starts when the check has ended, so checks of this loop do not overlap. With a
    // retry of 5 seconds, a check that took the full 8 is followed by the next after 13. A stop is
    // noticed at the start of the next turn.
    checkSensor([this, stop] { port_->sleep(sensorRetry_, this, [this, stop] { watchSensor(stop); }); });
}

void NewSessionModel::watchAWDLAndSpace(std::stop_token stop) {
    if (stop.stop_requested()) return;
    // Asked directly on the main thread, unlike the free space in the next line, whose read may
    // hang. The loop does not wait for that answer and keeps its pace of two seconds.
    setAwdl(operations_.awdlRunning());
    updateRecordingSpace();
    port_->sleep(2, this, [this, stop] { watchAWDLAndSpace(stop); });
}

void NewSessionModel::watchMacRadios(std::stop_token stop) {
    if (stop.stop_requested()) return;
    // The next pause begins once the answer is in, so slow reads do not pile up.
    readMacRadios([this, stop] { port_->sleep(2, this, [this, stop] { watchMacRadios(stop); }); });
}

namespace {

// The free-space reads under way, one per folder for the whole process: a folder on a hung mount
// keeps one thread for good, however many sheets are opened over it, and every model that asks
// meanwhile gets that read's answer. A read belongs to the port it runs on; one of a port that is
// gone, or of another port, is none of the asker's. Main thread only.
struct SpaceRead {
    // Tells this read from another one of the same folder. An answer with another number than the
    // stored one comes from a read that has been replaced.
    std::uint64_t number = 0;
    // Held weakly, to recognise the port and not to keep it alive.
    std::weak_ptr<StorePort> port;
    std::vector<QPointer<NewSessionModel>> waiting;
};

std::map<std::filesystem::path, SpaceRead>& spaceReads() {
    static std::map<std::filesystem::path, SpaceRead> reads;
    return reads;
}

} // namespace

void NewSessionModel::updateRecordingSpace() {
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    auto& reads = spaceReads();
    // An expired port locks to null and does not equal port_, so the entry of a port that is gone
    // falls through and is replaced below.
    if (const auto found = reads.find(folder); found != reads.end() && found->second.port.lock() == port_) {
        auto& waiting = found->second.waiting;
        // watchAWDLAndSpace() asks every two seconds. Over a folder that does not answer, the list
        // would grow by one entry of this model each time without this test.
        if (std::find(waiting.begin(), waiting.end(), this) == waiting.end()) waiting.emplace_back(this);
        return;
    }
    static std::uint64_t numbers = 0;
    const auto number = ++numbers;
    // Overwrites an entry left by another port. The old read's answer then finds a different
    // number and is ignored.
    reads[folder] = SpaceRead{number, port_, {QPointer<NewSessionModel>(this)}};
    // The answer goes to whoever waits then, whether or not the model that asked first is still there.
    port_->background(StorePort::Work::blocking, [probe = operations_.freeSpace, folder, number] {
        auto bytes = probe(folder);
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [folder, number, bytes] {
                auto& reads = spaceReads();
                const auto found = reads.find(folder);
                if (found == reads.end() || found->second.number != number) return;
                // The askers are taken out and the entry erased before they are told. A slot that
                // asks again then starts a new read and does not join the one that has just ended.
                const auto waiting = std::move(found->second.waiting);
                reads.erase(found);
                for (const auto& model : waiting)
                    if (model) model->setRecordingSpace(bytes);
            },
            Qt::QueuedConnection);
    });
}

void NewSessionModel::readMacRadios(std::function<void()> done) {
    away<std::optional<MacWiFi>>(operations_.macRadios,
                                 [done = std::move(done)](NewSessionModel& model, std::optional<MacWiFi> state) {
                                     model.setMacState(std::move(state));
                                     if (done) done();
                                 });
}

void NewSessionModel::resetRadios() {
    // This test is repeated once the sensor is there: two presses while the link is still being
    // made both pass here, and the second is turned away in the callback.
    if (resetting_) return;
    withSensor([](NewSessionModel& model, const NewSessionSensor* sensor, std::exception_ptr) {
        // The actions end without a trace when the settings make no sensor.
        if (!sensor || model.resetting_) return;
        // From here canStart() refuses. The state ends after the check that follows the reset, so
        // a start cannot rest on a sensor line from before it.
        model.setResetting(true);
        // Holds the model through the reset and the check after it, even if its sheet is closed
        // meanwhile.
        auto keep = model.weak_from_this().lock();
        // The quit waits for it without cutting it off: a reset cut in the middle may leave the
        // radios unbound until the next.
        model.away<bool>(
            [link = sensor->link, awaited = SessionStore::awaitedAtQuit()] {
                // Its output and its failure do not matter: the check that follows tells.
                try {
                    link->run(SensorCommand{SensorCommand::UsbReset{}});
                } catch (...) {
                }
                return true;
            },
            [keep](NewSessionModel& model, bool) {
                QPointer<NewSessionModel> self(&model);
                model.checkSensor([self, keep] {
                    if (self) self->setResetting(false);
                });
            },
            keep);
    });
}

void NewSessionModel::updateSensor() {
    withSensor([](NewSessionModel& model, const NewSessionSensor* sensor, std::exception_ptr) {
        // A simulated sensor has no software to update. An update already running is not started
        // twice, and no second connection is made for it.
        if (!sensor || sensor->simulated || updating(*model.updater_)) return;
        auto keep = model.weak_from_this().lock();
        // The slot has to disconnect itself, but the connection exists only after connect() has
        // returned. The shared box is captured empty and filled by the assignment.
        auto connection = std::make_shared<QMetaObject::Connection>();
        // Once the update has ended, one more check shows the sensor as it now is.
        *connection = connect(model.updater_.get(), &SensorUpdater::stateChanged, &model, [&model, connection, keep] {
            if (updating(*model.updater_)) return;
            // Ends the connection after one update. Left in place, it would check again after each
            // later one, and the captured `keep` would hold the model.
            disconnect(*connection);
            model.checkSensor([keep] {});
        });
        // Started after the connection is made, so no change of state can be missed.
        model.updater_->update(sensor->link, model.sources_);
    });
}

void NewSessionModel::restartSensor() {
    withSensor([](NewSessionModel& model, const NewSessionSensor* sensor, std::exception_ptr) {
        if (!sensor || sensor->simulated) return;
        model.updater_->restart(sensor->link);
    });
}

void NewSessionModel::removeOtherRecordings() {
    withSensor([](NewSessionModel& model, const NewSessionSensor* sensor, std::exception_ptr) {
        if (!sensor || !model.leftovers_ || model.leftovers_->unknown.empty()) return;
        // A copy of the names as they stand when the user asks. The report may change while the
        // removal runs, and just these names are removed and compared later.
        const auto names = model.leftovers_->unknown;
        // The quit waits for the removal under way and stops those after it.
        model.away<std::vector<std::string>>(
            [link = sensor->link, names, stop = SessionStore::quitStop(), awaited = SessionStore::awaitedAtQuit()] {
                return SensorLeftovers::remove(*link, names, stop);
            },
            [names](NewSessionModel& model, std::vector<std::string> kept) {
                // The report is gone if the sensor was changed meanwhile, and there is no line
                // left to correct.
                if (!model.leftovers_) return;
                // Only what the sensor removed leaves the line: what it refused, or what ssh never
                // reached, is still there.
                const auto among = [](const std::vector<std::string>& list, const std::string& name) {
                    return std::find(list.begin(), list.end(), name) != list.end();
                };
                // With a, b and c asked for and b returned as kept, a and c leave the list and b
                // stays. A name that was not asked for stays as well.
                model.modifyLeftovers([&](SensorLeftovers::Report& report) {
                    std::erase_if(report.unknown,
                                  [&](const std::string& name) { return among(names, name) && !among(kept, name); });
                });
            },
            model.weak_from_this().lock());
    });
}

// ---- validation and the start ---------------------------------------------------------------------

std::optional<MACAddress> NewSessionModel::clientMAC() const {
    // None means that no client is chosen, that Mist gives no address for it, or that the typed
    // one does not parse.
    if (useMist_) return selected_ ? selected_->mac : std::nullopt;
    return parsedMAC(mac_);
}

// 5935 MHz is the primary of channel 2 in the 6 GHz band. A width left open or 20 passes, 40 and
// above does not.
static bool twentyOnly(int primaryMHz, const std::optional<int>& width) { return primaryMHz == 5935 && width && *width > 20; }

// Gives the first thing that stands in the way, or none when the form can start a session. The
// Mist questions follow the order in which each becomes answerable: no site without Mist, no
// client without a site. start() and makeStart() both rely on it.
std::optional<std::string> NewSessionModel::problem() const {
    if (useMist_) {
        if (!mist_) return mistProblem_ ? *mistProblem_ : std::string("Mist is not ready.");
        if (!site_) return "Choose a site.";
        if (!selected_) return "Choose a client.";
        if (!selected_->mac) return "Mist gives no MAC for this client.";
        // Equal addresses mean that the reading of this very client has ended, by its answer, by
        // the time limit or by the user. An address left from another client does not count.
        if (statsWaitOver_ != selected_->mac) return "Reading the client from Mist.";
    } else {
        if (!parsedMAC(mac_)) return "Enter the client’s MAC address.";
        if (auto problem = bandProblem(channel_, channelBand_, "Channel")) return problem;
        // The BSSID may be left empty. It is refused only when something is typed that does not
        // parse.
        if (!bssid_.empty() && !parsedMAC(bssid_)) return "The BSSID is not valid.";
        if (const auto primary = channelNumber(channel_, channelBand_); primary && twentyOnly(*primary, width_))
            return "6 GHz channel 2 is 20 MHz only.";
    }
    // The roam target is computed once: with an AP choice on a large site it is the costly part.
    const auto target = roamTarget();
    if (std::holds_alternative<RoamChoiceChannel>(roamChoice_)) {
        // Asked ahead of the general band check, so this combination gets its own sentence.
        if (target && twentyOnly(target->channel.primaryMHz, roamWidth_)) return "6 GHz channel 2 is 20 MHz only.";
        if (auto problem = bandProblem(roamChannel_, roamChannelBand_, "Roam target channel")) return problem;
        if (!target) return "Enter the roam target’s channel.";
    } else if (std::holds_alternative<RoamChoiceAP>(roamChoice_) && !target) {
        return "Choose a band of the roam target.";
    }
    if (const auto typed = trimmedHorizontalSpace(reference_); !typed.empty()) {
        const auto reference = MACAddress::parse(typed);
        if (!reference) return "The reference client’s MAC is not valid.";
        // Compared as parsed addresses, so a different spelling of the same one is caught too.
        if (const auto client = clientMAC(); client && *client == *reference)
            return "The reference client is the client itself.";
    }
    return std::nullopt;
}

bool NewSessionModel::canStart() const {
    if (starting_ || problem()) return false;
    // `ok` may also be none, before any check has answered. Only a check that went well lets the
    // start through.
    if (sensorLine_.ok != true) return false;
    // A tshark that has not been checked yet does not hold the start back; a check that found a
    // problem does.
    if (tshark_ && tshark_->problem()) return false;
    if (updating(*updater_) || resetting_) return false;
    return !heldElsewhere();
}

std::optional<MACAddress> NewSessionModel::thisMacReference() const {
    // A typed reference takes precedence, even one that is not a valid address: the field has to
    // be blank for this computer to step in.
    if (!compareWithThisMac_ || !trimmedHorizontalSpace(reference_).empty()) return std::nullopt;
    if (!macState_ || !macState_->on || !macState_->address) return std::nullopt;
    // When this computer is itself the client, comparing it with itself would tell nothing.
    if (macState_->address == clientMAC()) return std::nullopt;
    return macState_->address;
}

bool NewSessionModel::referenceRemembered() const {
    const auto typed = trimmedHorizontalSpace(reference_);
    // Compared trimmed, which is the form makeStart() stores.
    return !typed.empty() && typed == settings_.referenceClient().toStdString();
}

void NewSessionModel::start(double now, Started then) {
    // A second press while the link is being made is ignored, and its `then` is not called.
    // Otherwise `then` gets either a start or an error, at once when the form has a problem and
    // later from a queued call.
    if (starting_) return;
    if (auto text = problem()) return then(*this, std::nullopt, std::make_exception_ptr(NewSessionError(std::move(*text))));
    setStarting(true);
    // The session's own link, made afresh: a simulated one starts its clock at the session's start.
    away<Made<NewSessionSensor>>(
        catching(sensorMaking()),
        [now, then = std::move(then)](NewSessionModel& model, Made<NewSessionSensor> made) {
            // Cleared before `then` runs, so the callback finds the model ready for another try
            // whatever the outcome.
            model.setStarting(false);
            if (!made.made) return then(model, std::nullopt, made.error);
            std::optional<SessionStart> start;
            try {
                start.emplace(model.makeStart(now, std::move(*made.made)));
            } catch (...) {
                // A refusal by makeStart() reaches the caller the same way as a failed link. The
                // link made for this start goes with it.
                return then(model, std::nullopt, std::current_exception());
            }
            then(model, std::move(start), nullptr);
        });
}

SessionStart NewSessionModel::makeStart(double now, NewSessionSensor sensor) {
    // Asks problem() again at the moment of the refusal. The general sentence serves where a value
    // is missing although problem() names nothing.
    const auto refuse = [this]() -> NewSessionError {
        if (auto text = problem()) return NewSessionError(std::move(*text));
        return NewSessionError(useMist_ ? "Choose a client." : "Enter the client’s MAC address.");
    };
    // start() has asked this already, but the form could be edited while the link was being made,
    // so the values used below are checked once more.
    if (problem()) throw refuse();

    std::optional<LiveOptions> options;
    std::optional<SessionStart::Mist> mist;
    std::string base;
    if (useMist_) {
        if (!selected_ || !selected_->mac || !mist_ || !site_) throw refuse();
        options.emplace(*selected_->mac);
        options->channel = mistChannel();
        // The BSSID is known through the statistics alone. When the wait ran out without them the
        // session starts without one.
        options->bssid = selectedStats_ ? selectedStats_->bssid : std::nullopt;
        options->mldAfter = clientIsBE() ? 10 : 20;
        base = selected_->hostname ? *selected_->hostname : withoutColons(*selected_->mac);
        mist.emplace(mist_, *site_, *selected_);
        mist->aps = aps_;
    } else {
        const auto client = parsedMAC(mac_);
        if (!client) throw refuse();
        options.emplace(*client);
        if (const auto primary = channelNumber(channel_, channelBand_))
            options->channel = SweepChannel{*primary, width_, std::nullopt};
        // problem() has already refused a filled field that does not parse, so none here means
        // that it was left blank.
        options->bssid = parsedMAC(bssid_);
        options->mldAfter = 20;
        base = withoutColons(*client);
    }
    const auto record = settings_.recordingURL(QString::fromStdString(base), now);
    options->configuration = SessionStore::thresholds().engine;

    const auto typedReference = trimmedHorizontalSpace(reference_);
    options->reference = MACAddress::parse(typedReference);
    // In a simulated session this computer's radio plays no part, so it is not brought in as the
    // reference. A typed reference, set above, still counts.
    if (!sensor.simulated) {
        bool thisMac = false;
        if (!options->reference) {
            if (const auto address = thisMacReference()) {
                options->reference = address;
                thisMac = true;
            }
        } else if (macState_ && macState_->address && *macState_->address == *options->reference) {
            // A typed reference that happens to be this computer's own address is treated like the
            // automatic one, and gets the flow settings below as well.
            thisMac = true;
        }
        if (thisMac) {
            options->referenceIsThisMac = true;
            options->referenceFlow = settings_.referenceFlow();
        }
    }
    options->roamTarget = roamTarget();
    // A label of white space alone counts as none and leaves the option untouched.
    if (auto label = trimmedWhiteSpace(label_); !label.empty()) options->label = std::move(label);
    // Stored after the refusals above, so a form turned away there does not change what is
    // remembered. An empty field is stored too and clears the earlier reference.
    settings_.setReferenceClient(QString::fromStdString(typedReference));

    // The options, link and name are moved out here, so anything that still needs them has to come
    // before this line.
    SessionStart start(std::move(*options), std::move(sensor.link), std::move(sensor.name), sensor.simulated,
                       std::move(mist));
    start.record = record;
    return start;
}

} // namespace veltrane
