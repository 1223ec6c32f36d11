#pragma once

// Everything the new-session sheet shows and edits, and the rules that turn the form into the start
// of a live session. One model per opening of the sheet; main thread only.
//
// Writes follow one rule: a value equal to the held one (texts after NFC) is stored silently, a
// different one is stored and then signalled once. The Mist client and the connected clients have
// no equality and signal every write; the in-place operations (a search counted, a name looked up
// or failed, a band's neighbours, the leftovers changed) always signal. A band write keeps its
// width valid: both are stored before either signals.
//
// Ownership: hand the model around as the shared pointer `make` gives; the last owner may let go of
// it on any thread, the model itself is deleted on the main thread.

#include "AppSettings.hpp"
#include "SensorReadiness.hpp"
#include "SensorUpdater.hpp"
#include "StorePort.hpp"

#include "analysis/channels/Band.hpp"
#include "decode/check/TsharkCheck.hpp"
#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/MacWiFi.hpp"
#include "live/plan/run/SessionStart.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSite.hpp"
#include "newsession/ClientFacts.hpp"
#include "newsession/RoamChoices.hpp"
#include "recording/leftovers/SensorLeftovers.hpp"
#include "sensor/SensorLink.hpp"
#include "sensorpackage/SensorFit.hpp"
#include "sensorpackage/SensorSources.hpp"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

// What the start of a session refuses with while the form is not complete; what() is the sentence
// the sheet shows, nothing added.
class NewSessionError : public Error {
public:
    explicit NewSessionError(std::string text) : Error(std::move(text)) {}
    friend bool operator==(const NewSessionError& a, const NewSessionError& b) { return a.message() == b.message(); }
};

// The sensor link the settings call for, with its display name.
struct NewSessionSensor {
    std::shared_ptr<const SensorLink> link;
    std::string name;
    bool simulated = false; // the link plays a recording instead of reaching a sensor
};

// The decoder check the sheet runs: the decoder's own reference capture, 10 s. Blocks its caller.
TsharkCheck defaultTsharkCheck(std::optional<std::string> path);

// The process's read of the Mist client from the secret store, shared: a store that never answers
// holds one blocking thread however many sheets open over it, since a read asked for while one is
// under way joins it. With a wait, a read that has not answered within it is told as silent to each
// that asked (and at once to each that joins it later); its outcome, should it come, follows.
//
// Threads: read() and what it tells on the main thread; the read itself on a blocking thread.
class MistReads : public std::enable_shared_from_this<MistReads> {
public:
    using Make = std::function<std::shared_ptr<const MistClient>()>;
    // The client or what the making threw; or, with `silent`, neither yet.
    using Then = std::function<void(std::shared_ptr<const MistClient> client, std::exception_ptr error, bool silent)>;

    explicit MistReads(std::optional<double> wait = std::nullopt) : wait_(wait) {}

    // The process's, over its secret store: a wait of secretStoreWait.
    static const std::shared_ptr<MistReads>& shared();
    // How long the process's reads wait for the secret store before they are told as silent, s.
    static constexpr double secretStoreWait = 10;

    // Starts `make` on `port`'s blocking threads unless a read is under way, which it joins;
    // `then` hears of it unless `context` is gone by then.
    void read(StorePort& port, Make make, QObject* context, Then then);
    bool underWay() const { return static_cast<bool>(current_); }

private:
    struct Waiting {
        QPointer<QObject> context;
        Then then;
    };
    struct Batch {
        std::vector<Waiting> waiting;
        bool silent = false;
    };
    std::optional<double> wait_;
    std::shared_ptr<Batch> current_;
};

class NewSessionModel : public QObject, public std::enable_shared_from_this<NewSessionModel> {
    Q_OBJECT

public:
    using RoamChoice = newsession::RoamChoice;
    using RoamAP = newsession::RoamAP;

    using SensorLine = newsession::SensorLine;
    using MacNote = newsession::MacNote;

    // A site's connected clients as last read.
    struct Connected {
        std::string site;
        double time = 0; // seconds since 1970
        std::vector<MistClientSummary> clients;
    };

    // The outside probes; an empty one takes its default. The blocking ones are run off the main
    // thread by their callers.
    struct Operations {
        // The Mist client: any thread, may throw. The default makes the settings' client from their
        // Mist set-up as it is when it is asked for (the secret store may ask to be unlocked).
        std::function<std::shared_ptr<const MistClient>()> makeMist;
        // The sensor's link: any thread, may throw. The default makes the settings' link from the
        // settings as they are when it is asked for (a simulated one reads its captures).
        std::function<NewSessionSensor()> sensor;
        std::function<std::optional<bool>()> localNetworkDenied;       // any thread, blocks up to 2 s
        std::function<bool()> awdlRunning;                             // any thread
        std::function<std::optional<MacWiFi>()> macRadios;             // any thread
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace; // any thread
        std::function<TsharkCheck(std::optional<std::string>)> tsharkCheck; // blocks
        // Where the Mist client's read is shared; when absent, the process's for the settings' own
        // client, a read of the model's own (with no wait) for a makeMist given.
        std::shared_ptr<MistReads> mistReads;
    };

    // What the sheet says while the secret store does not answer.
    static constexpr const char* secretStoreSilent =
        "The secret store does not answer: Mist can be used once it does (it may wait to be unlocked).";

    // The defaults: the settings' Mist client and sensor link, this computer's probes, the system
    // clock and the Qt port.
    explicit NewSessionModel(AppSettings& settings, QObject* parent = nullptr);
    NewSessionModel(AppSettings& settings, Operations operations, std::shared_ptr<const MacClock> clock,
                    std::shared_ptr<StorePort> port, QObject* parent = nullptr);
    ~NewSessionModel() override;

    // Models owned by shared pointers whose last release deletes the model on its own thread.
    static std::shared_ptr<NewSessionModel> make(AppSettings& settings);
    static std::shared_ptr<NewSessionModel> make(AppSettings& settings, Operations operations,
                                                 std::shared_ptr<const MacClock> clock, std::shared_ptr<StorePort> port);

    // ---- constants ----
    AppSettings& settings() const { return settings_; }
    const Operations& operations() const { return operations_; }
    double now() const { return clock_->now(); }
    const std::shared_ptr<StorePort>& port() const { return port_; }
    const std::shared_ptr<SensorUpdater>& updater() const { return updater_; }
    // Whether another window holds the sensor; main thread. The window replaces it.
    std::function<bool()> heldElsewhere = [] { return false; };

    // ---- observed fields ----
    bool useMist() const { return useMist_; }
    void setUseMist(bool value);
    const std::shared_ptr<const MistClient>& mist() const { return mist_; }
    void setMist(std::shared_ptr<const MistClient> value);
    const std::optional<std::string>& mistProblem() const { return mistProblem_; }
    void setMistProblem(std::optional<std::string> value);
    bool mistMade() const { return mistMade_; }
    void setMistMade(bool value);
    bool awdl() const { return awdl_; }
    void setAwdl(bool value);
    const std::optional<MacWiFi>& macState() const { return macState_; }
    void setMacState(std::optional<MacWiFi> value);
    const std::optional<std::int64_t>& recordingSpace() const { return recordingSpace_; }
    void setRecordingSpace(std::optional<std::int64_t> value);
    const std::vector<MistSite>& sites() const { return sites_; }
    void setSites(std::vector<MistSite> value);
    const std::string& siteFilter() const { return siteFilter_; }
    void setSiteFilter(std::string value);
    bool sitesOpen() const { return sitesOpen_; }
    void setSitesOpen(bool value);
    const std::optional<MistSite>& site() const { return site_; }
    void setSite(std::optional<MistSite> value);
    const std::string& query() const { return query_; }
    void setQuery(std::string value);
    const std::vector<MistClientSummary>& results() const { return results_; }
    void setResults(std::vector<MistClientSummary> value);
    std::int64_t matchCount() const { return matchCount_; }
    void setMatchCount(std::int64_t value);
    bool searching() const { return searching_; }
    void setSearching(bool value);
    const std::optional<Connected>& connected() const { return connected_; }
    void setConnected(std::optional<Connected> value);
    const std::map<MACAddress, MistClientSummary>& named() const { return named_; }
    void setNamed(std::map<MACAddress, MistClientSummary> value);
    void insertNamed(MACAddress mac, MistClientSummary summary);
    const std::set<MACAddress>& nameFailed() const { return nameFailed_; }
    void setNameFailed(std::set<MACAddress> value);
    void insertNameFailed(MACAddress mac);
    std::int64_t searchCount() const { return searchCount_; }
    void setSearchCount(std::int64_t value);
    // Counts one more search and gives its number.
    std::int64_t countSearch();
    const std::map<MACAddress, std::string>& apNames() const { return apNames_; }
    void setAPNames(std::map<MACAddress, std::string> value);
    const std::vector<MistDeviceStats>& aps() const { return aps_; }
    void setAPs(std::vector<MistDeviceStats> value);
    const std::map<std::string, MistRRMNeighbors>& neighbors() const { return neighbors_; }
    void setNeighbors(std::map<std::string, MistRRMNeighbors> value);
    void insertNeighbors(std::string band, MistRRMNeighbors reading);
    const RoamChoice& roamChoice() const { return roamChoice_; }
    void setRoamChoice(RoamChoice value);
    const std::optional<std::string>& roamBand() const { return roamBand_; }
    void setRoamBand(std::optional<std::string> value);
    const std::string& apFilter() const { return apFilter_; }
    void setAPFilter(std::string value);
    const std::optional<MistClientSummary>& selected() const { return selected_; }
    void setSelected(std::optional<MistClientSummary> value);
    const std::optional<std::string>& chosenText() const { return chosenText_; }
    void setChosenText(std::optional<std::string> value);
    const std::optional<MistClientStats>& selectedStats() const { return selectedStats_; }
    void setSelectedStats(std::optional<MistClientStats> value);
    // The running read of the chosen client's statistics, by identity.
    const std::shared_ptr<std::stop_source>& clientFetch() const { return clientFetch_; }
    void setClientFetch(std::shared_ptr<std::stop_source> value);
    const std::optional<MACAddress>& statsWaitOver() const { return statsWaitOver_; }
    void setStatsWaitOver(std::optional<MACAddress> value);
    double statsWait() const { return statsWait_; }
    void setStatsWait(double value);
    const SensorLine& sensorLine() const { return sensorLine_; }
    void setSensorLine(SensorLine value);
    const std::optional<TsharkCheck>& tshark() const { return tshark_; }
    void setTshark(std::optional<TsharkCheck> value);
    double sensorRetry() const { return sensorRetry_; }
    void setSensorRetry(double value);
    const SensorSources& sources() const { return sources_; }
    void setSources(SensorSources value);
    bool resetting() const { return resetting_; }
    void setResetting(bool value);
    const std::optional<SensorLeftovers::Report>& leftovers() const { return leftovers_; }
    void setLeftovers(std::optional<SensorLeftovers::Report> value);
    // Changes the held report in place (nothing without one), always signalling.
    void modifyLeftovers(const std::function<void(SensorLeftovers::Report&)>& change);
    bool leftoversRead() const { return leftoversRead_; }
    void setLeftoversRead(bool value);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> value);
    const std::string& mac() const { return mac_; }
    void setMac(std::string value);
    const std::string& channel() const { return channel_; }
    void setChannel(std::string value);
    Band channelBand() const { return channelBand_; }
    void setChannelBand(Band value);
    const std::optional<int>& width() const { return width_; }
    void setWidth(std::optional<int> value);
    const std::string& bssid() const { return bssid_; }
    void setBSSID(std::string value);
    const std::string& roamChannel() const { return roamChannel_; }
    void setRoamChannel(std::string value);
    Band roamChannelBand() const { return roamChannelBand_; }
    void setRoamChannelBand(Band value);
    const std::optional<int>& roamWidth() const { return roamWidth_; }
    void setRoamWidth(std::optional<int> value);
    const std::string& reference() const { return reference_; }
    void setReference(std::string value);
    bool compareWithThisMac() const { return compareWithThisMac_; }
    void setCompareWithThisMac(bool value);
    const std::string& label() const { return label_; }
    void setLabel(std::string value);

    // ---- the chosen client's channel and band, computed on every read ----
    newsession::MistClientView clientView() const;
    std::optional<MACAddress> clientAPMAC() const;
    std::optional<std::string> clientBand() const;
    bool clientIsBE() const;
    std::optional<SweepChannel> mistChannel() const;
    std::optional<int> clientWidth() const;
    std::optional<ChannelSpan> liveChannel() const;

    // ---- roam target ----
    std::vector<RoamAP> roamAPs() const;
    std::vector<RoamAP> shownRoamAPs() const;
    std::optional<RoamAP> chosenRoamAP() const;
    std::array<std::pair<std::string, bool>, 3> roamBands(const RoamAP& ap) const;
    // Makes roamBand one the chosen AP offers.
    void settleRoamBand();
    // The menu's way of changing roamChoice.
    void chooseRoam(RoamChoice choice);
    std::optional<RoamTarget> roamTarget() const;
    std::optional<ChannelSpan> roamTargetSpan() const;

    // ---- Mist readiness and the site list ----
    // Makes the Mist client, once per model, on a blocking thread; `done` once it is made (or
    // failed), on the main thread.
    void prepareMist(std::function<void()> done = {});
    // The client is being made: the sheet's Mist line says so.
    bool preparingMist() const { return mistMade_ && !mist_ && !mistProblem_; }
    // In Mist mode: the client, then the sites (once loaded, never again) and the remembered site.
    // The sites' read ends at `stop` (the sheet's, which a closed sheet requests).
    void checkMist(std::function<void()> done = {}, std::stop_token stop = {});
    // Makes `site` the chosen one: what belonged to the previous site is cleared and the site's APs
    // are loaded; `done` once they are in (or failed).
    void chooseSite(const MistSite& site, std::function<void()> done = {});
    std::vector<MistSite> filteredSites() const;
    void chooseSensorOnly();

    // ---- the client search ----
    // One search for the current query under the search task's stop; `done` once it has ended.
    void runSearch(std::stop_token stop = {}, std::function<void()> done = {});
    // The site's connected clients, read at most once per 30 s (longer as the call budget fills).
    void connectedClients(const std::string& site, std::stop_token stop,
                          std::function<void(std::vector<MistClientSummary>, std::exception_ptr)> then);
    // Names for connected clients Mist lists without one: at most five lookups, each MAC once.
    void nameConnected(std::vector<MistClientSummary> clients, const std::string& site, std::stop_token stop,
                       std::function<void(std::vector<MistClientSummary>)> then);
    bool needsName(MACAddress mac) const;
    std::optional<MACAddress> typedMAC() const;
    void dropStaleSelection();
    void endSearch(std::int64_t number);
    // Makes `summary` the chosen client and reads its statistics; `done` once that read has ended.
    void choose(const MistClientSummary& summary, std::function<void()> done = {});
    void stopClientFetch();
    bool showsResults() const;
    std::optional<std::string> moreMatchesNote() const;
    std::optional<std::string> seenText(const MistClientSummary& summary) const;
    std::string resultDetail(const MistClientSummary& summary) const;
    std::string apText(MACAddress mac) const;
    std::vector<std::pair<std::string, std::string>> chosenRows() const;

    // ---- the chosen client's statistics ----
    // The read of the chosen client's statistics, under the fetch's stop; Start waits for it at
    // most statsWait. Then the neighbours of the client's band.
    void loadClientStats(const MistClientSummary& summary, std::shared_ptr<std::stop_source> fetch,
                         std::function<void()> done = {});
    void loadNeighbours();

    // ---- readiness ----
    // The link of the sheet's rounds and actions, made off the main thread at its first use and
    // kept until the sensor host or the simulated session changes; `then` gets it, or the failure to
    // make it (tried again at the next use), on the main thread. Only the start of a session makes
    // a link of its own.
    void withSensor(std::function<void(NewSessionModel&, const NewSessionSensor*, std::exception_ptr)> then);
    // One round of the sensor check: the status read, on a thread of its own, races an 8 s pause
    // that starts with it; the line is written when the read's job has returned, and `done` runs on
    // the main thread after it.
    void checkSensor(std::function<void()> done = {});
    // The sheet's loops, each until its token is stopped: the sensor check every `sensorRetry`
    // after a round, the AWDL state and the free space every 2 s, this computer's radios every 2 s.
    void watchSensor(std::stop_token stop);
    void watchAWDLAndSpace(std::stop_token stop);
    void watchMacRadios(std::stop_token stop);
    // Reads the free space off the main thread, one read per folder for the process at a time:
    // a folder on a hung mount must not freeze the sheet, nor hold a thread per sheet opened.
    void updateRecordingSpace();
    void readMacRadios(std::function<void()> done = {});
    // The checks view's actions; each finishes when the sheet is gone.
    void resetRadios();
    void updateSensor();
    void restartSensor();
    void removeOtherRecordings();

    std::vector<MacNote> macNotes() const;
    std::vector<PortAdvice> portAdvice() const;
    // Why Start waits while the form is complete.
    std::string startStatus() const;

    // ---- validation and the start ----
    // The first reason the form cannot start; none when it is complete.
    std::optional<std::string> problem() const;
    bool canStart() const;
    std::optional<MACAddress> clientMAC() const;
    // This computer's Wi-Fi address when it is to serve as the compare-with device.
    std::optional<MACAddress> thisMacReference() const;
    bool referenceRemembered() const;
    // A start is being made: Start shows it and takes no second press.
    bool starting() const { return starting_; }
    void setStarting(bool value);
    // Start, at `now` (seconds since 1970): the form is checked first, and a refusal comes back at
    // once; then the session's own link is made on a blocking thread (a simulated one reads and
    // sorts its captures), and the start of the form as it is then goes to `then`, or the refusal,
    // or the sensor operation's error. Nothing while a start is being made. `then` runs on the main
    // thread while the model exists.
    using Started = std::function<void(NewSessionModel&, std::optional<SessionStart>, std::exception_ptr)>;
    void start(double now, Started then);
    // The start of the session the form describes, at `now`, over `sensor`, the session's own
    // link. Throws NewSessionError; remembers the typed reference.
    SessionStart makeStart(double now, NewSessionSensor sensor);

Q_SIGNALS:
    void useMistChanged();
    void mistChanged();
    void mistProblemChanged();
    void mistMadeChanged();
    void awdlChanged();
    void macStateChanged();
    void recordingSpaceChanged();
    void sitesChanged();
    void siteFilterChanged();
    void sitesOpenChanged();
    void siteChanged();
    void queryChanged();
    void resultsChanged();
    void matchCountChanged();
    void searchingChanged();
    void connectedChanged();
    void namedChanged();
    void nameFailedChanged();
    void searchCountChanged();
    void apNamesChanged();
    void apsChanged();
    void neighborsChanged();
    void roamChoiceChanged();
    void roamBandChanged();
    void apFilterChanged();
    void selectedChanged();
    void chosenTextChanged();
    void selectedStatsChanged();
    void clientFetchChanged();
    void statsWaitOverChanged();
    void statsWaitChanged();
    void sensorLineChanged();
    void tsharkChanged();
    void sensorRetryChanged();
    void sourcesChanged();
    void resettingChanged();
    void leftoversChanged();
    void leftoversReadChanged();
    void errorChanged();
    void macChanged();
    void channelChanged();
    void channelBandChanged();
    void widthChanged();
    void bssidChanged();
    void roamChannelChanged();
    void roamChannelBandChanged();
    void roamWidthChanged();
    void referenceChanged();
    void compareWithThisMacChanged();
    void labelChanged();
    void startingChanged();

private:
    template <class T>
    void write(T& field, T value, void (NewSessionModel::*changed)());
    void writeText(std::string& field, std::string value, void (NewSessionModel::*changed)());
    void writeText(std::optional<std::string>& field, std::optional<std::string> value,
                   void (NewSessionModel::*changed)());
    void writeBand(Band& band, Band value, std::optional<int>& width, void (NewSessionModel::*bandChanged)(),
                   void (NewSessionModel::*widthChanged)());
    newsession::RoamForm roamForm() const;
    // Runs `job` on the port's pool and then `then` on the main thread while the model exists;
    // `keep` holds the model until then.
    template <class Result>
    void away(std::function<Result()> job, std::function<void(NewSessionModel&, Result)> then,
              std::shared_ptr<NewSessionModel> keep = nullptr);
    void finishCheck(const NewSessionSensor& sensor, std::string status, std::exception_ptr error,
                     std::function<void()> done);
    void fetchLeftovers(const NewSessionSensor& sensor, const std::string& status);
    void resetRoamBand();
    // How the sensor's link and the Mist client are made now: the settings are read here, on the
    // main thread.
    std::function<NewSessionSensor()> sensorMaking() const;
    std::function<std::shared_ptr<const MistClient>()> mistMaking() const;
    // The sensor host or the simulated session changed: the link and the leftovers read of the old
    // settings are let go.
    void dropSensor();
    // Lets go of the link, off the main thread.
    void releaseSensor();
    // The sites, once the Mist client is made; their read ends at `stop`.
    void loadSites(std::function<void()> finish, std::stop_token stop);
    void readStatus(const NewSessionSensor& sensor, std::function<void()> done);
    struct Search;
    void searchNext(std::shared_ptr<Search> search);
    void finishSearch(std::shared_ptr<Search> search);
    void lookUpNames(std::shared_ptr<std::vector<MACAddress>> pending, std::vector<MACAddress> macs, std::string site,
                     std::stop_token stop, std::function<void(std::vector<MistClientSummary>)> then);

    AppSettings& settings_;
    Operations operations_;
    std::shared_ptr<const MacClock> clock_;
    std::shared_ptr<StorePort> port_;
    std::shared_ptr<SensorUpdater> updater_;

    bool useMist_ = false;
    std::shared_ptr<const MistClient> mist_;
    std::optional<std::string> mistProblem_;
    bool mistMade_ = false;
    bool awdl_ = false;
    std::optional<MacWiFi> macState_;
    std::optional<std::int64_t> recordingSpace_;
    std::vector<MistSite> sites_;
    std::string siteFilter_;
    bool sitesOpen_ = false;
    std::optional<MistSite> site_;
    std::string query_;
    std::vector<MistClientSummary> results_;
    std::int64_t matchCount_ = 0;
    bool searching_ = false;
    std::optional<Connected> connected_;
    std::map<MACAddress, MistClientSummary> named_;
    std::set<MACAddress> nameFailed_;
    std::int64_t searchCount_ = 0;
    std::map<MACAddress, std::string> apNames_;
    std::vector<MistDeviceStats> aps_;
    std::map<std::string, MistRRMNeighbors> neighbors_;
    RoamChoice roamChoice_ = newsession::RoamChoiceAutomatic{};
    std::optional<std::string> roamBand_;
    std::string apFilter_;
    std::optional<MistClientSummary> selected_;
    std::optional<std::string> chosenText_;
    std::optional<MistClientStats> selectedStats_;
    std::shared_ptr<std::stop_source> clientFetch_;
    std::optional<MACAddress> statsWaitOver_;
    double statsWait_ = 5;
    SensorLine sensorLine_;
    std::optional<TsharkCheck> tshark_;
    double sensorRetry_ = 5;
    SensorSources sources_;
    bool resetting_ = false;
    std::optional<SensorLeftovers::Report> leftovers_;
    bool leftoversRead_ = false;
    std::optional<std::string> error_;
    std::string mac_;
    std::string channel_;
    Band channelBand_ = Band::ghz5;
    std::optional<int> width_;
    std::string bssid_;
    std::string roamChannel_;
    Band roamChannelBand_ = Band::ghz5;
    std::optional<int> roamWidth_;
    std::string reference_;
    bool compareWithThisMac_ = true;
    std::string label_;
    bool starting_ = false;
    std::vector<std::function<void()>> mistWaiting_;
    std::optional<NewSessionSensor> sensor_;
    // Counts the changes of the settings the link is made from: a link, or leftovers, of settings
    // changed since are not kept.
    std::uint64_t sensorSettings_ = 0;
    std::vector<std::function<void(NewSessionModel&, const NewSessionSensor*, std::exception_ptr)>> sensorWaiting_;
};

} // namespace veltrane
