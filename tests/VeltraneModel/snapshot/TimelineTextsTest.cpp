/*
 * Holds the timeline's wording to exact strings: each test builds one small fact by hand, such as
 * a deauthentication, a roam or an anomaly, passes it to functions of `TimelineEntry` and compares
 * the text, and where there is one the severity. No recording or timeline build is involved, so a
 * failure here points at the wording or the thresholds themselves. The tests share two AP
 * addresses and a name table that knows just the first, and several of them change one object step
 * by step, so the order of their lines matters.
 */
#include "snapshot/TimelineEntry.hpp"

#include "analysis/channels/ChannelInfo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Severity = TimelineEntry::Severity;

constexpr MACAddress ap1(0x02000000'0a01);
// Stays out of the name table, so that a text about both APs shows the named form beside the bare
// address.
constexpr MACAddress ap2(0x02000000'0b02);

APNames hallNames() {
    APNames names;
    // The table is keyed by what `radioKey` makes of an address, not by the address, so an entry
    // has to go through the same function.
    names.byRadio[APNames::radioKey(ap1)] = "Hall";
    return names;
}

TEST(TimelineTextsTest, ThePMFReasonTellsWhatMistLogged) {
    Event deauth;
    deauth.kind = Event::Kind::Deauthentication{};
    deauth.time = 100;
    deauth.ap = ap1;
    MistClientEvent mist;
    mist.type = "CLIENT_DEAUTHENTICATION";
    mist.reasonCode = 3;
    // Both lists point at `mist`, which must outlive them. The time stands beside the event: 0.4 s
    // after the deauthentication is near enough to match, 2 s after, in `late`, is not.
    const std::vector<TimedMistEvent> matching{{&mist, 100.4}};
    const std::vector<TimedMistEvent> late{{&mist, 102}};

    EXPECT_EQ(TimelineEntry::pmfReasonText(deauth, matching, std::nullopt),
              "reason encrypted (PMF), in Mist reason 3 (leaving by deauthentication)");
    // The last argument decides what silence means. For a frame at 100, a value of 130 is late
    // enough to say that Mist logged none; at 129.9, or with no value, the text just points to
    // Mist.
    EXPECT_EQ(TimelineEntry::pmfReasonText(deauth, late, 130), "reason encrypted (PMF), Mist logged none");
    EXPECT_EQ(TimelineEntry::pmfReasonText(deauth, late, 129.9), "reason encrypted (PMF), only in Mist");
    EXPECT_EQ(TimelineEntry::pmfReasonText(deauth, {}, std::nullopt), "reason encrypted (PMF), only in Mist");
}

// An encrypted action frame shows its size and its sender but not its kind, so the size gives a
// list of candidates. The lists are compared in order. With an SSID length of 0, a request
// carrying the SSID would have 3 + 2 + 0 = 5 bytes, yet the 5-byte list must not name it.
TEST(TimelineTextsTest, ActionKindsBySizeFromBothSides) {
    // The SSID is 2 bytes long, so that a neighbor report request carrying it has 7.
    const std::string nrr = "a neighbor report request", withSSID = "a neighbor report request with the SSID",
                      query = "a BTM query", response = "a BTM response", rmReport = "a radio measurement report (11k)",
                      lmRequest = "a link measurement request", lmReport = "a link measurement report",
                      sa = "an SA Query", delba = "a Block Ack teardown (DELBA)", addba = "an ADDBA without its answer",
                      addbaExt = "an ADDBA with its extension", ft = "an FT action (over the DS)",
                      emptyNR = "an empty neighbor report response", nr = "a neighbor report response",
                      btm = "a BTM request", rmRequest = "a radio measurement request (11k)";
    struct Case {
        std::int64_t size;
        bool ftOverDS;
        std::vector<std::string> client;
        std::vector<std::string> ap;
    };
    // Many sizes sit where a list changes: from 18 to 19 bytes the client gains the BTM query and
    // the AP the BTM request, at 20 the client gains the BTM response, at 23 the AP gains the
    // radio measurement request. The last two rows differ in the flag alone, which adds the FT
    // action at the end for both sides.
    const Case cases[] = {
        {1, false, {}, {}},
        {3, false, {nrr}, {emptyNR}},
        {4, false, {query, sa}, {sa}},
        {5, false, {response, lmRequest}, {lmRequest}},
        {6, false, {delba}, {delba}},
        {7, false, {withSSID}, {btm}},
        {8, false, {rmReport}, {}},
        {9, false, {addba}, {addba}},
        {11, false, {response, lmReport}, {lmReport}},
        {12, false, {addbaExt}, {addbaExt}},
        {13, false, {lmReport}, {lmReport}},
        {18, false, {lmReport}, {nr, lmReport}},
        {19, false, {query, lmReport}, {nr, btm, lmReport}},
        {20, false, {query, response, lmReport}, {nr, btm, lmReport}},
        {23, false, {query, response, lmReport}, {nr, btm, rmRequest, lmReport}},
        {34, false, {query, response, rmReport, lmReport}, {nr, btm, rmRequest, lmReport}},
        {100, false, {query, response, rmReport, lmReport}, {nr, btm, rmRequest, lmReport}},
        {100, true, {query, response, rmReport, lmReport, ft}, {nr, btm, rmRequest, lmReport, ft}},
    };
    for (const auto& c : cases) {
        // Names the failing row; the flag is needed because two rows have 100 bytes.
        SCOPED_TRACE(std::to_string(c.size) + (c.ftOverDS ? " with FT over the DS" : ""));
        EXPECT_EQ(TimelineEntry::actionKinds(c.size, true, 2, false, c.ftOverDS), c.client);
        EXPECT_EQ(TimelineEntry::actionKinds(c.size, false, 2, false, c.ftOverDS), c.ap);
    }
    // Without an SSID there is no request that carries it.
    EXPECT_EQ(TimelineEntry::actionKinds(5, true, 0, true, false), (std::vector<std::string>{response, lmRequest}));

    // An empty list still gives a sentence, and a size of 1 takes the singular.
    EXPECT_EQ(TimelineEntry::actionFrameText(1, false, 2, false, false), "1 byte, encrypted (PMF): no kind of this size");
    EXPECT_EQ(TimelineEntry::actionFrameText(5, true, 2, false, false),
              "5 bytes, encrypted (PMF): a BTM response, or a link measurement request");
}

TEST(TimelineTextsTest, BTMRequestsAndTheirCandidates) {
    BTMRequest request;
    EXPECT_EQ(TimelineEntry::btmText(std::nullopt, 100), "");
    EXPECT_EQ(TimelineEntry::btmText(request, 100), "");
    request.disassociationImminent = true;
    // A timer of 0 gives no countdown, just the bare warning.
    request.disassociationTimer = 0;
    EXPECT_EQ(TimelineEntry::btmText(request, std::nullopt), "disassociation imminent");
    request.disassociationTimer = 5;
    // Beacon intervals count units of 1.024 ms: 5 intervals of 100 units are 0.512 s, shown as
    // 0.5, and this is also the result when the interval is unknown. Below, 1 interval of 200
    // units is 0.2048 s, shown as 0.2.
    EXPECT_EQ(TimelineEntry::btmText(request, std::nullopt), "disassociation imminent in 5 beacon intervals (0.5 s)");
    request.disassociationTimer = 1;
    EXPECT_EQ(TimelineEntry::btmText(request, 200), "disassociation imminent in 1 beacon interval (0.2 s)");
    request.essDisassociationImminent = request.terminationIncluded = request.preferredCandidates = request.abridged = true;
    // The timer is still 1 from above, but without this flag no countdown may appear.
    request.disassociationImminent = false;
    EXPECT_EQ(TimelineEntry::btmText(request, 100),
              "ESS disassociation imminent, BSS termination, preferred candidates, abridged");

    // The band comes from the operating class: 115 reads as 5 GHz and 81 as 2.4 GHz, while 200
    // gives no band and leaves the channel alone. The marks around a name are Unicode isolates,
    // which keep a right-to-left name from reordering the text around it.
    const auto names = hallNames();
    EXPECT_EQ(TimelineEntry::candidatesText({}, names), "no candidates");
    EXPECT_EQ(TimelineEntry::candidatesText({{ap1, 0, 115, 36, 255}}, names),
              "candidate 02:00:00:00:0a:01 (\u2068Hall\u2069) on 5 GHz ch 36, preference 255");
    EXPECT_EQ(TimelineEntry::candidatesText({{ap1, 0, 81, 6, std::nullopt}, {ap2, 0, 200, 44, std::nullopt}}, names),
              "candidates 02:00:00:00:0a:01 (\u2068Hall\u2069) on 2.4 GHz ch 6; 02:00:00:00:0b:02 on ch 44");
}

TEST(TimelineTextsTest, RoamsByOutcome) {
    Roam roam;
    roam.from = ap1;
    roam.to = ap2;
    roam.akm = 2;
    roam.start = 10;
    const auto names = hallNames();
    const std::string head = "02:00:00:00:0a:01 (\u2068Hall\u2069) \u2192 02:00:00:00:0b:02, PSK";

    roam.outcome = Roam::Outcome::refused(17);
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names),
              std::pair(head + ", refused: status 17 (AP cannot handle more stations)", Severity::failure));
    roam.outcome = Roam::Outcome::failed();
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names), std::pair(head + ", failed", Severity::failure));
    roam.outcome = Roam::Outcome::incomplete();
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names), std::pair(head + ", not finished", Severity::normal));

    // Completed but without `done`, the roam shows no duration; it is normal against a limit of
    // 0.15 s and a notice against 0.
    roam.outcome = Roam::Outcome::completed();
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names), std::pair(head, Severity::normal));
    EXPECT_EQ(TimelineEntry::roamText(roam, 0, names), std::pair(head, Severity::notice));
    roam.done = 10.1;
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names), std::pair(head + " in 100 ms", Severity::normal));
    // Once `left` is known the duration runs from it instead of `start`: 10.1 - 9.95 is 150 ms,
    // where it was 100 ms before. The time off the air is 10.02 - 9.95, 70 ms. At 150 ms the roam
    // is a notice under the 0.15 s limit and normal under 0.2 s.
    roam.left = 9.95;
    roam.rejoined = 10.02;
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.15, names),
              std::pair(head + " in 150 ms (off the air 70 ms)", Severity::notice));
    EXPECT_EQ(TimelineEntry::roamText(roam, 0.2, names).second, Severity::normal);

    // A fact with nothing known adds no text. Otherwise the text opens with a semicolon, ready to
    // follow other words, and the sign of the change becomes a word: -3 reads "3 dB weaker".
    HintFacts::RoamFact fact;
    EXPECT_EQ(TimelineEntry::roamFactText(fact), "");
    fact.waitClient = 0.12;
    fact.signalChange = -3;
    EXPECT_EQ(TimelineEntry::roamFactText(fact), "; waited for the client 120 ms; 3 dB weaker at the sensor");
}

TEST(TimelineTextsTest, AnomalyWords) {
    using Words = std::pair<std::string, std::string>;
    const auto words = [](Anomaly::Kind kind) { return TimelineEntry::anomalyWords(kind); };
    EXPECT_EQ(words(Anomaly::ProbeStorm{40, 10}), Words("Probe storm", "40 probe requests within 10 s"));
    EXPECT_EQ(words(Anomaly::ProbeStorm{40, 2.5}).second, "40 probe requests within 2.5 s");
    // A span that is not a number shows a dash instead of "nan".
    EXPECT_EQ(words(Anomaly::ProbeStorm{40, std::nan("")}).second, "40 probe requests within \u2013 s");
    EXPECT_EQ(words(Anomaly::WeakerRoam{ap1, ap2, 9.5}),
              Words("Roam to a weaker BSS", "02:00:00:00:0a:01 \u2192 02:00:00:00:0b:02, 10 dB weaker at the sensor"));
    const auto dfs = ChannelInfo::make(Band::ghz5, 100, 20);
    const auto low = ChannelInfo::make(Band::ghz5, 36, 20);
    // The expectations below rest on one channel being a DFS channel and the other not, so a wrong
    // frequency stops the test here.
    ASSERT_EQ(dfs.primaryMHz, 5500);
    ASSERT_EQ(low.primaryMHz, 5180);
    EXPECT_EQ(words(Anomaly::ChannelSwitch{ap2, dfs, 44, std::nullopt, 1}),
              Words("Channel switch", "02:00:00:00:0b:02 from ch 100 to ch 44, radar on a DFS channel"));
    EXPECT_EQ(words(Anomaly::ChannelSwitch{ap2, low, 44, std::nullopt, 1}).second,
              "02:00:00:00:0b:02 from ch 36 to ch 44, transmissions stop until the switch");
    EXPECT_EQ(words(Anomaly::ChannelSwitch{ap2, std::nullopt, 44, std::nullopt, 1}).second,
              "02:00:00:00:0b:02 from ? to ch 44, transmissions stop until the switch");
    // With 0 as the last value, even the DFS channel gets no reason; with 1, as above, it reads as
    // radar there and as a stop of transmissions on channel 36 or an unknown channel.
    EXPECT_EQ(words(Anomaly::ChannelSwitch{ap2, dfs, 44, std::nullopt, 0}).second, "02:00:00:00:0b:02 from ch 100 to ch 44");
}

TEST(TimelineTextsTest, BlockAckSetupWords) {
    using Setup = TimelineEntry::BlockAckSetup;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((Setup{true, 5, true}.words()),
              (std::pair<std::string, std::string>(
                  "ADDBA request",
                  "Block Ack setup, encrypted, known by its size and its answer, TID 5 by the client\u2019s next Block Ack "
                  "Request")));
    EXPECT_EQ((Setup{false, std::nullopt, false}.words()),
              (std::pair<std::string, std::string>(
                  "ADDBA response", "Block Ack setup, encrypted, known by its size as the answer to the AP\u2019s request")));
}

TEST(TimelineTextsTest, EventStyles) {
    using Category = TimelineEntry::Category;
    using K = Event::Kind;
    struct Case {
        const char* name;
        Event::Kind kind;
        Category category;
        Severity severity;
    };
    veltrane::OperatingMode oneStream;
    oneStream.rxStreams = 1;
    // The same status can weigh differently: 76 is normal in an SAE authentication, where it asks
    // for an anti-clogging token and the exchange goes on, but a failure in an open one. A missing
    // status is no failure.
    const Case cases[] = {
        {"SAE anti-clogging", K::Authentication{3, 1, 76}, Category::connection, Severity::normal},
        {"SAE refused", K::Authentication{3, 1, 1}, Category::connection, Severity::failure},
        {"open refused", K::Authentication{0, 2, 76}, Category::connection, Severity::failure},
        {"open without status", K::Authentication{0, 1, std::nullopt}, Category::connection, Severity::normal},
        {"association accepted", K::AssociationResponse{false, 0, 1}, Category::connection, Severity::success},
        {"association refused", K::AssociationResponse{false, 17, std::nullopt}, Category::connection, Severity::failure},
        {"stale disconnect", K::StaleDisconnect{}, Category::connection, Severity::normal},
        {"BTM imminent", K::BtmRequest{true, 2}, Category::roaming, Severity::notice},
        {"BTM declined", K::BtmResponse{6, std::nullopt}, Category::roaming, Severity::notice},
        {"FT refused", K::FtAction{2, ap2, 53}, Category::roaming, Severity::failure},
        {"EAP success", K::EapSuccess{}, Category::security, Severity::success},
        {"logoff", K::EncryptedLogoff{}, Category::security, Severity::notice},
        {"one stream", K::OperatingMode{oneStream}, Category::action, Severity::notice},
        {"block ack setup", K::EncryptedBlockAckSetup{}, Category::action, Severity::normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineEntry::eventStyle(c.kind), std::pair(c.category, c.severity)) << c.name;
}

} // namespace
} // namespace veltrane
