// The session's state above and beside the verdict: status chips, the next-step line and the
// measurement tiles.

#include "overview/OverviewModel.hpp"

#include "overview/MacWiFiTexts.hpp"
#include "overview/PathZone.hpp"

#include "live/plan/run/LiveState.hpp"
#include "mist/MistFailure.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace veltrane {

namespace {

// The snapshot a kept result was made of: its boxes, which the key keeps alive and unchanged, so
// that equal boxes mean equal values.
struct SnapshotKey {
    // The boxes below are exactly what the two makers read through the snapshot's own fields; what
    // they take from elsewhere has to be in the input, or a change there would go unnoticed.
    Indirect<HintReport> report;
    Indirect<HintFacts> facts;
    Indirect<SessionAnalyzer> analyzer;
    Indirect<std::optional<MistSeries>> mistSeries;
    Indirect<std::optional<MistState>> mist;
    Indirect<HintConfiguration> configuration;
    Indirect<std::optional<SessionMetadata>> metadata;
    // Compared by pointer, like the boxes. Holding it here keeps its address from being reused by
    // a later object, which would otherwise read as a match.
    std::shared_ptr<const SessionSnapshot::Whole> whole;

    explicit SnapshotKey(const SessionSnapshot& s)
        : report(s.report), facts(s.facts), analyzer(s.analyzer), mistSeries(s.mistSeries), mist(s.mist),
          configuration(s.hintConfiguration), metadata(s.metadata), whole(s.whole()) {}

    // Compares which boxes are held, not what is in them, so the check does not grow with the
    // length of the session. A box made anew with equal values counts as a change and costs one
    // more making, not a wrong result.
    bool matches(const SessionSnapshot& s) const {
        return report.sharesBoxWith(s.report) && facts.sharesBoxWith(s.facts) && analyzer.sharesBoxWith(s.analyzer) &&
               mistSeries.sharesBoxWith(s.mistSeries) && mist.sharesBoxWith(s.mist) &&
               configuration.sharesBoxWith(s.hintConfiguration) && metadata.sharesBoxWith(s.metadata) &&
               whole == s.whole();
    }
};

// The last result of `make` for a snapshot and an equatable input.
template <class Input, class Result>
class LastResult {
public:
    // Answers from the kept entry when snapshot and input both match, else runs make and keeps its
    // result. Only one entry is held: asking for A, B and A again makes three times. Before the
    // first making last_ is null, which counts as a miss.
    template <class Make>
    Result get(const SessionSnapshot& snapshot, const Input& input, Make make) {
        {
            // The result is copied out while the lock is held, since another thread may replace
            // the entry right after.
            const std::lock_guard lock(mutex_);
            if (last_ && last_->key.matches(snapshot) && last_->input == input) return last_->result;
        }
        // Runs without the lock, so a slow making does not hold up other threads. Two threads that
        // miss together both make, both count, and the one that stores later is kept.
        auto result = make();
        const std::lock_guard lock(mutex_);
        ++made_;
        // Key, input and result go in as one const entry, so a reader cannot meet a new key beside
        // an old result.
        last_ = std::make_shared<const Entry>(Entry{SnapshotKey(snapshot), input, result});
        return result;
    }

    // Counts makings, not calls: a hit leaves the number as it is.
    std::size_t made() const {
        const std::lock_guard lock(mutex_);
        return made_;
    }

private:
    struct Entry {
        SnapshotKey key;
        Input input;
        Result result;
    };
    // Guards last_ and made_. It is mutable because made() is const and has to lock too.
    mutable std::mutex mutex_;
    std::shared_ptr<const Entry> last_;
    std::size_t made_ = 0;
};

} // namespace

// Each result has its own keeper, so a new step context does not drop the readouts, and new
// readout inputs do not drop the step report.
struct OverviewCache::Kept {
    LastResult<StepContext, StepReport> reports;
    LastResult<Readout::Inputs, std::vector<Readout>> readouts;
};

OverviewCache::OverviewCache() : kept_(std::make_unique<Kept>()) {}
// Defaulted here, after Kept, because destroying the unique_ptr needs the complete type.
OverviewCache::~OverviewCache() = default;

// The two counters are read one after the other under separate locks, so while another thread is
// making, the sum need not belong to a single moment.
std::size_t OverviewCache::made() const { return kept_->reports.made() + kept_->readouts.made(); }

// Gives no answer outside the three phases tested here, false without a capture or while the
// silence is short, and true from silentAfter on, the limit included. makeChips treats no answer
// as false.
std::optional<bool> clientSilent(const LiveState& live) {
    // Unlike the run's sensor connection, a watching phase without a capture is an answer: not silent.
    const auto& phase = live.phase;
    if (!phase.is<LiveState::Phase::Discovering>() && !phase.is<LiveState::Phase::Focusing>() &&
        !phase.is<LiveState::Phase::Searching>())
        return std::nullopt;
    return !live.captureKinds.empty() && live.silence >= LiveState::silentAfter;
}

// live.macWiFi must be set, as it is dereferenced at once; makeChips tests that before the call.
// Each warning gives one chip at most, in the order of the warnings.
static void addMacWiFiChips(std::vector<OverviewModel::Chip>& chips, const SessionSnapshot& snapshot,
                            const LiveState& live) {
    const auto& mac = *live.macWiFi;
    const auto spans = sensorSpans(&snapshot, &live);
    const bool clientsAP = servedByClientsAP(mac, *snapshot.analyzer);
    for (const auto& warning : mac.warnings(spans, clientsAP)) {
        // Sharing the sensor's channel is the point when this Mac is the reference client.
        if (live.referenceIsThisMac && std::holds_alternative<MacWiFi::Warning::SameChannel>(warning.value)) continue;
        if (auto text = chip(warning)) chips.push_back({std::move(*text), OverviewModel::Chip::Kind::plain});
    }
}

// The order of the tests is the order of the chips. live may be null: some tests ask for a live
// state, some for its absence, and those on Mist's series and on the metadata mostly serve both.
std::vector<OverviewModel::Chip> OverviewModel::makeChips(const SessionSnapshot& snapshot, const LiveState* live,
                                                          bool /*recording*/) {
    using Kind = Chip::Kind;
    std::vector<Chip> chips;
    const auto& metadata = *snapshot.metadata;
    const auto& series = *snapshot.mistSeries;
    if (live && clientSilent(*live).value_or(false)) chips.push_back({"Sensor not responding", Kind::failure});
    if (live && live->isRunning() && live->macWiFi) addMacWiFiChips(chips, snapshot, *live);
    if (live && live->judgingRecording) chips.push_back({"Making the verdict from the recording", Kind::plain});
    // Only the last failure counts, and only while it has no end. With failures from 10:00 to
    // 10:05 and from 10:20 on, the chip names 10:20; once the second one ends there is no chip,
    // whatever came before.
    if (series && series->failures && !series->failures->empty() && !series->failures->back().to) {
        const auto& failure = series->failures->back();
        chips.push_back({"Mist: " + std::string(MistFailure::text(failure.kind)) + " since " +
                             Format::clockTime(Format::currentZone(), failure.from),
                         Kind::failure});
    }
    if (!live) {
        if (auto judged = snapshot.judgedAtTheTime()) chips.push_back({std::move(*judged), Kind::warning});
    }
    if (metadata) {
        if (auto format = metadata->formatText())
            chips.push_back({"Newer recording (" + *format + "), read as far as this build knows", Kind::warning});
        if (metadata->source) chips.push_back({"Imported from " + metadata->source->file, Kind::plain});
    }
    // Of these warnings the last is shown, of the recording warnings below the first, so neither
    // list gives more than one chip.
    if (live && !live->warnings.empty()) chips.push_back({live->warnings.back(), Kind::warning});
    // The three cases exclude each other and their order matters: the second takes the missing
    // metadata, so the third may dereference it. With a live state a missing session.json or end
    // is not reported.
    if (live && !live->recordingWarnings.empty()) {
        chips.push_back({"Recording incomplete: " + live->recordingWarnings.front(), Kind::failure});
    } else if (!live && !metadata) {
        chips.push_back({"Recording incomplete: no session.json", Kind::warning});
    } else if (!live && !metadata->ended) {
        chips.push_back({"Recording incomplete: it holds no end of the session", Kind::warning});
    }
    if (!live && series && series->open.value_or(false))
        chips.push_back({"Mist\u2019s last polls not in the recording", Kind::warning});
    if (series && series->cutOff) chips.push_back({"Mist\u2019s late events not collected", Kind::warning});
    return chips;
}

// Fits a sentence behind a lead such as "Not ready: ", so "Start a flow" becomes "start a flow".
// Only the first byte is touched, and the cast keeps std::tolower defined for bytes above 127.
static std::string lowercasedFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The first case that applies gives the line, so the order of the tests is the order of
// importance. For a finished session that is unsynced files, a measurement limit, missing parts,
// an import, then completeness.
OverviewModel::Next OverviewModel::Next::make(const StepReport& report, bool finished, bool upToHere, bool imported,
                                              const std::vector<std::string>& unsynced) {
    Next next;
    next.finished = finished;
    next.ready = report.ready() && !imported;
    const auto missing = report.missingText();
    if (finished) {
        // Overrides ready, because a report judged complete says nothing about frames that did not
        // reach the disk. The names a.pcap, b.pcap and c.pcap are joined as "a.pcap, b.pcap and
        // c.pcap".
        if (!unsynced.empty()) {
            next.ready = false;
            std::string files = unsynced.front();
            for (std::size_t i = 1; i < unsynced.size(); ++i)
                files += (i + 1 == unsynced.size() ? " and " : ", ") + unsynced[i];
            next.line = "Recording may lack frames: " + files + " could not be synced to disk.";
        } else if (report.measurementLimit)
            next.line = "Recording is a measurement limit.";
        else if (!missing.empty())
            next.line = std::string(upToHere ? "Up to here, the recording lacks " : "Recording lacks ") + missing + ".";
        else if (imported)
            next.line = "Imported. Capture shows what the source did not provide.";
        else
            next.line = upToHere ? "Complete up to here." : "Recording complete.";
        return next;
    }
    if (report.ready()) {
        next.line = "Ready to stop.";
        return next;
    }
    // The first step that is not optional is named, so the order of report.steps decides. Its text
    // is used with its own punctuation, while the two fallbacks below add a full stop.
    const auto step = std::find_if(report.steps.begin(), report.steps.end(), [](const Step& s) { return !s.optional; });
    if (step != report.steps.end())
        next.line = "Not ready: " + lowercasedFirst(step->text);
    else if (report.measurementLimit)
        next.line = "Not ready: " + lowercasedFirst(*report.measurementLimit) + ".";
    else
        next.line = "Not ready: still missing " + missing + ".";
    return next;
}

// The report comes from the cache when one is given and is built anew when cache is null. The
// words around it are put together on each call.
OverviewModel::Next OverviewModel::makeNext(const SessionSnapshot& snapshot, const LiveState* live,
                                            bool reconnectNeeded, bool finished, OverviewCache* cache) {
    const auto& metadata = *snapshot.metadata;
    const auto& link = snapshot.analyzer->client;
    // The context is also the key of the cache: a value that StepReport::build should react to has
    // to be set here before the lookup, or an older report could be returned.
    StepContext context;
    context.fromMist = snapshot.mist->has_value() || snapshot.mistSeries->has_value();
    context.referenceGiven = (live && live->reference) || snapshot.reference().has_value();
    context.referenceIsThisMac = live && live->referenceIsThisMac;
    context.profileMissing = !link || !link->lastProfile();
    context.awaitingReconnect = reconnectNeeded;
    context.recentClientSignal = snapshot.recentClientSignal;
    context.finished = finished;
    const auto make = [&] {
        return StepReport::build(snapshot.wholeReport(), snapshot.wholeFacts(), context, *snapshot.hintConfiguration);
    };
    const auto report = cache ? cache->kept_->reports.get(snapshot, context, make) : make();
    // Differs from finished, which makeChips' caller derives from the run: without a live state a
    // snapshot that stops before the end of its recording is worded as "up to here".
    const bool upToHere = !live && !snapshot.finished;
    const bool imported = metadata && metadata->source;
    std::vector<std::string> unsynced;
    if (metadata && metadata->syncFailures)
        for (const auto& failure : *metadata->syncFailures) unsynced.push_back(std::string(rawValue(failure.radio)) + ".pcap");
    return Next::make(report, finished, upToHere, imported, unsynced);
}

static std::optional<Quality> qualityOf(std::optional<Grade> grade) {
    if (!grade) return std::nullopt;
    return quality(*grade);
}

// discovered may be null. The inputs are the key of the cache as well as the argument of the
// maker, so they are completed before the lookup.
std::vector<OverviewModel::Tile> OverviewModel::makeTiles(const SessionSnapshot& snapshot, const BSSEntry* discovered,
                                                          bool reconnectNeeded, OverviewCache* cache) {
    const auto& facts = *snapshot.facts;
    auto inputs = Readout::Inputs::fromFacts(facts, snapshot.links);
    // Before any association the discovered BSS's beacons are the best guess at the AP's signal.
    if (!facts.serving && !inputs.apSignal) inputs.apSignal = discovered ? discovered->signal.mean() : std::nullopt;
    if (const auto& mist = *snapshot.mist; mist && mist->stats() && mist->stats()->rssi)
        inputs.mistClientRSSI = mist->stats()->rssi;
    inputs.awaitingReconnect = reconnectNeeded;
    // Captures by reference, which holds because get runs it before returning and does not keep
    // it.
    const auto make = [&] {
        return Readout::Maker::readouts(*snapshot.report, facts, inputs, *snapshot.analyzer, *snapshot.mistSeries,
                                        *snapshot.hintConfiguration, snapshot.clockModel());
    };
    const auto readouts = cache ? cache->kept_->readouts.get(snapshot, inputs, make) : make();
    std::vector<Tile> tiles;
    tiles.reserve(readouts.size());
    for (const auto& readout : readouts) {
        Tile tile;
        tile.label = title(readout.question);
        tile.value = readout.value;
        tile.quality = qualityOf(readout.grade);
        tile.note = readout.note;
        tile.untested = readout.untested;
        // Without help lines tile.help stays unset rather than becoming an empty text.
        if (!readout.help.empty()) {
            std::string help;
            for (const auto& line : readout.help) help += (help.empty() ? "" : "\n") + line;
            tile.help = std::move(help);
        }
        tile.detail = readout.detail;
        tile.noteQuality = qualityOf(readout.noteGrade);
        tile.basis = readout.basis;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

// Tiles without a quality are passed over, but one graded tile is needed: good, none, good is
// true, good and fair is false, and no tiles or only ungraded ones are false.
bool OverviewModel::tilesAllGood(const std::vector<Tile>& tiles) {
    bool graded = false;
    for (const auto& tile : tiles) {
        if (!tile.quality) continue;
        graded = true;
        if (*tile.quality != Quality::good) return false;
    }
    return graded;
}

// An ungraded tile has no text at all, even when its basis is sentAgain; a graded one then reads
// "Good · sent again".
std::optional<std::string> OverviewModel::Tile::qualityText() const {
    if (!quality) return std::nullopt;
    std::string text;
    switch (*quality) {
    case Quality::good: text = "Good"; break;
    case Quality::fair: text = "Fair"; break;
    case Quality::poor: text = "Poor"; break;
    }
    if (basis == Readout::Basis::sentAgain) text += " \u00B7 sent again";
    return text;
}

} // namespace veltrane
