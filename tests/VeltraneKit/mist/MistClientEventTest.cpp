/*
 * Checks how a client event is read from a JSON element and how it then answers questions about
 * failed authentication. JSON text goes through json() into a MistClientEvent, whose number fields
 * also accept numeric strings. Its codes come from a list or else from the text, and the three
 * failure questions rest on the type, those codes and the time since association. The page test
 * covers the container around the events, with its paging members.
 */
#include "mist/MistClientEvent.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// value() throws on text that does not decode, so a mistyped literal fails its test instead of
// reading an empty optional.
static MistJSON json(std::string_view text) { return MistJSON::decode(text).value(); }
using Codes = std::vector<std::int64_t>;

TEST(MistClientEventTest, ReadsEveryField) {
    const auto element = json(R"j({
        "type": "CLIENT_DEAUTHENTICATED", "type_code": 97, "reason_code": "3", "status_code": 17,
        "authorization_reason_code": 2, "text": "deauth (23)", "timestamp": "1718000000.5", "ap": "5c5b35000000",
        "bssid": "5C:5B:35:00:00:01", "band": "24", "channel": "6", "ssid": "corp", "key_mgmt": "WPA2-PSK",
        "proto": "n", "dhcp_latency": 0.25, "arp_latency": 250, "dns_latency": "40", "time_since_assoc": 61000})j");
    const MistClientEvent event(element);
    EXPECT_EQ(event.type, "CLIENT_DEAUTHENTICATED");
    EXPECT_EQ(event.typeCode, 97);
    EXPECT_EQ(event.reasonCode, 3);
    EXPECT_EQ(event.statusCode, 17);
    EXPECT_EQ(event.authorizationReasonCode, 2);
    EXPECT_EQ(event.text, "deauth (23)");
    // The element has no text_codes, so the code is taken from the parentheses in the text.
    EXPECT_EQ(event.textCodes, Codes{23});
    EXPECT_EQ(event.timestamp, 1718000000.5);
    EXPECT_EQ(event.ap, MACAddress::parse("5c:5b:35:00:00:00"));
    EXPECT_EQ(event.bssid, MACAddress::parse("5c:5b:35:00:00:01"));
    EXPECT_EQ(event.band, "24");
    EXPECT_EQ(event.channel, 6);
    EXPECT_EQ(event.ssid, "corp");
    EXPECT_EQ(event.keyManagement, "WPA2-PSK");
    EXPECT_EQ(event.proto, "n");
    // DHCP's latency comes in seconds, the other durations in milliseconds.
    EXPECT_EQ(event.dhcpLatency, 0.25);
    EXPECT_EQ(event.arpLatency, 0.25);
    EXPECT_EQ(event.dnsLatency, 0.04);
    EXPECT_EQ(event.sinceAssociation, 61);
    EXPECT_EQ(event.raw, element);
}

TEST(MistClientEventTest, TextCodes) {
    // A text_codes array wins even when it is empty; any other kind, such as the string "514",
    // falls back to the text. In an array, numeric strings count and 2.5 rounds to 3, while true,
    // null, nested arrays and "x" are dropped. In the text, only digits enclosed directly by a
    // pair of parentheses count, so "(5a)", "(-1)", the unclosed "(0042" and a number too large
    // for 64 bits give nothing.
    const struct {
        const char* element;
        Codes codes;
    } cases[] = {
        {R"j({"text_codes": [514, "768", true, null, [1], "x", 2.5]})j", {514, 768, 3}},
        {R"j({"text": "failed (768)", "text_codes": "514"})j", {768}},
        {R"j({"text_codes": [], "text": "x (1)"})j", {}},
        {R"j({"text": "(12)(34) and (5a) and ()"})j", {12, 34}},
        {R"j({"text": "Client authentication failed (768) (514)"})j", {768, 514}},
        {R"j({"text": "((7)) (99999999999999999999) (-1) (0042"})j", {7}},
        {R"j({"text": 5})j", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(MistClientEvent(json(c.element)).textCodes, c.codes);
    }
}

TEST(MistClientEventTest, AuthenticationFailureQuestions) {
    // The questions need an upper-case AUTH_FAILURE within the type; without it, no code counts.
    // Code 514 answers timeout and 512 reject. Code 768 answers reauth only beyond 60 s of
    // association: 60000 ms is not enough, 60001 is, and an absent time is not. In the first row
    // 514 stands beside 768, and the timeout excludes the reauth answer.
    const struct {
        const char* element;
        bool timeout;
        bool reject;
        bool reauth;
    } cases[] = {
        {R"j({"type": "CLIENT_AUTH_FAILURE", "text_codes": [514, "768", true], "time_since_assoc": 999999})j", true, false, false},
        {R"j({"type": "AUTH_FAILURE", "text_codes": [768], "time_since_assoc": 60000})j", false, false, false},
        {R"j({"type": "AUTH_FAILURE", "text_codes": [768], "time_since_assoc": 60001})j", false, false, true},
        {R"j({"type": "AUTH_FAILURE", "text_codes": [768]})j", false, false, false},
        {R"j({"type": "CLIENT_AUTH_FAILURE_11R", "text": "rejected (512)"})j", false, true, false},
        {R"j({"type": "auth_failure", "text_codes": [514, 512]})j", false, false, false},
        {R"j({"text_codes": [514, 512, 768], "time_since_assoc": 99999})j", false, false, false},
        {R"j({"type": "CLIENT_DEAUTH", "text_codes": [514]})j", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const MistClientEvent event(json(c.element));
        EXPECT_EQ(event.isRADIUSTimeout(), c.timeout);
        EXPECT_EQ(event.isRADIUSReject(), c.reject);
        EXPECT_EQ(event.isReauthFailure(), c.reauth);
    }
}

TEST(MistEventPageTest, ReadsEveryElementAndThePagingMembers) {
    const MistEventPage page(json(R"j({"results": [{"type": "A"}, 7], "total": "2", "next": "/x", "start": 1718000000, "end": "1718003600"})j"));
    ASSERT_EQ(page.results.size(), 2u);
    EXPECT_EQ(page.results[0].type, "A");
    // An element that is no object keeps its place as an event with nothing but raw set, so the
    // number of results still matches the answer.
    MistClientEvent empty;
    empty.raw = MistJSON(7);
    EXPECT_EQ(page.results[1], empty);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.next, "/x");
    EXPECT_EQ(page.start, 1718000000);
    EXPECT_EQ(page.end, 1718003600);

    // Results of the wrong kind, or none at all, give an empty page and no exception.
    for (const char* text : {R"j({"results": {"type": "A"}})j", "[]", "null", R"j({"total": 3})j"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(MistEventPage(json(text)).results.empty());
    }
}

} // namespace
} // namespace veltrane
