/*
 * Decodes hand-written session records and checks which faults throw away the whole record and
 * which cost one list element or nothing, then does the same for survey text read line by line.
 * The record cases share fragments of client and clock JSON, joined by withClients and parsed by
 * decode, so that a case spells out little beyond the fields it is about. The survey case hands
 * its text straight to SessionDirectory::readSurvey, without a file.
 */
#include "recording/SessionDirectory.hpp"
#include "recording/SessionMetadata.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace veltrane;

namespace {

const std::string client = R"({"role":"client","address":"02:00:00:00:00:C1","linkAddresses":[]})";
const std::string reference = R"({"role":"reference","address":"02:00:00:00:00:E1","linkAddresses":[],
                                  "addresses":[{"address":"02:00:00:00:00:E2","time":5,"pi":7}]})";
const std::string clockJSON = R"({"measurements":[{"offset":1.5,"uncertainty":0.01,"measuredAt":10}]})";

// Text that is not valid JSON throws the library's own parse error before the record's decoding
// starts, so a case must be well formed to test the record at all.
SessionMetadata decode(const std::string& text) { return nlohmann::json::parse(text).get<SessionMetadata>(); }

// Both arguments go in as raw JSON text: `clients` is the inside of the array, its objects already
// joined by commas, and `fields` starts without a comma, as one is put before it here. Empty
// `fields` adds none, since a comma before the closing brace would not parse.
std::string withClients(const std::string& clients, const std::string& fields = "") {
    return R"({"started":0,"configuration":{},"clients":[)" + clients + R"(],"clock":)" + clockJSON + (fields.empty() ? "" : "," + fields) + "}";
}

} // namespace

TEST(SessionMetadata, RequiredAndStrictFieldsRejectTheFile) {
    // The first four texts each lack one required key. The others have all four and one bad
    // optional field; a bad element in `searches` or `sleeps` costs the whole record, unlike one
    // in `tunes`.
    const std::vector<std::pair<std::string, std::string>> rejected{
        {"no clients", R"({"started":0,"configuration":{},"clock":)" + clockJSON + "}"},
        {"no clock", R"({"started":0,"configuration":{},"clients":[]})"},
        {"no started", R"({"configuration":{},"clients":[],"clock":)" + clockJSON + "}"},
        {"no configuration", R"({"started":0,"clients":[],"clock":)" + clockJSON + "}"},
        {"a search without started", withClients(client, R"("searches":[{"lost":1}])")},
        {"a sleep without end", withClients(client, R"("sleeps":[{"start":1}])")},
        {"tunes that are no list", withClients(client, R"("tunes":{})")},
        {"an ended that is text", withClients(client, R"("ended":"late")")},
    };
    for (const auto& [name, text] : rejected) EXPECT_THROW(decode(text), JSONDecodingError) << name;
}

TEST(SessionMetadata, LenientListsDropOnlyTheirBadElements) {
    const auto m = decode(withClients(client + R"(,{"role":"visitor","address":"02:00:00:00:00:C2","linkAddresses":[]},)" + reference, R"(
        "ended": 90, "unknownKey": 1,
        "tunes": [{"time":1,"radio":"capA","primaryMHz":5180,"widthMHz":80,"reason":"serving"},{"time":2,"radio":"capC","primaryMHz":1,"widthMHz":20}],
        "captures": [{"radio":"capB","kind":"focus","filter":"f","started":1},{"radio":"capB","kind":"later","filter":"f","started":1}],
        "deafRadios": [{"radio":"capA","start":1,"end":2}, {"radio":"capA","start":1,"end":2,"serving":true}],
        "detachments": [{"start":1,"piStart":"x"},{"start":1,"piStart":2.5}],
        "searches": [{"lost":1,"started":2,"pi":{"lost":3,"started":4,"found":5}}],
        "place": "kitchen")"));
    // Three clients go in; the one with the role "visitor" is dropped, and the record stands.
    EXPECT_EQ(m.clients.size(), 2u);
    ASSERT_EQ(m.tunes.size(), 1u);
    EXPECT_EQ(m.tunes[0].primaryMHz, 5180);
    EXPECT_EQ(m.tunes[0].reason, (SessionMetadata::Tune::Reason{"serving"}));
    ASSERT_EQ(m.captures.size(), 1u);
    EXPECT_EQ(m.captures[0].kind, SessionMetadata::Capture::Kind::focus);
    ASSERT_TRUE(m.deafRadios);
    EXPECT_EQ(m.deafRadios->size(), 1u);
    ASSERT_TRUE(m.detachments);
    // Compared whole, so the fields not set here must have kept their defaults, and the element
    // whose piStart is text must be gone rather than kept without it.
    SessionMetadata::Detachment detachment;
    detachment.start = 1;
    detachment.piStart = 2.5;
    EXPECT_EQ(*m.detachments, std::vector{detachment});
    ASSERT_TRUE(m.searches);
    EXPECT_EQ(m.searches->front().pi, (SessionMetadata::Search::PiTimes{3, 4, 5}));
    EXPECT_EQ(m.ended, 90);
    // A place that is not recognised still counts as given: unknown, not absent.
    EXPECT_EQ(m.place, CapturePlace::unknown);
    // The only measurement was taken at 10, and its offset holds for the earlier time 0 too.
    EXPECT_EQ(m.clock.offsetAtSensorTime(0), 1.5);

    const auto found = m.reference();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address.description(), "02:00:00:00:00:e1");
    ASSERT_TRUE(found->addresses);
    EXPECT_EQ(found->addresses->front().pi, 7);
}

TEST(SessionMetadata, AbsentListsStayAbsentAndNoReferenceWithoutOne) {
    const auto m = decode(withClients(client));
    EXPECT_TRUE(m.tunes.empty());
    EXPECT_FALSE(m.searches);
    EXPECT_FALSE(m.deafRadios);
    EXPECT_FALSE(m.detachments);
    EXPECT_FALSE(m.place);
    EXPECT_FALSE(m.source);
    EXPECT_FALSE(m.reference());
    // A null place reads as unknown, while a missing key leaves the field absent, as checked
    // above.
    EXPECT_EQ(decode(withClients(client, R"("place":null)")).place, CapturePlace::unknown);
    EXPECT_EQ(decode(withClients(client, R"("place":"client")")).place, CapturePlace::client);
}

TEST(SessionDirectory, ReadSurveyKeepsTheLinesThatDecodeInFileOrder) {
    // Five lines: a whole one, an empty one, one cut off, one without a time, and a last one
    // without a newline at its end. The first and the last stay.
    const auto scans = SessionDirectory::readSurvey("{\"frequency\":5180,\"scan\":1,\"time\":9}\n\n{\"frequency\":\n"
                                                    "{\"frequency\":2412,\"scan\":2}\n"
                                                    "{\"frequency\":2412,\"scan\":1,\"time\":3,\"noise\":-95}");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].frequency, 5180);
    EXPECT_EQ(scans[1].noise, -95);
    EXPECT_TRUE(SessionDirectory::readSurvey("").empty());
}
