/*
 * Reads stored JSON records into the record type and writes them back, checking which bad values
 * are replaced or dropped with the rest kept, and which make the whole read fail. Text goes from a
 * fixture file through the JSON parser into decode, and encode takes the opposite way, so a round
 * trip can be compared both as a record and key for key. The write side must also refuse numbers
 * that are not finite. The last two tests use no files: they check how a tune reason is classified
 * from its text and how a table of access point names answers for related addresses.
 */
#include "recording/SessionMetadata.hpp"

#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace veltrane;
using nlohmann::json;
using M = SessionMetadata;

namespace {

// A file that can't be opened is reported by name, but the helper goes on: the text is then empty
// and json::parse throws, which ends the test.
json fixture(const std::string& name) {
    std::ifstream in(std::string(VELTRANE_TEST_FIXTURES) + "/recording/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

M decode(const json& j) { return j.get<M>(); }
// Parentheses matter here: with braces the JSON library can take the value as the one element of
// an array.
json encode(const M& m) { return json(m); }

} // namespace

// Pairs each file with a check of what is left after reading. The checks return void because the
// ASSERT macros need that, and a failed ASSERT leaves only its own check, so the later files are
// still tried.
TEST(SessionMetadataFiles, EachFileDecodesByItsKeysRules) {
    const std::vector<std::pair<std::string, std::function<void(const M&)>>> decoded{
        {"no-tunes-no-deaf.json",
         [](const M& m) {
             // Absence shows in two ways: the tunes become an empty list, while the deaf radios
             // and the place stay unset optionals.
             EXPECT_EQ(m.format, 1);
             EXPECT_EQ(m.started, 100);
             EXPECT_TRUE(m.tunes.empty());
             EXPECT_FALSE(m.deafRadios);
             EXPECT_FALSE(m.place);
             EXPECT_EQ(m.configuration, EngineConfiguration{});
         }},
        {"format-2-unknown-key.json", [](const M& m) { EXPECT_EQ(m.format, 2); }},
        {"bad-client-role.json",
         [](const M& m) {
             // The client entry survives and reads with the role client; it is not dropped from
             // the list.
             ASSERT_EQ(m.clients.size(), 1u);
             EXPECT_EQ(m.clients[0].role, M::Role::client);
         }},
        {"bad-mark.json", [](const M& m) { EXPECT_EQ(m.marks, (std::vector<M::Mark>{{5, std::nullopt}})); }},
        {"place-x.json", [](const M& m) { EXPECT_EQ(m.place, CapturePlace::unknown); }},
        {"place-null.json", [](const M& m) { EXPECT_EQ(m.place, CapturePlace::unknown); }},
        {"aps-object.json", [](const M& m) { EXPECT_FALSE(m.aps); }},
        {"aps-one-without-bssid.json",
         [](const M& m) {
             ASSERT_TRUE(m.aps);
             ASSERT_EQ(m.aps->size(), 1u);
             EXPECT_EQ(m.aps->front().bssid.description(), "02:aa:00:00:00:01");
         }},
        {"outcome-unknown.json",
         [](const M& m) {
             // The note shows that the rest of the record is still read when these fields come out
             // unset.
             EXPECT_FALSE(m.outcome);
             EXPECT_FALSE(m.findings);
             EXPECT_FALSE(m.site);
             EXPECT_FALSE(m.profile);
             EXPECT_EQ(m.note, "kept");
         }},
        {"deaf-without-serving.json",
         [](const M& m) {
             ASSERT_TRUE(m.deafRadios);
             ASSERT_EQ(m.deafRadios->size(), 1u);
             EXPECT_TRUE(m.deafRadios->front().serving);
         }},
        {"decode-lag-capc.json",
         [](const M& m) { EXPECT_EQ(m.decodeLags, (std::vector<M::DecodeLag>{{Radio::capB, 1}})); }},
        {"detachment-text-files.json",
         [](const M& m) {
             ASSERT_TRUE(m.detachments);
             ASSERT_EQ(m.detachments->size(), 1u);
             EXPECT_EQ(m.detachments->front().start, 5);
         }},
        // Too large for a count: the nested list is strict, so the detachment goes as a whole.
        {"fetched-huge-count.json",
         [](const M& m) {
             // The list is set but empty, which is not the same as an unset one: losing its entry
             // doesn't make the list absent.
             ASSERT_TRUE(m.detachments);
             EXPECT_TRUE(m.detachments->empty());
         }},
    };
    for (const auto& [name, check] : decoded) {
        SCOPED_TRACE(name);
        check(decode(fixture(name)));
    }

    // These files must fail as a whole, and with the project's own error type, which callers can
    // tell from a parser error.
    for (const auto* name : {"search-without-started.json", "sleep-without-end.json", "ssid-number.json",
                             "format-fraction.json"})
        EXPECT_THROW(decode(fixture(name)), JSONDecodingError) << name;
}

TEST(SessionMetadataFiles, AFullRecordReadsAndWritesBackUnchanged) {
    const auto file = fixture("full.json");
    const auto m = decode(file);
    // An ASSERT, because the next lines index both tunes and would read out of bounds on a shorter
    // list.
    ASSERT_EQ(m.tunes.size(), 2u);
    EXPECT_EQ(m.tunes[0].reason->kind, M::Tune::Reason::Kind::serving);
    EXPECT_EQ(m.tunes[1].reason->kind, M::Tune::Reason::Kind::otherBandOfTheClientsAP);
    EXPECT_EQ(m.outcome, Outcome::apSide);
    ASSERT_TRUE(m.detachments);
    ASSERT_EQ(m.detachments->size(), 2u);
    // The outer parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ((*m.detachments)[0].radios, (std::vector<M::Detachment::Fetched>{{Radio::capA, 2, 100, 3}}));
    EXPECT_FALSE((*m.detachments)[1].end);
    EXPECT_FALSE((*m.detachments)[1].radios);
    EXPECT_EQ(m.syncFailures, (std::vector<M::SyncFailure>{{Radio::capA, 59, "Input/output error"}}));

    const auto written = encode(m);
    // A reason is written as its bare text, not as an object with a kind; the kind is worked out
    // again from the text on reading.
    EXPECT_EQ(written["tunes"][0]["reason"], "serving");
    EXPECT_EQ(decode(written), m);
    // Everything the file holds comes back key for key, the clock and thresholds written in full.
    auto expected = file;
    // Set to 1 rather than copied from the output, so the comparison still checks the format. The
    // clock and configuration are copied, so only the round trip above checks those two.
    expected["format"] = 1;
    expected["clock"] = written["clock"];
    expected["configuration"] = written["configuration"];
    EXPECT_EQ(written, expected);
}

TEST(SessionMetadataFiles, AnEmptyRecordWritesOnlyTheAlwaysWrittenKeys) {
    const auto empty = encode(M{});
    std::vector<std::string> keys;
    for (const auto& [key, value] : empty.items()) keys.push_back(key);
    // The JSON library keeps object keys sorted, so the expected list is alphabetical and doesn't
    // show the order of writing.
    EXPECT_EQ(keys, (std::vector<std::string>{"captures", "clients", "clock", "configuration", "format", "started",
                                              "tunes"}));

    const auto m = decode(fixture("no-tunes-no-deaf.json"));
    EXPECT_FALSE(encode(m).contains("deafRadios"));
    EXPECT_EQ(decode(encode(m)), m);
}

// JSON has no form for NaN or infinity, and the library would print null for them, so the
// conversion itself has to throw. The cases put the number at the top level, in list entries and
// inside a nested window.
TEST(SessionMetadataFiles, ANumberThatIsNotFiniteFailsTheWrite) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::string, std::function<void(M&)>>> cases{
        {"started", [&](M& m) { m.started = nan; }},
        {"a mark", [&](M& m) { m.marks = std::vector<M::Mark>{{inf, "x"}}; }},
        {"a deaf stretch's sensor window", [&](M& m) { m.deafRadios = std::vector<M::DeafRadio>{{Radio::capA, 1, 2, false, TimeWindow{-inf, 1}}}; }},
        {"a detachment's gap", [&](M& m) {
             M::Detachment d;
             d.gaps = std::vector<M::Detachment::Gap>{{Radio::capB, 1, nan}};
             m.detachments = std::vector<M::Detachment>{d};
         }},
    };
    for (const auto& [name, spoil] : cases) {
        // A fresh record for each case: with a shared one, the first bad number would make the
        // later cases throw whatever they test.
        M m;
        spoil(m);
        EXPECT_THROW(encode(m), JSONEncodingError) << name;
    }
}

TEST(SessionMetadataFiles, ATuneReasonsKindFollowsItsText) {
    using Kind = M::Tune::Reason::Kind;
    // The match is exact. Both the curly and the straight apostrophe count, but a missing space in
    // 6GHz or a capital S gives the kind other.
    const std::vector<std::pair<std::string, Kind>> cases{
        {"serving", Kind::serving},
        {"discovery", Kind::discovery},
        {"another band of the client’s AP, 6 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client's AP, 5 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client's AP, 6GHz", Kind::other},
        {"Serving", Kind::other},
        {"probe: the radio heard nothing", Kind::other},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(M::Tune::Reason(text).kind, kind) << text;
}

TEST(SessionMetadataFiles, APNamesTakeTheEarlierEntrysNameAndTheRadios) {
    const auto mac = [](const char* text) { return *MACAddress::parse(text); };
    // Hall and Lobby differ only in the last hexadecimal digit of their addresses, so both claim
    // the same group and the order of the list decides: 13 at the end gives Hall, although Lobby
    // is there too.
    const std::vector<M::AP> aps{
        {mac("02:aa:00:00:00:10"), "Hall", std::nullopt, std::vector<MACAddress>{mac("02:aa:00:00:01:00")}},
        {mac("02:aa:00:00:00:1f"), "Lobby", std::nullopt, std::nullopt},
        {mac("02:cc:00:00:00:00"), std::nullopt, std::nullopt, std::nullopt},
        {mac("02:dd:00:00:00:00"), "Yard", std::nullopt, std::nullopt},
    };
    const auto names = apNames(aps);
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"02:aa:00:00:00:13", "Hall"}, // another BSS of Hall's radio, claimed by Lobby too
        {"02:aa:00:00:01:05", "Hall"}, // one of Hall's radios
        {"06:dd:00:00:00:00", "Yard"}, // the locally administered variant
        {"02:cc:00:00:00:00", std::nullopt},
        {"02:ee:00:00:00:00", std::nullopt},
    };
    for (const auto& [address, name] : cases) EXPECT_EQ(names.name(mac(address)), name) << address;
    EXPECT_EQ(apNames({}), APNames{});
}
