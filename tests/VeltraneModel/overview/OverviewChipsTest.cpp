// Chips, the next-step line and the tiles of sessions told as frames through the real analyzer,
// with live states set member by member as a live run publishes them.

#include "overview/OverviewModel.hpp"

#include "OverviewSessions.hpp"
#include "overview/MacWiFiTexts.hpp"

#include "mist/MistFailure.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Chip = OverviewModel::Chip;
using Kind = OverviewModel::Chip::Kind;
using testing::overviewMetadata;
using testing::overviewSnapshot;

// 2026-01-01 10:15:02 UTC.
constexpr double quarterPastTen = 1767262502;

// The flag argument needs a live state: with a null `live` the && stops before the dereference and
// passes false, so the same helper serves recordings and live runs.
std::vector<Chip> chipsOf(const SessionSnapshot& snapshot, const LiveState* live) {
    return OverviewModel::makeChips(snapshot, live, live && OverviewModel::isRecording(*live));
}

// One session is judged under four states of its metadata: none at all, no end, an end, and an end
// with an import source. Comparing whole vectors also proves that no second chip slips in beside
// the expected one.
TEST(OverviewChips, RecordingsWithoutMetadataOrEnd) {
    const auto session = testing::healthySession(30);
    const auto noJSON = testing::withoutMetadata(overviewSnapshot(session, overviewMetadata(), true));
    EXPECT_EQ(chipsOf(noJSON, nullptr), (std::vector<Chip>{{"Recording incomplete: no session.json", Kind::warning}}));

    // The metadata is present here but carries no "ended" field, which is a different chip from
    // the missing session.json above. The snapshot itself is built as finished, so the warning
    // comes from the metadata and not from that flag.
    const auto unended = overviewSnapshot(session, overviewMetadata(), true);
    EXPECT_EQ(chipsOf(unended, nullptr),
              (std::vector<Chip>{{"Recording incomplete: it holds no end of the session", Kind::warning}}));
    // The argument is a JSON fragment with its own leading comma, spliced behind the fields that
    // overviewMetadata() writes. Without the comma the text would not parse.
    const auto ended = overviewSnapshot(session, overviewMetadata(R"(, "ended": 30)"), true);
    EXPECT_EQ(chipsOf(ended, nullptr), std::vector<Chip>{});
    auto importedMetadata = overviewMetadata(R"(, "ended": 30)");
    // `source` is optional and must hold a value before its file name can be set through the
    // arrow. The end is kept in the metadata, so the import chip stands alone.
    importedMetadata.source = CaptureSource{};
    importedMetadata.source->file = "lab.pcapng";
    const auto imported = overviewSnapshot(session, importedMetadata, true);
    EXPECT_EQ(chipsOf(imported, nullptr), (std::vector<Chip>{{"Imported from lab.pcapng", Kind::plain}}));
}

// The snapshot's metadata has no end, yet no "incomplete" chip appears for it below: with a live
// state the chips follow what the run reports about itself.
TEST(OverviewChips, LiveWarningsAndRecordingWarnings) {
    const auto session = testing::healthySession(30);
    auto snapshot = overviewSnapshot(session, overviewMetadata(), false);
    auto live = testing::focusingRun();
    // Of several live warnings only the newest, the last in the vector, becomes a chip. Recording
    // warnings go the other way: there the first one is shown.
    live.warnings = {"first", "second", "third"};
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{"third", Kind::warning}}));

    // Without metadata only the run's own recording warning shows, its first.
    snapshot = testing::withoutMetadata(snapshot);
    live.warnings.clear();
    // The snapshot now lacks metadata, but the "no session.json" text of the first test does not
    // show, because a run is passed. The chip is a failure here, while the incomplete recordings
    // above gave a warning.
    live.recordingWarnings = {"capB stopped", "disk full"};
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{"Recording incomplete: capB stopped", Kind::failure}}));

    // A quiet capture and the run judging its own recording.
    live.recordingWarnings.clear();
    live.judgingRecording = true;
    // Silence counts from 5 seconds on, with the bound included: 4.9 gives no sensor chip, and
    // exactly 5 gives one. The two values pin the comparison from both sides.
    live.silence = 4.9;
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{"Making the verdict from the recording", Kind::plain}}));
    live.silence = 5;
    // clientSilent() answers with an optional bool, so three outcomes must be told apart: true for
    // silent, false for not silent, and nullopt when the question does not apply in the current
    // phase. A plain truth test would mix up the last two.
    EXPECT_EQ(clientSilent(live), true);
    // The order is part of the expectation: the sensor's failure comes before the plain note about
    // the verdict.
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{"Sensor not responding", Kind::failure},
                                                           {"Making the verdict from the recording", Kind::plain}}));
    // Silence counts only while a capture runs in a watching phase.
    live.phase = LiveState::Phase::Detached{};
    EXPECT_EQ(clientSilent(live), std::nullopt);
    live.phase = LiveState::Phase::Searching{};
    // `silence` is still 5 at this point. Searching is a phase in which silence is judged, so the
    // answer is false rather than nullopt, and it is false only because no capture is left to be
    // quiet.
    live.captureKinds.clear();
    EXPECT_EQ(clientSilent(live), false);
}

// The metadata holds an end, so no chip about an incomplete recording mixes with those about Mist.
// Three separate causes are set on one series: a failure still going on, the open flag and the
// cut-off.
TEST(OverviewChips, MistFailuresAndPolls) {
    const auto session = testing::healthySession(30);
    auto snapshot = overviewSnapshot(session, overviewMetadata(R"(, "ended": 30)"), true);
    MistFailure old;
    old.kind = MistFailure::Kind::unreachable;
    old.from = quarterPastTen - 100;
    // A failure with `to` set is over. This one ended 50 seconds before the other began, and it
    // must leave no trace in the chips although it stands first in the list.
    old.to = quarterPastTen - 50;
    MistFailure open;
    open.kind = MistFailure::Kind::forbidden;
    // `to` stays unset, which marks the failure as still going on. The chip prints `from` as a
    // time of day: 1767262502 is 902 seconds after 10:00:00, hence 10:15:02.
    open.from = quarterPastTen;
    auto series = MistSeries::of({}, std::vector<MistFailure>{old, open});
    // `open` yields the chip about the last polls and `cutOff` the one about late events. The
    // second half of the test separates them: with a live run only the cut-off's chip remains,
    // though `open` is still true.
    series.open = true;
    series.cutOff = quarterPastTen + 60;
    snapshot.mistSeries = std::optional<MistSeries>(series);
    EXPECT_EQ(chipsOf(snapshot, nullptr), (std::vector<Chip>{
                                              {"Mist: token\u2019s role refused since 10:15:02", Kind::failure},
                                              {"Mist\u2019s last polls not in the recording", Kind::warning},
                                              {"Mist\u2019s late events not collected", Kind::warning},
                                          }));
    // An ended failure gives no chip; a live run's series is open by nature.
    series.failures = std::vector<MistFailure>{old};
    // The snapshot holds its own copy of the series, so a change to the local one has no effect
    // until it is assigned again.
    snapshot.mistSeries = std::optional<MistSeries>(series);
    const auto live = testing::focusingRun();
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{"Mist\u2019s late events not collected", Kind::warning}}));
}

// The Mac's Wi-Fi gets a chip only in relation to what the sensor is locked on, so the test needs
// both a lock and a Wi-Fi state, and then varies one condition after the other on the same live
// state.
TEST(OverviewChips, TheMacsWiFiBesideTheSensor) {
    const auto session = testing::healthySession(30);
    const auto snapshot = overviewSnapshot(session, overviewMetadata(), false);
    auto live = testing::focusingRun();
    // The proposal is optional too and must exist before a lock can be placed in it.
    live.lock = LockProposal{};
    live.lock->capA = LockProposal::Lock(Radio::capA, testing::storyAP1, ChannelInfo::make(Band::ghz5, 36, 80),
                                         LockProposal::Reason::Serving{});
    MacWiFi mac;
    mac.on = true;
    // 5180 MHz is channel 36, since (5180 - 5000) / 5 = 36. With 80 MHz it is the same span as
    // capA's lock, so the two overlap fully.
    mac.channel = ChannelSpan::make(5180, 80);
    live.macWiFi = mac;
    const std::vector<Chip> sameChannel{{"Mac Wi-Fi on 5 GHz ch 36, where the sensor listens", Kind::plain}};
    EXPECT_EQ(chipsOf(snapshot, &live), sameChannel);
    // This Mac as the reference client is meant to share the channel; its scanning still shows.
    live.referenceIsThisMac = true;
    // The Mac's channel still equals the lock's here; only the reference flag has changed, so it
    // alone takes the chip away.
    EXPECT_EQ(chipsOf(snapshot, &live), std::vector<Chip>{});
    // Wi-Fi that is on but has no channel reads as scanning. That warning survives the reference
    // flag, unlike the one about the shared channel.
    live.macWiFi->channel.reset();
    EXPECT_EQ(chipsOf(snapshot, &live), (std::vector<Chip>{{*chip(MacWiFi::Warning::scanning()), Kind::plain}}));
    // Not once the run is over.
    live.phase = LiveState::Phase::Finished{};
    EXPECT_EQ(chipsOf(snapshot, &live), std::vector<Chip>{});
}

// Builds a report by hand so that the wording can be tested without frames. A need is a name and
// whether it is met; the defaults leave the report without steps and without a limit.
StepReport reportWith(std::vector<StepReport::Need> needs, std::vector<Step> steps = {},
                      std::optional<std::string> limit = std::nullopt) {
    StepReport report;
    report.needs = std::move(needs);
    report.steps = std::move(steps);
    report.measurementLimit = std::move(limit);
    return report;
}

// Next::make() turns a report and three flags into one sentence, so the test is a table: each row
// fixes the winner when several things could be said. The last member of the expected value equals
// the row's `finished` flag throughout.
TEST(OverviewNext, LinesOfReports) {
    using Next = OverviewModel::Next;
    const auto complete = reportWith({{"traffic", true}, {"a login", true}});
    // The met need must stay out of the sentence. The two unmet ones are joined in their order: "a
    // login and Mist data".
    const auto lacking = reportWith({{"traffic", true}, {"a login", false}, {"Mist data", false}});
    Step optional;
    optional.text = "Open Settings.";
    // The optional step stands first on purpose: the line must pass over it and name the first
    // step that is required.
    optional.optional = true;
    Step walk;
    walk.text = "Walk the client to the far room.";
    // This report has an unmet need as well as a step. While running, the step wins, since it
    // tells what to do: "Not ready: walk the client to the far room." The step's first letter is
    // lowered to fit into the sentence.
    const auto stepping = reportWith({{"a login", false}}, {optional, walk});
    // All needs are met, yet the limit keeps the report from counting as complete, both finished
    // and running. The finished line only says that there is a limit; the running one quotes it
    // with a small first letter.
    const auto limited = reportWith({{"a login", true}}, {}, "Capture radio on USB 2");
    struct Case {
        std::string name;
        StepReport report;
        bool finished, upToHere, imported;
        Next next;
    };
    // The second member of the expected value is the check. It is set only for complete reports
    // that are not imported: even "Ready to stop." goes without it when the source is an import.
    const std::vector<Case> cases{
        {"finished, lacking", lacking, true, false, false,
         {"Recording lacks a login and Mist data.", false, true}},
        {"played back, lacking", lacking, true, true, false,
         {"Up to here, the recording lacks a login and Mist data.", false, true}},
        {"finished, limit", limited, true, false, false, {"Recording is a measurement limit.", false, true}},
        {"imported", complete, true, false, true,
         {"Imported. Capture shows what the source did not provide.", false, true}},
        {"played back, complete", complete, true, true, false, {"Complete up to here.", true, true}},
        {"finished, complete", complete, true, false, false, {"Recording complete.", true, true}},
        {"running, complete", complete, false, false, false, {"Ready to stop.", true, false}},
        {"running import, complete", complete, false, false, true, {"Ready to stop.", false, false}},
        {"running, a step", stepping, false, false, false,
         {"Not ready: walk the client to the far room.", false, false}},
        {"running, limit", limited, false, false, false, {"Not ready: capture radio on USB 2.", false, false}},
        {"running, lacking", lacking, false, false, false,
         {"Not ready: still missing a login and Mist data.", false, false}},
    };
    // The trace names the row, since a failure inside the loop would otherwise point at the same
    // source line for all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Next::make(c.report, c.finished, c.upToHere, c.imported), c.next);
    }

    // Capture files that could not be synced may lack frames that were counted and judged: the
    // line of a finished recording says so whatever else it would say, and shows no check.
    struct Unsynced {
        std::string name;
        StepReport report;
        bool finished, upToHere;
        std::vector<std::string> files;
        Next next;
    };
    // The rows pair the files with reports that have other things to say: complete, lacking and
    // limited. The last row shows that a run still going ignores the files and keeps both its line
    // and its check.
    const std::vector<Unsynced> unsynced{
        {"finished, complete", complete, true, false, {"capA.pcap"},
         {"Recording may lack frames: capA.pcap could not be synced to disk.", false, true}},
        {"played back, lacking", lacking, true, true, {"capA.pcap", "capB.pcap"},
         {"Recording may lack frames: capA.pcap and capB.pcap could not be synced to disk.", false, true}},
        {"finished, limit", limited, true, false, {"capB.pcap"},
         {"Recording may lack frames: capB.pcap could not be synced to disk.", false, true}},
        {"running, complete", complete, false, false, {"capA.pcap"}, {"Ready to stop.", true, false}},
    };
    for (const auto& c : unsynced) {
        SCOPED_TRACE("unsynced, " + c.name);
        EXPECT_EQ(Next::make(c.report, c.finished, c.upToHere, false, c.files), c.next);
    }
}

// The step report of the whole session with its context, from real sessions.
TEST(OverviewNext, OfSessions) {
    // Here the report comes from the analyzer's view of real frames. Two flags work together:
    // overviewSnapshot()'s last argument tells whether the snapshot covers the whole session,
    // makeNext()'s last one whether the recording is finished. A finished recording with a partial
    // snapshot gives the "up to here" wording.
    const auto session = testing::healthySession(120);
    const auto finished = overviewSnapshot(session, overviewMetadata(R"(, "ended": 120)"), true);
    EXPECT_EQ(OverviewModel::makeNext(finished, nullptr, false, true),
              (OverviewModel::Next{"Recording complete.", true, true}));
    // The record of a session whose capA.pcap missed its syncs.
    const auto unsynced = overviewSnapshot(
        session,
        overviewMetadata(R"(, "ended": 120, "syncFailures": [{"radio": "capA", "count": 59, "reason": "Input/output error"}])"),
        true);
    EXPECT_EQ(OverviewModel::makeNext(unsynced, nullptr, false, true),
              (OverviewModel::Next{"Recording may lack frames: capA.pcap could not be synced to disk.", false, true}));
    const auto midway = overviewSnapshot(session, overviewMetadata(R"(, "ended": 120)"), false);
    EXPECT_EQ(OverviewModel::makeNext(midway, nullptr, false, true).line, "Complete up to here.");
    const auto live = testing::focusingRun();
    // The same partial snapshot, now with a live state and not finished: "up to here" gives way to
    // the wording of a run that can be stopped.
    EXPECT_EQ(OverviewModel::makeNext(midway, &live, false, false), (OverviewModel::Next{"Ready to stop.", true, false}));

    // Joined, but nothing sent since.
    testing::SessionTraffic quiet;
    // One second of beacons, then a join and nothing more. The client is therefore connected, and
    // traffic is the one need left open.
    quiet.beacons(0, 1, -50, -65);
    quiet.join(1, testing::storyAP1);
    const auto quietEnd = overviewSnapshot(quiet, overviewMetadata(), true);
    EXPECT_EQ(OverviewModel::makeNext(quietEnd, nullptr, false, true).line, "Recording lacks traffic both ways.");
    const auto quietMidway = overviewSnapshot(quiet, overviewMetadata(), false);
    EXPECT_EQ(OverviewModel::makeNext(quietMidway, nullptr, false, true).line,
              "Up to here, the recording lacks traffic both ways.");
    // Waiting for the client to reconnect puts that step first.
    EXPECT_EQ(OverviewModel::makeNext(quietMidway, &live, true, false).line,
              "Not ready: have the user turn Wi-Fi off and on.");
}

// A healthy session without Mist data fixes all six readouts at once, and then serves to check
// that cached results belong to exactly one snapshot.
TEST(OverviewTiles, ReadoutsOfASession) {
    const auto session = testing::healthySession(120);
    const auto snapshot = overviewSnapshot(session, overviewMetadata(), true);
    const auto tiles = OverviewModel::makeTiles(snapshot, nullptr, false);
    ASSERT_EQ(tiles.size(), 6u);
    std::vector<std::string> labels;
    // The parts of a tile are flattened into one string so that a mismatch prints readably. An
    // empty note leaves two spaces between the slashes, as for Roaming, and a tile without a
    // quality ends in "-".
    for (const auto& tile : tiles) labels.push_back(tile.label + ": " + tile.value + " / " + tile.note + " / " + tile.qualityText().value_or("-"));
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Connection: WPA2 / no Mist / Good",
                          "AP to client: 100.0% delivered / 0% sent again / Good",
                          "Client to AP: 100.0% delivered / 0% sent again / Good",
                          "Coverage: \u221250 dBm / no Mist / Good",
                          "Roaming: No roam /  / Good",
                          "Channel: \u2013 / no channel load from the AP / -",
                      }));
    // The Channel tile has no quality, and the answer is still true: tiles without a judgement do
    // not count against the others.
    EXPECT_TRUE(OverviewModel::tilesAllGood(tiles));

    // Results kept for a snapshot are never those of another one, even one changed in place.
    OverviewCache cache;
    // The expected value was made without a cache, so this compares a cached build with an
    // independent one.
    EXPECT_EQ(OverviewModel::makeTiles(snapshot, nullptr, false, &cache), tiles);
    // A copy shares its content with the original until one part is replaced. Only the report is
    // exchanged here, which the cache has to notice although the analyzer behind it is the same.
    auto changed = snapshot;
    changed.report = HintReport{};
    const auto ungraded = OverviewModel::makeTiles(changed, nullptr, false, &cache);
    EXPECT_FALSE(OverviewModel::tilesAllGood(ungraded));
    // Back to the first snapshot after another one was drawn: the result must be the first one's
    // again and not the ungraded tiles stored last.
    EXPECT_EQ(OverviewModel::makeTiles(snapshot, nullptr, false, &cache), tiles);
    changed = snapshot;
    EXPECT_EQ(OverviewModel::makeTiles(changed, nullptr, false, &cache), tiles);
    // The report is altered through the snapshot that was just drawn. A cache that remembered only
    // which snapshot it saw, and not what its report held, would return the old tiles here.
    changed.report.mutate().answers.clear();
    EXPECT_NE(OverviewModel::makeTiles(changed, nullptr, false, &cache), tiles);

    // Before any association the discovered BSS's beacons stand for the AP's signal.
    testing::SessionTraffic beaconsOnly;
    // AP1 beacons at -62 dBm and AP2 at -70, and nobody joins. The expected -62 thus shows that
    // the figure comes from the entry handed in.
    beaconsOnly.beacons(0, 10, -62, -70);
    const auto unjoined = overviewSnapshot(beaconsOnly, overviewMetadata(), false);
    const auto entry = unjoined.analyzer->table.entry(testing::storyAP1);
    ASSERT_TRUE(entry);
    // Coverage is the fourth tile; at() throws instead of reading past the end should the row
    // become shorter.
    const auto coverage = [](const std::vector<OverviewModel::Tile>& t) { return t.at(3).value; };
    // Without a discovered entry there is no AP to speak of, so the value is a dash although
    // beacons were heard.
    EXPECT_EQ(coverage(OverviewModel::makeTiles(unjoined, nullptr, false)), "\u2013");
    EXPECT_EQ(coverage(OverviewModel::makeTiles(unjoined, &*entry, false)), "\u221262 dBm");
}

// Whether anything besides `probe` holds its box: a change through the only holder is made in place.
bool heldElsewhere(Indirect<SessionAnalyzer>& probe) {
    // Detects sharing by its effect: mutate() must give a shared box a copy of its own, which
    // moves the address, while a sole holder keeps it. The probe itself counts as a holder, and a
    // shared probe is detached by the test, so a second call on it would answer false.
    const SessionAnalyzer* before = &*probe;
    probe.mutate();
    return &*probe != before;
}

// The test counts how often results are made, through made(), because equal models alone would not
// show whether anything was reused. It ends by checking that a closed window's cache does not keep
// its session in memory.
TEST(OverviewCache, EachWindowKeepsItsOwnAndLetsGoWithIt) {
    const auto sessionA = testing::healthySession(120);
    const auto sessionB = testing::healthySession(60);
    // Window A sits in an optional and its cache in a unique_ptr so that both can be destroyed
    // midway, while B's live to the end of the test.
    auto windowA = std::make_optional(overviewSnapshot(sessionA, overviewMetadata(), true));
    const auto windowB = overviewSnapshot(sessionB, overviewMetadata(), true);
    auto cacheA = std::make_unique<OverviewCache>();
    OverviewCache cacheB;
    const auto live = testing::focusingRun();
    const auto modelA = OverviewModel::build(*windowA, &live, cacheA.get());
    const auto modelB = OverviewModel::build(windowB, &live, &cacheB);
    EXPECT_NE(modelA, modelB);
    // The step report and the readouts.
    EXPECT_EQ(cacheA->made(), 2u);
    EXPECT_EQ(cacheB.made(), 2u);

    // Two windows drawn in turn each reuse what they made.
    for (int round = 0; round < 3; ++round) {
        // Drawing B and A in turn is the hard case: one slot shared by both windows would be
        // overwritten at each draw and its results made again. With a cache per window both counts
        // stay at 2 after three rounds.
        EXPECT_EQ(OverviewModel::build(windowB, &live, &cacheB), modelB);
        EXPECT_EQ(OverviewModel::build(*windowA, &live, cacheA.get()), modelA);
    }
    EXPECT_EQ(cacheA->made(), 2u);
    EXPECT_EQ(cacheB.made(), 2u);
    // Without a cache nothing is kept.
    EXPECT_EQ(OverviewModel::build(*windowA, &live), modelA);

    // Window A closes, drawn last: nothing holds its session any more, and B's results stay kept.
    Indirect<SessionAnalyzer> analyzerA = windowA->analyzer;
    // The probe was taken before this reset and keeps the analyzer alive, so its address can still
    // be compared. `modelA` remains in scope as well, so the check also shows that a model does
    // not hold on to the analyzer.
    windowA.reset();
    cacheA.reset();
    EXPECT_FALSE(heldElsewhere(analyzerA));
    // A's closing must not have cleared B's results: the model is equal and the count has not
    // moved.
    EXPECT_EQ(OverviewModel::build(windowB, &live, &cacheB), modelB);
    EXPECT_EQ(cacheB.made(), 2u);
}

// tilesAllGood() skips tiles without a quality but demands at least one that is good. Two unjudged
// tiles and an empty list therefore both give false, and a single fair tile spoils the rest.
TEST(OverviewTiles, AllGoodAndQualityTexts) {
    using Tile = OverviewModel::Tile;
    Tile good;
    good.quality = Quality::good;
    Tile none;
    EXPECT_TRUE(OverviewModel::tilesAllGood({good, none, good}));
    EXPECT_FALSE(OverviewModel::tilesAllGood({none, none}));
    EXPECT_FALSE(OverviewModel::tilesAllGood({}));
    Tile fair = good;
    fair.quality = Quality::fair;
    EXPECT_FALSE(OverviewModel::tilesAllGood({good, fair}));

    EXPECT_EQ(none.qualityText(), std::nullopt);
    EXPECT_EQ(good.qualityText(), "Good");
    // The basis is added to the text only when it narrows the cause down: "sent again" is named,
    // whereas a quality resting on both delivery and repeats shows the bare word.
    fair.basis = Readout::Basis::sentAgain;
    EXPECT_EQ(fair.qualityText(), "Fair \u00B7 sent again");
    Tile poor;
    poor.quality = Quality::poor;
    poor.basis = Readout::Basis::deliveryAndSentAgain;
    EXPECT_EQ(poor.qualityText(), "Poor");
}

} // namespace
} // namespace veltrane
