/*
 * Feeds MistAPEvent hand-written JSON and hand-built values, then compares each result with
 * literal expectations, so the wording, the key format and the stored form are pinned down here.
 * Two ways lead to an event: read() decodes an element as Mist sends it, while event() and rrm()
 * fill in the members directly and bypass the reader. The cases then follow an event through its
 * use: accepted or refused, described in words, identified by key, filtered in a list, and stored
 * as JSON and loaded back. The feed form and the stored form are separate formats with different
 * strictness. The tests share no mutable state and can run in any order.
 */
#include "mist/MistAPEvent.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

using Kind = MistAPEvent::Kind;

constexpr MACAddress ap1(0x5c5b35000001);
constexpr MACAddress ap2(0x5c5b35000002);

// The decoded value is dereferenced without a check, so the text must be valid JSON even when the
// event in it is to be refused. An empty result therefore comes from MistAPEvent::read and not
// from the parser.
static std::optional<MistAPEvent> read(std::string_view text, double seen = 50) {
    return MistAPEvent::read(*MistJSON::decode(text), seen);
}

// The defaults for seen (200) and time (100) differ on purpose of comparison: a mix-up of the two
// would show in the stored form and in the key.
static MistAPEvent event(Kind kind, double time = 100, MACAddress ap = ap1) {
    MistAPEvent e;
    e.seen = 200;
    e.time = time;
    e.ap = ap;
    e.kind = kind;
    return e;
}

// Only the two channels are set. Width, power, band and reason stay empty, so a test adds just the
// members its case depends on.
static MistAPEvent rrm(std::optional<std::int64_t> preChannel, std::optional<std::int64_t> channel) {
    auto e = event(Kind::rrm);
    e.preChannel = preChannel;
    e.channel = channel;
    return e;
}

TEST(MistAPEventTest, EveryTypeReadsAsItsKind) {
    const auto& table = MistAPEvent::kindsByType();
    // Pins the table size, so a type added or removed makes this test fail until the number is
    // changed with it.
    EXPECT_EQ(table.size(), 15u);
    for (const auto& [type, kind] : table) {
        const auto e = read(R"({"type": ")" + type + R"(", "timestamp": 1, "ap": "5c5b35000001"})");
        ASSERT_TRUE(e) << type;
        EXPECT_EQ(e->kind, kind);
        // The raw name must lead back to the same kind, because the stored form saves that name
        // and loads the kind from it.
        EXPECT_EQ(MistAPEvent::kindFromRaw(MistAPEvent::rawValue(kind)), kind);
    }
    EXPECT_EQ(table.at("AP_UPGRADE_BY_SCHEDULE"), Kind::upgradeStarted);
    // The printed names must have the length and order of allKinds, since the loop below pairs the
    // two by index.
    const auto texts = enumTexts(Kind{});
    ASSERT_EQ(texts.size(), MistAPEvent::allKinds.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].first, MistAPEvent::allKinds[i]);
        EXPECT_EQ(texts[i].second, MistAPEvent::rawValue(MistAPEvent::allKinds[i]));
    }
    EXPECT_EQ(texts[13].second, "portUp");
    // Raw names are case-sensitive: "restarted" is a kind, "Restarted" is not.
    EXPECT_EQ(MistAPEvent::kindFromRaw("Restarted"), std::nullopt);
}

TEST(MistAPEventTest, ReadsAnElement) {
    // One element that exercises the tolerant paths together: numbers sent as strings, an unusable
    // "ap" beside a usable "mac", a fractional channel, and a word where a number belongs.
    const auto e = read(R"({"type": "AP_RRM_ACTION", "timestamp": "1718000000.5", "ap": "not-a-mac",
        "mac": "aa-bb-cc-dd-ee-ff", "band": "5", "pre_channel": 36.5, "channel": "44", "pre_bandwidth": 40,
        "bandwidth": 80, "pre_power": 14, "power": "high", "reason": "interference-cleared", "port_id": "eth0",
        "text": "ignored"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->seen, 50);
    EXPECT_EQ(e->time, 1718000000.5);
    // "not-a-mac" does not parse, so the address comes from "mac" instead.
    EXPECT_EQ(e->ap, MACAddress(0xaabbccddeeff));
    EXPECT_EQ(e->kind, Kind::rrm);
    EXPECT_EQ(e->band, "5");
    // 36.5 becomes 37, so halves round up here; cutting off the fraction or rounding half to even
    // would give 36.
    EXPECT_EQ(e->preChannel, 37);
    EXPECT_EQ(e->channel, 44);
    EXPECT_EQ(e->preWidth, 40);
    EXPECT_EQ(e->width, 80);
    EXPECT_EQ(e->prePower, 14);
    // An optional member that can't be read is left empty and does not cost the whole event.
    EXPECT_EQ(e->power, std::nullopt);
    EXPECT_EQ(e->reason, "interference-cleared");
    EXPECT_EQ(e->port, "eth0");
}

TEST(MistAPEventTest, RefusesWhatIsNoKnownAPEvent) {
    // Each text breaks one requirement: a known type in exact case, a finite timestamp, a usable
    // address, and an object at the top. The boolean must not pass as the number 1, and "nan" must
    // be refused although common number parsers accept it.
    for (const auto* text : {
             R"({"type": "ap_restarted", "timestamp": 1, "ap": "5c5b35000001"})",
             R"({"type": 3, "timestamp": 1, "ap": "5c5b35000001"})",
             R"({"type": "AP_CLAIMED", "timestamp": 1, "ap": "5c5b35000001"})",
             R"({"type": "AP_RESTARTED", "timestamp": true, "ap": "5c5b35000001"})",
             R"({"type": "AP_RESTARTED", "timestamp": "soon", "ap": "5c5b35000001"})",
             R"({"type": "AP_RESTARTED", "timestamp": "nan", "ap": "5c5b35000001"})",
             R"({"type": "AP_RESTARTED", "ap": "5c5b35000001"})",
             R"({"type": "AP_RESTARTED", "timestamp": 1})",
             R"({"type": "AP_RESTARTED", "timestamp": 1, "ap": 5, "mac": "x"})",
             R"(["AP_RESTARTED"])",
         })
        EXPECT_FALSE(read(text)) << text;
}

TEST(MistAPEventTest, TextMembersMustBePlainTokens) {
    // Forty characters is the longest token kept, so 40 and 41 test both sides of the limit. Empty
    // text, a space and a non-ASCII letter are refused as well, while hyphen, underscore and
    // digits pass.
    const std::string forty(40, 'a');
    const struct {
        std::string reason;
        bool kept;
    } cases[] = {
        {forty, true}, {forty + "a", false}, {"", false}, {"radar detected", false}, {"radar_detected-2", true},
        {"caf\u00e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(MistAPEvent::plainToken(c.reason), c.kept);
        const auto e = read(nlohmann::json{{"type", "AP_RESTARTED"}, {"timestamp", 1}, {"ap", "5c5b35000001"},
                                           {"reason", c.reason}, {"port_id", c.reason}, {"band", c.reason}}
                                .dump());
        // The event survives a bad token; only the member that holds it is dropped. Reason, port
        // and band follow the same rule.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->reason.has_value(), c.kept);
        EXPECT_EQ(e->port.has_value(), c.kept);
        EXPECT_EQ(e->band.has_value(), c.kept);
    }
    EXPECT_EQ(read(R"({"type": "AP_RESTARTED", "timestamp": 1, "ap": "5c5b35000001", "reason": 5})")->reason, std::nullopt);
}

TEST(MistAPEventTest, TextsAndPredicates) {
    auto full = rrm(36, 44);
    full.band = "5";
    full.preWidth = 40;
    full.width = 80;
    full.prePower = 14;
    full.power = 17;

    // A width that goes from 0 to 80 on an unchanged channel means the radio came on, and it does
    // not count as a width change.
    auto radioOn = rrm(36, 36);
    radioOn.preWidth = 0;
    radioOn.width = 80;
    radioOn.power = 17;
    // The same step from width 0 together with a new channel is told as a channel move. Then
    // radioOn() is false and widthChanged() is true, the reverse of the case above.
    auto radioOnMoved = radioOn;
    radioOnMoved.channel = 40;
    // A previous power of 0 is enough to count as coming on, even with no channel known, which the
    // text shows as "?".
    auto powerOnly = rrm(std::nullopt, std::nullopt);
    powerOnly.prePower = 0;
    auto width = rrm(36, 36);
    width.preWidth = 20;
    width.width = 40;
    width.band = "24";
    auto power = rrm(36, 36);
    power.prePower = 14;
    power.power = 11;
    power.reason = "interference_cleared";
    auto kept = rrm(std::nullopt, std::nullopt);
    // The kind stays rrm, yet isRadar() must be true, because the reason alone can mark a radar
    // event.
    auto radarReason = rrm(std::nullopt, std::nullopt);
    radarReason.reason = "radar-detected";

    auto radar = event(Kind::radar);
    auto radarAt52 = event(Kind::radar);
    // A previous channel of 0 counts as unknown: the text names channel 52 and no move from 0 to
    // 52 is reported. With only a previous channel, as in the next case, that one is named.
    radarAt52.preChannel = 0;
    radarAt52.channel = 52;
    auto radarPre = event(Kind::radar);
    radarPre.preChannel = 100;
    auto radarMove = event(Kind::radar);
    radarMove.preChannel = 52;
    radarMove.channel = 36;
    radarMove.preWidth = 80;
    radarMove.width = 40;
    radarMove.band = "5";
    radarMove.reason = "dfs";

    auto portDown = event(Kind::portDown);
    auto portUp = event(Kind::portUp);
    portUp.port = "eth0";
    auto configured = event(Kind::configuredByUser);
    // The reason set here must not appear: the detail for this kind is the fixed "by a user in the
    // portal".
    configured.reason = "x";
    auto lost = event(Kind::cloudLost);
    lost.band = "6";
    auto upgradeFailed = event(Kind::upgradeFailed);
    upgradeFailed.reason = "no_space-left";

    // The title holds the most telling change and the detail holds the rest, so a width or power
    // already in the title is not repeated. In the detail, band "24" reads as 2.4 GHz, hyphens and
    // underscores in a reason become spaces, and an rrm event puts the reason in brackets after
    // "by RRM".
    const struct {
        const char* name;
        MistAPEvent e;
        const char* text;
        const char* title;
        std::optional<std::string> detail;
        bool radioOn, channelChanged, widthChanged, isRadar;
    } cases[] = {
        {"full", full, "channel 36 to 44", "Channel 36 to 44", "5 GHz, width 40 to 80 MHz, power 14 to 17 dBm, by RRM",
         false, true, true, false},
        {"radio on", radioOn, "radio on, channel 36", "Radio on, channel 36", "80 MHz, 17 dBm, by RRM", true, false, false, false},
        {"radio on, moved", radioOnMoved, "channel 36 to 40", "Channel 36 to 40", "width 0 to 80 MHz, by RRM", false, true,
         true, false},
        {"power from 0", powerOnly, "radio on, channel ?", "Radio on, channel ?", "by RRM", true, false, false, false},
        {"width", width, "width 20 to 40 MHz", "Width 20 to 40 MHz", "2.4 GHz, by RRM", false, false, true, false},
        {"power", power, "power 14 to 11 dBm", "Power 14 to 11 dBm", "by RRM (interference cleared)", false, false, false,
         false},
        {"kept", kept, "RRM kept the radio", "RRM kept the radio", "by RRM", false, false, false, false},
        {"radar reason", radarReason, "RRM kept the radio", "RRM kept the radio", "by RRM (radar detected)", false, false,
         false, true},
        {"radar", radar, "radar on channel 0", "Radar on channel 0", std::nullopt, false, false, false, true},
        {"radar 52", radarAt52, "radar on channel 52", "Radar on channel 52", std::nullopt, false, false, false, true},
        {"radar pre", radarPre, "radar on channel 100", "Radar on channel 100", std::nullopt, false, false, false, true},
        {"radar move", radarMove, "radar: channel 52 to 36", "Radar: channel 52 to 36", "5 GHz, width 80 to 40 MHz, dfs",
         false, true, true, true},
        {"port down", portDown, "port ? down", "Port ? down", std::nullopt, false, false, false, false},
        {"port up", portUp, "port eth0 up", "Port eth0 up", std::nullopt, false, false, false, false},
        {"configured", configured, "configuration changed", "Configuration changed", "by a user in the portal", false, false,
         false, false},
        {"lost", lost, "lost Mist\u2019s cloud", "AP lost Mist\u2019s cloud", "6 GHz", false, false, false, false},
        {"restarted", event(Kind::restarted), "restarted", "AP restarted", std::nullopt, false, false, false, false},
        {"by user", event(Kind::restartedByUser), "restarted from the portal", "AP restarted from the portal", std::nullopt,
         false, false, false, false},
        {"back", event(Kind::cloudBack), "reached Mist\u2019s cloud", "AP reached Mist\u2019s cloud", std::nullopt, false,
         false, false, false},
        {"upgrade failed", upgradeFailed, "firmware upgrade failed", "Firmware upgrade failed", "no space left", false, false,
         false, false},
        {"beacons", event(Kind::beaconStuck), "beacons stuck", "Beacons stuck", std::nullopt, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.e.text(), c.text);
        EXPECT_EQ(c.e.title(), c.title);
        EXPECT_EQ(c.e.detail(), c.detail);
        // The one-line forms add the detail after a comma, and without a detail they end with the
        // title or text, leaving no stray comma.
        EXPECT_EQ(c.e.titleLine(), c.detail ? std::string(c.title) + ", " + *c.detail : c.title);
        EXPECT_EQ(c.e.textLine(), c.detail ? std::string(c.text) + ", " + *c.detail : c.text);
        EXPECT_EQ(c.e.radioOn(), c.radioOn);
        EXPECT_EQ(c.e.channelChanged(), c.channelChanged);
        EXPECT_EQ(c.e.widthChanged(), c.widthChanged);
        EXPECT_EQ(c.e.isRadar(), c.isRadar);
    }
    EXPECT_EQ(event(Kind::configFailed).text(), "configuration failed");
    EXPECT_EQ(event(Kind::upgradeStarted).text(), "firmware upgrade started");
    EXPECT_EQ(event(Kind::upgraded).text(), "firmware upgraded");
}

TEST(MistAPEventTest, KeyTellsEventsApartByMoreThanTime) {
    auto e = rrm(36, 44);
    e.time = 1718000000;
    e.band = "5";
    e.power = 17;
    // The parts are address, kind, time, band, port, channel and power. The empty part between the
    // bars is the missing port, and a whole second is written with ".0".
    EXPECT_EQ(e.key(), "5c:5b:35:00:00:01|rrm|1718000000.0|5||44|17");
    e.time = 1718000000.25;
    e.channel.reset();
    e.power.reset();
    e.band.reset();
    e.port = "eth0";
    // Missing text leaves an empty part and a missing number becomes -1, so the parts keep their
    // positions. The previous channel is still 36 here and has no part in the key.
    EXPECT_EQ(e.key(), "5c:5b:35:00:00:01|rrm|1718000000.25||eth0|-1|-1");
    e.time = 0.1;
    EXPECT_EQ(e.key(), "5c:5b:35:00:00:01|rrm|0.1||eth0|-1|-1");

    auto other = e;
    other.kind = Kind::radar;
    EXPECT_NE(other.key(), e.key());
    other = e;
    other.ap = ap2;
    EXPECT_NE(other.key(), e.key());
    other = e;
    // The time an event was seen stays out of the key, so the same event read again later is
    // recognised as the same.
    other.seen = 9999;
    EXPECT_EQ(other.key(), e.key());
}

TEST(MistAPEventTest, ShownDropsPortsBouncingDuringARestart) {
    const auto port = [](Kind kind, double time, MACAddress ap) {
        auto e = event(kind, time, ap);
        e.port = "eth0";
        return e;
    };
    // A port event is dropped from the moment of its own AP's restart up to and including 60
    // seconds after it. The list is deliberately out of time order, so the filter can't rely on a
    // restart coming before its port events.
    const std::vector<MistAPEvent> events{
        port(Kind::portDown, 99, ap1),     // before the restart: kept
        event(Kind::restarted, 100, ap1),
        port(Kind::portDown, 100, ap1),    // dropped
        port(Kind::portUp, 160, ap1),      // 60 s after: dropped
        port(Kind::portUp, 160.5, ap1),    // kept
        port(Kind::portDown, 130, ap2),    // another AP: kept
        event(Kind::restartedByUser, 500, ap1),
        port(Kind::portDown, 510, ap1),    // after a restart by a user: kept
        port(Kind::portUp, 250, ap2),      // listed before its restart: dropped
        port(Kind::portUp, 420, ap1),      // 60 s after the later of two restarts close together: dropped
        event(Kind::restarted, 240, ap2),
        event(Kind::restarted, 300, ap1),
        event(Kind::restarted, 360, ap1),
        port(Kind::portDown, std::nan(""), ap1), // no time: kept
        event(Kind::restarted, std::nan(""), ap2),
        port(Kind::portDown, 230, ap2),    // before the restart: kept
    };
    const auto shown = MistAPEvent::shown(events);
    std::vector<double> times;
    for (const auto& e : shown) times.push_back(e.time);
    ASSERT_EQ(times.size(), 12u);
    // NaN is unequal even to itself, so the two untimed entries are checked on their own and
    // replaced by -1 before the vectors are compared.
    for (const std::size_t i : {9u, 10u}) {
        EXPECT_TRUE(std::isnan(times[i]));
        times[i] = -1;
    }
    // Four of the sixteen events are gone and the rest keep their input order. The port event at
    // 420 is 120 seconds after the restart at 300 but 60 after the one at 360, so both restarts
    // must be considered.
    EXPECT_EQ(times, (std::vector<double>{99, 100, 160.5, 130, 500, 510, 240, 300, 360, -1, -1, 230}));
    EXPECT_EQ(shown[3].ap, ap2);
}

TEST(MistAPEventTest, StoredForm) {
    auto full = rrm(36, 44);
    full.band = "5";
    full.preWidth = 40;
    full.width = 80;
    full.prePower = 14;
    full.power = 17;
    full.reason = "x";
    full.port = "eth0";
    const nlohmann::json stored = full;
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "rrm",
        "band": "5", "preChannel": 36, "channel": 44, "preWidth": 40, "width": 80, "prePower": 14, "power": 17,
        "reason": "x", "port": "eth0"})"));
    EXPECT_EQ(stored.get<MistAPEvent>(), full);
    // Empty members are left out when written, not stored as null; when loading, null counts as
    // absent.
    EXPECT_EQ(nlohmann::json(event(Kind::restarted)),
              nlohmann::json::parse(R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "restarted"})"));
    EXPECT_EQ(nlohmann::json::parse(R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "restarted",
        "band": null, "channel": null})").get<MistAPEvent>(), event(Kind::restarted));

    // Loading is stricter than reading the feed: a missing seen, time, ap or kind throws, and so
    // does a number given as a string. Channel "44" is accepted from Mist but refused here. The
    // kind must be the raw name, not the Mist type.
    for (const auto* text : {
             R"({"time": 100, "ap": "5c:5b:35:00:00:01", "kind": "rrm"})",
             R"({"seen": 200, "ap": "5c:5b:35:00:00:01", "kind": "rrm"})",
             R"({"seen": 200, "time": 100, "kind": "rrm"})",
             R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01"})",
             R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "AP_RESTARTED"})",
             R"({"seen": 200, "time": 100, "ap": "nope", "kind": "rrm"})",
             R"({"seen": "200", "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "rrm"})",
             R"({"seen": 200, "time": 100, "ap": "5c:5b:35:00:00:01", "kind": "rrm", "channel": "44"})",
         })
        EXPECT_THROW((void)nlohmann::json::parse(text).get<MistAPEvent>(), JSONDecodingError) << text;
}

} // namespace
} // namespace veltrane
