/*
 * Tests how data fetched from the sensor's recorder is merged into a session. recorderGaps, which
 * reads the recorder's log, and addFetchedCounts, which sums counts per radio, are tested on plain
 * values; LiveSession::mergeFetched then runs with real CaptureRecorders in a recording folder. A
 * merge changes the metadata, the status files and the run counter in place, so later expectations
 * in a test depend on the merges before them.
 */
#include "live/runner/LiveSession.hpp"

#include "VeltraneKit/recording/RecordingFolder.hpp"
#include "recording/CaptureRecorder.hpp"
#include "recording/RecordingReservation.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using Detachment = SessionMetadata::Detachment;
using Gap = Detachment::Gap;
using Fetched = Detachment::Fetched;

// A gap opens at a radio's exit and closes at that radio's next start. An exit that no start
// follows gives no gap, so capB's exit at 200 in the first case leaves nothing.
TEST(RecorderGaps, FromTheLastExitToTheNextStart) {
    struct Case {
        const char* name;
        std::string log;
        std::vector<Gap> gaps;
    };
    // With two exits in a row the later one counts, hence 101 to 105. In the case of unreadable
    // lines, an unknown role, a ts that is no number, a missing state, state=end and a tune line
    // all leave the exit at 100 open until the start at 106; the start at 107 then has nothing to
    // close.
    const Case cases[] = {
        {"an exit and a start; an exit without one",
         "cap role=capA state=exit rc=1 ts=100.0\ncap role=capB state=exit ts=200.0\ncap role=capA state=start ts=103.5\n",
         {{Radio::capA, 100, 103.5}}},
        {"two exits", "cap role=capA state=exit ts=100\ncap role=capA state=exit ts=101\ncap role=capA state=start ts=105\n",
         {{Radio::capA, 101, 105}}},
        {"a lone start", "cap role=capB state=start ts=100\n", {}},
        {"lines that do not read, and an end",
         "cap role=capA state=exit ts=100\ncap role=capC state=start ts=101\ncap role=capA state=start ts=soon\n"
         "cap role=capA ts=102\ncap role=capA state=end ts=103\ntune role=capA state=start ts=104\n"
         "cap role=capA state=start ts=106\ncap role=capA state=start ts=107\n",
         {{Radio::capA, 100, 106}}},
        {"in the order they closed",
         "cap role=capB state=exit ts=10\ncap role=capA state=exit ts=11\ncap role=capA state=start ts=12\n"
         "cap role=capB state=start ts=13\n",
         {{Radio::capA, 11, 12}, {Radio::capB, 10, 13}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters in this comparison: in the last case capB exits first, at 10, but starts
        // again last, at 13, so its gap comes second.
        EXPECT_EQ(recorderGaps(c.log), c.gaps);
    }
}

TEST(AddFetchedCounts, SumsPerRadioCapAFirst) {
    const std::vector<Fetched> fetch{{Radio::capB, 1, 3, 3}, {Radio::capA, 1, 5, 0}};
    // The three numbers are summed separately: for capB 1 + 2 = 3, 3 + 10 = 13 and 3 + 1 = 4. A
    // radio found in one list only keeps its numbers, and the result is sorted although the input
    // has capB first.
    EXPECT_EQ(addFetchedCounts(fetch, std::vector<Fetched>{{Radio::capB, 2, 10, 1}}),
              (std::vector<Fetched>{{Radio::capA, 1, 5, 0}, {Radio::capB, 3, 13, 4}}));
    EXPECT_EQ(addFetchedCounts(fetch, std::nullopt),
              (std::vector<Fetched>{{Radio::capA, 1, 5, 0}, {Radio::capB, 1, 3, 3}}));
    // A changed session.json that names a radio twice: both entries count.
    EXPECT_EQ(addFetchedCounts({}, std::vector<Fetched>{{Radio::capB, 1, 1, 0}, {Radio::capB, 2, 2, 1}}),
              (std::vector<Fetched>{{Radio::capB, 3, 3, 1}}));
    EXPECT_EQ(addFetchedCounts({}, std::nullopt), std::vector<Fetched>{});
}

class MergeFetched : public testing::RecordingFolderTest {
protected:
    void SetUp() override {
        RecordingFolderTest::SetUp();
        reservation_ = RecordingReservation::create(root_ / "rec");
        for (const auto radio : allRadios) recorders_[radio] = CaptureRecorder::init(reservation_, radio, RecordingSync::none);
        // The sensor runs 100 s ahead of this computer.
        metadata_.clock = ClockModel({ClockOffset{100, 0.01, 800}});
        // The first argument is this computer's time, the second the sensor's, 100 s apart as in
        // the clock above. The merges go to `away` at index 1; `other` shows that its neighbour
        // stays untouched.
        auto other = Detachment::beginning(700, 800);
        auto away = Detachment::beginning(900, 1000);
        away.failure = "an earlier fetch failed";
        metadata_.detachments = std::vector<Detachment>{other, away};
        // These times are this computer's, in ascending order. The capB tune at 912 ties with the
        // fetched one at sensor time 1012.
        metadata_.tunes = {{905, Radio::capA, 5180, 80, 5210, SessionMetadata::Tune::Reason::serving()},
                           {912, Radio::capB, 2437, 20, {}, {}},
                           {915, Radio::capB, 5500, 40, {}, {}}};
    }
    std::string status(Radio radio) const { return contents(root_ / "rec" / (std::string(rawValue(radio)) + ".status")); }

    LiveSession::Fetch fetch() const {
        LiveSession::Fetch fetch;
        // Selects `away`, whose stretch starts at sensor time 1000. The times in the listing,
        // logs, deaf stretches and tunes below are the sensor's.
        fetch.index = 1;
        fetch.listing = RecordListing::parse("record session=s state=ended reason=stop ended=1100 cause=dropped-eof\n");
        fetch.radios = {{Radio::capA, 1, 5, 0}};
        fetch.logs = {{"record.log", "cap role=capA state=exit ts=998\ncap role=capA state=start ts=998.5\n"
                                     "cap role=capB state=exit ts=999.5\ncap role=capB state=start ts=1001\n"},
                      {"capA.log", "stats ts=998 recv=1\nstart iface=capA insns=9\nstats ts=1005 recv=9\n"},
                      {"capB.log", "end ts=1006 recv=3\n"}};
        fetch.deaf = {{Radio::capA, 1010, 1015}};
        fetch.tunes = {{Radio::capA, 5180, 80, 5210, 1012}, {Radio::capB, 2412, 20, {}, 990}};
        fetch.serving = {Radio::capA};
        return fetch;
    }

    std::shared_ptr<RecordingReservation> reservation_;
    std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders_;
    SessionMetadata metadata_;
};

TEST_F(MergeFetched, TheFirstMergeBringsTheLogsAndASecondOnlyCountsFailuresAndDeafStretches) {
    // The counter is raised before a log is written, so from 7 the capA log becomes run 8 and the
    // capB log run 9.
    std::int64_t run = 7;
    const auto first = LiveSession::mergeFetched(fetch(), metadata_, recorders_, run);
    EXPECT_EQ(first, metadata_.detachments->at(1));
    EXPECT_EQ(first.recorder, "stop");
    EXPECT_EQ(first.cause, "dropped-eof");
    EXPECT_EQ(first.radios, (std::vector<Fetched>{{Radio::capA, 1, 5, 0}}));
    // This fetch has no failure, which clears the one an earlier fetch left in the fixture.
    EXPECT_EQ(first.failure, std::nullopt);
    // The exit 2 s before piStart belongs to an earlier stretch; the one 0.5 s before is this one's.
    EXPECT_EQ(first.gaps, (std::vector<Gap>{{Radio::capB, 999.5, 1001}}));
    EXPECT_EQ(run, 9);
    // The stats line at 998, before the stretch's start at 1000, is left out, while the start line
    // without a ts is kept. Times come out with three decimals and the run number goes at the end.
    EXPECT_EQ(status(Radio::capA), "start iface=capA insns=9 run=8\nstats ts=1005.000 recv=9 run=8\n");
    EXPECT_EQ(status(Radio::capB), "end ts=1006.000 recv=3 run=9\n");
    // The sensor's 1010 to 1015 becomes 910 to 915 here, and the window keeps the sensor's own
    // times.
    const SessionMetadata::DeafRadio deaf{Radio::capA, 910, 915, true, TimeWindow{1010, 1015}};
    EXPECT_EQ(metadata_.deafRadios, std::vector<SessionMetadata::DeafRadio>{deaf});
    // Only one of the two fetched tunes is added: the capB one at 990, ahead of the stretch,
    // leaves no entry.
    ASSERT_EQ(metadata_.tunes.size(), 4u);
    EXPECT_EQ(metadata_.tunes[2], (SessionMetadata::Tune{912, Radio::capA, 5180, 80, 5210,
                                                         SessionMetadata::Tune::Reason::deafProbe()}));
    EXPECT_EQ(metadata_.tunes[1].radio, Radio::capB); // equal times keep their order
    EXPECT_EQ(metadata_.detachments->at(0), Detachment::beginning(700, 800));

    auto again = fetch();
    again.radios = {{Radio::capA, 1, 2, 3}, {Radio::capB, 1, 4, 0}};
    again.failure = "capB-1.pcap arrived with 1 of 2 bytes; the rest of the recording stays on the sensor";
    // A running recorder has no reason to report, so the "stop" of the first merge must survive.
    again.listing = RecordListing::parse("record session=s state=running since=1000\n");
    const auto tunes = metadata_.tunes;
    const auto second = LiveSession::mergeFetched(again, metadata_, recorders_, run);
    EXPECT_EQ(second.recorder, "stop");
    // Counts add up over fetches: for capA 1 + 1 = 2, 5 + 2 = 7 and 0 + 3 = 3.
    EXPECT_EQ(second.radios, (std::vector<Fetched>{{Radio::capA, 2, 7, 3}, {Radio::capB, 1, 4, 0}}));
    EXPECT_EQ(second.failure, again.failure);
    EXPECT_EQ(second.gaps, first.gaps);
    // The same logs came again but are not written twice: the gaps set by the first merge mark
    // them as brought in, so run, status files and tunes stay as they were.
    EXPECT_EQ(run, 9);
    EXPECT_EQ(status(Radio::capB), "end ts=1006.000 recv=3 run=9\n");
    EXPECT_EQ(metadata_.tunes, tunes);
    // Deaf stretches are appended without a search for equal ones, so the same stretch now stands
    // twice.
    EXPECT_EQ(metadata_.deafRadios, (std::vector<SessionMetadata::DeafRadio>{deaf, deaf}));
}

TEST_F(MergeFetched, WithoutRecordLogOrMeasurementsOrARecorder) {
    // Without clock measurements sensor times are taken over unconverted, hence 1010 and 1012
    // below.
    metadata_.clock = ClockModel();
    auto fetch = this->fetch();
    fetch.logs.erase("record.log");
    std::map<Radio, std::shared_ptr<CaptureRecorder>> capAOnly{{Radio::capA, recorders_.at(Radio::capA)}};
    std::int64_t run = 0;
    const auto merged = LiveSession::mergeFetched(fetch, metadata_, capAOnly, run);
    // No gaps: a later fetch of the stretch can still bring the logs in.
    EXPECT_EQ(merged.gaps, std::nullopt);
    EXPECT_EQ(run, 0);
    EXPECT_EQ(status(Radio::capA), "");
    EXPECT_EQ(metadata_.deafRadios->at(0).start, 1010);
    // Without record.log the fetched tunes wait too, like the radios' own logs; only the deaf
    // stretch went in.
    EXPECT_EQ(metadata_.tunes.size(), 3u);

    fetch = this->fetch();
    const auto withLog = LiveSession::mergeFetched(fetch, metadata_, capAOnly, run);
    EXPECT_TRUE(withLog.gaps);
    EXPECT_EQ(run, 1); // capB's log has no recorder to go to
    EXPECT_EQ(status(Radio::capB), "");
    // Unconverted, 1012 sorts behind the fixture's last tune at 915.
    EXPECT_EQ(metadata_.tunes[3].time, 1012);

    // The metadata has two detachments, so index 5 names none: the merge returns an empty
    // Detachment and changes nothing.
    fetch.index = 5;
    const auto before = metadata_;
    EXPECT_EQ(LiveSession::mergeFetched(fetch, metadata_, capAOnly, run), Detachment{});
    EXPECT_EQ(metadata_, before);
}

} // namespace
} // namespace veltrane
