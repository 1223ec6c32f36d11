/*
 * Checks how the sensor's listing of recordings is read: the state of a session, its finished
 * files, partial files and logs, and the states of several sessions at once. Tests feed whole
 * command outputs to the parser and compare the resulting values. Lines that are malformed or of
 * another kind are skipped without spoiling the rest, but a listing needs a record line to exist
 * at all. The states found this way are also what recorderNotRecording turns into a sentence for
 * the user, which has its own table.
 */
#include "sensor/RecordListing.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using State = RecordListing::State;
using File = RecordListing::File;

// One file and one part remain. The capC line goes because of its role, and the next one because
// `12k` is not a whole number. The second record.log line replaces the first, so its size is 20,
// and `five` drops the capA.log entry. The space line adds nothing.
TEST(RecordListingTest, OneSessionListing) {
    const auto listing = RecordListing::parse(
        "record session=s state=running since=1760000000.250 cause=dropped-eof\n"
        "file session=s role=capA name=capA-1760000000250.pcap size=4096 sha256=" + std::string(64, 'a') + "\n"
        "file session=s role=capC name=capC-1.pcap size=1\n"
        "file session=s role=capB name=capB-1760000000250.pcap size=12k\n"
        "part session=s role=capB name=capB-1760000001250.pcap.part size=100\n"
        "\n"
        "log session=s name=record.log size=10\n"
        "log session=s name=record.log size=20\n"
        "log session=s name=capA.log size=five\n"
        "space free_kb=1 leave_kb=2\n");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->state, (State{State::Running{1760000000.25}}));
    EXPECT_TRUE(listing->state.isRunning());
    EXPECT_EQ(listing->cause, "dropped-eof");
    EXPECT_EQ(listing->files, (std::vector<File>{{Radio::capA, "capA-1760000000250.pcap", 4096, std::string(64, 'a')}}));
    EXPECT_EQ(listing->parts, (std::vector<File>{{Radio::capB, "capB-1760000001250.pcap.part", 100, std::nullopt}}));
    EXPECT_EQ(listing->logs, (std::map<std::string, std::int64_t>{{"record.log", 20}}));
}

// A running session may lack its start time, and an ended one without a reason counts as "cut". A
// missing state reads as none.
TEST(RecordListingTest, RecordLineStates) {
    struct Case {
        const char* output;
        std::optional<State> state;
        std::optional<std::string> cause;
    };
    // In the case with two record lines the last one decides, and the cause of the first does not
    // carry over to it. An expected state of nullopt means that the whole listing is absent.
    const Case cases[] = {
        {"record session=s state=running since=", State{State::Running{}}, {}},
        {"record session=s state=ended", State{State::Ended{"cut", {}}}, {}},
        {"record session=s state=ended reason=stopped ended=none", State{State::Ended{"stopped", {}}}, {}},
        {"record session=s state=ended reason=stopped ended=12.5 cause=dropped-hup",
         State{State::Ended{"stopped", 12.5}}, "dropped-hup"},
        {"record session=s state=ended reason=refused ended=12.5 why=space cause=dropped-channel",
         State{State::Ended{"refused", 12.5, "space"}}, "dropped-channel"},
        {"record session=s state=none", State{State::None{}}, {}},
        {"record session=s", State{State::None{}}, {}},
        {"record session=s state=running cause=x\nrecord session=s state=none", State{State::None{}}, {}},
        {"file session=s role=capA name=capA-1.pcap size=1", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto listing = RecordListing::parse(c.output);
        // Both must agree before either is read. The loop then moves on for outputs that have no
        // listing.
        ASSERT_EQ(listing.has_value(), c.state.has_value());
        if (!listing) continue;
        EXPECT_EQ(listing->state, *c.state);
        EXPECT_EQ(listing->cause, c.cause);
    }
}

// The opening of the sentence depends on the reason, refused or failed, and the ending on the word
// that follows the time. Other ways of ending, as well as running and none, give no text.
TEST(RecordListingTest, ARefusedOrFailedRecorderIsToldByItsReasonAndNothingElseIs) {
    using State = RecordListing::State;
    struct Case {
        State state;
        std::optional<std::string> text;
    };
    const std::string refused = "the sensor’s recorder did not start when the connection dropped, so nothing was "
                                "recorded while the sensor was away: ";
    const std::string failed =
        "the sensor’s recorder gave up while the sensor was away, so nothing was recorded after that: ";
    // Known words become a phrase. An unknown word is quoted, with its escape character replaced
    // by `?`, so text from the sensor cannot control a terminal that prints it. A missing word
    // gets a phrase of its own.
    const Case cases[] = {
        {State{State::Ended{"refused", 1, "no-interface"}}, refused + "a radio had no interface"},
        {State{State::Ended{"refused", 1, "sweep"}}, refused + "a sweep was hopping a radio"},
        {State{State::Ended{"refused", 1, "systemd-run"}}, refused + "the sensor could not start it"},
        {State{State::Ended{"refused", 1, "held"}}, refused + "another session held the sensor"},
        {State{State::Ended{"refused", 1, "card"}}, refused + "the card could not be read or written"},
        {State{State::Ended{"refused", 1, "error"}},
         refused + "it stopped on an error, which the recording’s record.log names"},
        {State{State::Ended{"refused", 1, std::nullopt}}, refused + "the sensor gave no reason"},
        {State{State::Ended{"refused", 1, "odd\x1b[2Jword"}}, refused + "the sensor’s reason was “odd?[2Jword”"},
        {State{State::Ended{"failed", 1, "capture"}}, failed + "a capture could not start on its radio"},
        {State{State::Ended{"cut", std::nullopt, std::nullopt}}, std::nullopt},
        {State{State::Ended{"timeout", 1, std::nullopt}}, std::nullopt},
        {State{State::Running{}}, std::nullopt},
        {State{State::None{}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recorderNotRecording(c.state), c.text);
    }
}

// Callers build local paths from these names: only the recorder's own file names pass.
TEST(RecordListingTest, SkipsNamesThatAreNoRecordingFiles) {
    // The number in a name has 1 to 16 digits: the 17-digit name here is refused, while the
    // 16-digit one in the loop below passes. Letter case, anything after the ending and any
    // directory part count too.
    const char* const refusedFiles[] = {
        "../x", "capA-1.pcap/../../etc", "/etc/passwd", "capA-.pcap", "capA-12345678901234567.pcap",
        "capA-1.pcapx", "capA-1.pcap.part.part", "capa-1.pcap", "capA-1a.pcap", "capA.log", "sub/capA-1.pcap", "",
    };
    for (const char* name : refusedFiles) {
        SCOPED_TRACE(name);
        // Puts the same name on a file line and a part line, since both lists must refuse it.
        const auto listing = RecordListing::parse(std::string("record session=s state=none\n") +
                                                  "file session=s role=capA name=" + name + " size=1\n" +
                                                  "part session=s role=capA name=" + name + " size=1\n");
        ASSERT_TRUE(listing);
        EXPECT_TRUE(listing->files.empty());
        EXPECT_TRUE(listing->parts.empty());
    }
    // These lines all say role capB, so a name that starts with capA passes as well: the role and
    // the name are not compared. A `.part` ending is also accepted on a file line.
    for (const char* name : {"capA-1.pcap", "capB-1234567890123456.pcap", "capA-0.pcap.part"}) {
        SCOPED_TRACE(name);
        const auto listing = RecordListing::parse(std::string("record session=s state=none\n") +
                                                  "file session=s role=capB name=" + name + " size=1\n");
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->files.size(), 1u);
    }
    // Log names are checked against known names, so a path in front of record.log or an unfamiliar
    // name drops the entry.
    const auto logs = RecordListing::parse("record session=s state=none\n"
                                           "log session=s name=../record.log size=1\n"
                                           "log session=s name=other.log size=1\n"
                                           "log session=s name=capB.log size=3\n");
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->logs, (std::map<std::string, std::int64_t>{{"capB.log", 3}}));
}

// Session a appears twice, and its later line turns running into ended with the reason "cut". The
// record line without a session is skipped, as are the file and space lines. Session b shows that
// the cause is not part of the state.
TEST(RecordListingTest, ParseSessions) {
    const auto sessions = RecordListing::parseSessions(
        "record session=a state=running since=1.5\n"
        "record session=b state=ended reason=stopped ended=2.5 cause=dropped-eof\n"
        "record session=c state=none\n"
        "record state=running\n"
        "file session=a role=capA name=capA-1.pcap size=1\n"
        "record session=a state=ended\n"
        "space free_kb=100 leave_kb=50\n");
    EXPECT_EQ(sessions, (std::map<std::string, State>{{"a", State{State::Ended{"cut", {}}}},
                                                      {"b", State{State::Ended{"stopped", 2.5}}},
                                                      {"c", State{State::None{}}}}));
}

} // namespace
} // namespace veltrane
