/*
 * Checks how the settings of one WLAN are built from two JSON answers, the site's WLAN list and
 * its setting, and how they are shown, stored and compared over several reads. The builder picks a
 * WLAN by SSID, AP and WLAN id, reads its values and joins each of its bands with the radio
 * configuration of that band; load fetches both answers and passes them on. Most rules stand as
 * rows of a table, with the row named in the failure trace. The last test sends mutated JSON down
 * the same path and checks that what is built can be shown and stored.
 */
#include "mist/MistClientLimit.hpp"
#include "mist/MistJSON.hpp"
#include "mist/MistWLANSettings.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace veltrane {
namespace {

using BandSettings = MistWLANSettings::BandSettings;
using Limit = MistWLANSettings::Limit;

// The channels argument keeps an absent list apart from an empty one, a difference that several
// tests rely on.
static BandSettings band(Band which, std::optional<std::vector<std::int64_t>> channels) {
    BandSettings settings;
    settings.band = which;
    settings.channels = std::move(channels);
    return settings;
}

TEST(MistWLANSettingsTest, BandTexts) {
    // Absent and empty mean opposite things: no list allows every channel, an empty list allows
    // none.
    EXPECT_EQ(band(Band::ghz5, std::nullopt).channelsText(), "every channel");
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{}).channelsText(), "none");
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36, 40}).channelsText(), "36, 40");

    // Channels 52, 100 and 144 count as DFS, while 36 and 149 on either side do not. A known list
    // without such channels gives an empty list. An absent list, or a band other than 5 GHz, gives
    // no value at all, even if the list holds 52.
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36, 52, 100, 144, 149}).dfsChannels(),
              (std::vector<std::int64_t>{52, 100, 144}));
    EXPECT_EQ(band(Band::ghz5, std::vector<std::int64_t>{36}).dfsChannels(), std::vector<std::int64_t>{});
    EXPECT_FALSE(band(Band::ghz5, std::nullopt).dfsChannels());
    EXPECT_FALSE(band(Band::ghz24, std::vector<std::int64_t>{52}).dfsChannels());

    // The values are filled in one at a time to show precedence: one end of a range gives no text,
    // both ends give the range, and a fixed power then wins over the range that is still set.
    auto power = band(Band::ghz5, std::nullopt);
    EXPECT_FALSE(power.powerText());
    power.powerMin = 8;
    EXPECT_FALSE(power.powerText()) << "a range needs both ends";
    power.powerMax = 17;
    EXPECT_EQ(power.powerText(), "8 to 17 dBm");
    power.power = 14;
    EXPECT_EQ(power.powerText(), "14 dBm fixed");
}

TEST(MistWLANSettingsTest, BandSettingsTakesTheFirstEntryOfTheBand) {
    MistWLANSettings settings;
    settings.bands = {band(Band::ghz24, std::nullopt), band(Band::ghz5, std::vector<std::int64_t>{36}),
                      band(Band::ghz5, std::vector<std::int64_t>{40})};
    EXPECT_EQ(settings.bandSettings(Band::ghz5)->channels, std::vector<std::int64_t>{36});
    EXPECT_FALSE(settings.bandSettings(Band::ghz6));
    // Asking without a band finds nothing and does not fall back to the first entry.
    EXPECT_FALSE(settings.bandSettings(std::nullopt));
}

TEST(MistWLANSettingsTest, JSONLeavesAbsentOptionalsOutAndReadsBack) {
    MistWLANSettings settings;
    settings.time = 100.5;
    settings.bands = {band(Band::ghz5, std::vector<std::int64_t>{36, 40})};
    settings.clientLimit = Limit{.up = 5000, .down = std::nullopt};
    const nlohmann::json j = settings;
    // The keys come out in alphabetical order because nlohmann::json keeps objects in a sorted map
    // by default, which makes the text stable enough to compare. Both flags are written though
    // false, while the unset optionals, including the limit's down value, leave no key.
    EXPECT_EQ(j.dump(), R"({"bands":[{"band":"5","channels":[36,40]}],"clientLimit":{"up":5000},)"
                        R"("fromTemplate":false,"shared":false,"time":100.5})");
    EXPECT_EQ(j.get<MistWLANSettings>(), settings);
    EXPECT_THROW(nlohmann::json::parse(R"({"bands":[],"fromTemplate":false,"time":1})").get<MistWLANSettings>(),
                 std::exception)
        << "shared is required";
}

TEST(MistWLANSettingsTest, ClientLimitOverReads) {
    // Builds a read that differs from the default just in the two fields that the collector is
    // tested on.
    const auto read = [](std::optional<Limit> limit, bool shared = false) {
        MistWLANSettings settings;
        settings.clientLimit = limit;
        settings.shared = shared;
        return settings;
    };
    const Limit five{.up = 5000, .down = std::nullopt};
    // No list of reads and an empty list are treated alike: there is nothing to report.
    EXPECT_FALSE(MistClientLimit::collect(std::nullopt));
    EXPECT_FALSE(MistClientLimit::collect(std::vector<MistWLANSettings>{}));

    // The limit is the same in both reads, so nothing changed, and one shared read is enough to
    // mark the whole result as shared.
    const auto steady = MistClientLimit::collect(std::vector{read(five), read(five, true)});
    ASSERT_TRUE(steady);
    EXPECT_EQ(steady->limit, five);
    EXPECT_FALSE(steady->changed);
    EXPECT_TRUE(steady->shared);

    // The first and last reads agree here, so comparing just the two ends would miss the change.
    const auto gap = MistClientLimit::collect(std::vector{read(five), read(std::nullopt), read(five)});
    EXPECT_TRUE(gap->changed) << "an absent limit in between is a change";
    // The up values are equal and just the down value differs, which still counts as a change.
    const auto other = MistClientLimit::collect(std::vector{read(Limit{.up = 5000, .down = 1}), read(five)});
    EXPECT_TRUE(other->changed);
}

// Text that does not decode fails the test with the text shown, and an empty value is returned so
// that the caller can go on.
static MistJSON json(const char* text) {
    auto value = MistJSON::decode(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(MistJSON());
}

// The text must hold an array. The result is returned by value because the array belongs to a
// temporary that ends with this statement.
static std::vector<MistJSON> list(const char* text) { return *json(text).arrayValue(); }

TEST(MistWLANSettingsBuildTest, ChoosesTheWLANOfTheSSIDOnTheAP) {
    // Each WLAN names itself in "roam_mode", so the read shows which one was taken.
    const struct {
        const char* name;
        const char* wlans;
        std::optional<std::string> apID;
        std::optional<std::string> wlanID;
        // Empty when no WLAN of the list applies; the builder then returns nothing.
        std::optional<std::string> taken;
        // True when several WLANs remain after the SSID and AP checks and the client's WLAN id
        // does not settle the choice. An id that matches none of them leaves the first WLAN chosen
        // and the flag set.
        bool shared;
    } cases[] = {
        {"two of the SSID", R"([{"id":"a","ssid":"Corp","roam_mode":"a"},{"id":"b","ssid":"Corp","roam_mode":"b"}])",
         std::nullopt, std::nullopt, "a", true},
        {"the client's WLAN id", R"([{"id":"a","ssid":"Corp","roam_mode":"a"},{"id":"b","ssid":"Corp","roam_mode":"b"}])",
         std::nullopt, "b", "b", false},
        {"an unknown WLAN id", R"([{"id":"a","ssid":"Corp","roam_mode":"a"},{"id":"b","ssid":"Corp","roam_mode":"b"}])",
         std::nullopt, "c", "a", true},
        {"enabled 0 and false", R"([{"ssid":"Corp","enabled":0,"roam_mode":"a"},{"ssid":"Corp","enabled":false},
                                   {"ssid":"Corp","roam_mode":"c"}])", std::nullopt, std::nullopt, "c", false},
        {"enabled of another kind", R"([{"ssid":"Corp","enabled":"no","roam_mode":"a"}])", std::nullopt, std::nullopt,
         "a", false},
        {"SSID compared exactly", R"([{"ssid":"corp"},{"ssid":"Corp "},{"ssid":["Corp"]}])", std::nullopt, std::nullopt,
         std::nullopt, false},
        {"no objects", R"(["Corp",null,[{"ssid":"Corp"}]])", std::nullopt, std::nullopt, std::nullopt, false},
        {"ap_ids a text of the AP", R"([{"ssid":"Corp","apply_to":"aps","ap_ids":"ap1","roam_mode":"a"}])", "ap1",
         std::nullopt, "a", false},
        {"ap_ids missing", R"([{"ssid":"Corp","apply_to":"aps","roam_mode":"a"}])", "ap1", std::nullopt,
         std::nullopt, false},
        {"ap_ids without the AP", R"([{"ssid":"Corp","apply_to":"aps","ap_ids":["ap2",1],"roam_mode":"a"},
                                     {"ssid":"Corp","apply_to":"aps","ap_ids":["ap2","ap1"],"roam_mode":"b"}])",
         "ap1", std::nullopt, "b", false},
        {"no AP id", R"([{"ssid":"Corp","apply_to":"aps","roam_mode":"a"}])", std::nullopt, std::nullopt, "a", false},
        {"applied to the site", R"([{"ssid":"Corp","apply_to":"site","ap_ids":[],"roam_mode":"a"}])", "ap1",
         std::nullopt, "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows fix these rules: enabled switches a WLAN off when it is false or 0, but not as
        // a text; the SSID must match exactly; with apply_to "aps" the AP must be in ap_ids, where
        // a single text counts as one id and a missing list matches no AP. Without an AP id that
        // restriction is not applied, and with apply_to "site" the ap_ids are ignored.
        const auto read = MistWLANSettings::build(list(c.wlans), MistJSON(), "Corp", c.apID, c.wlanID, 5);
        ASSERT_EQ(read.has_value(), c.taken.has_value());
        if (!read) continue;
        EXPECT_EQ(read->roamMode, c.taken);
        EXPECT_EQ(read->shared, c.shared);
    }
}

TEST(MistWLANSettingsBuildTest, ReadsEveryValueByMistsRules) {
    // The values mix kinds on purpose. Flags accept true, false, 1 and 0, so band_steer 1 is true,
    // but the texts "yes" and "true" leave their settings absent. Numbers may be texts: "-72" is
    // read, and "2.5" is rounded to 3. Band "60" is unknown and gets no entry.
    const auto wlans = list(R"([{"ssid":"Corp","template_id":"t1","bands":["24","5","60"],
        "rateset":{"24":{"template":"compatible","min_rssi":0},"5":{"template":"no-legacy","min_rssi":"-72"}},
        "band_steer":1,"roam_mode":"OKC","limit_bcast":false,"arp_filter":"yes","qos":{"class":"video","overwrite":0},
        "disable_11ax":true,"disable_11be":"true","dtim":"2.5",
        "client_limit_up_enabled":true,"client_limit_up":10000,"client_limit_down":3000,
        "wlan_limit_up_enabled":false,"wlan_limit_up":1,"wlan_limit_down_enabled":0,"wlan_limit_down":2}])");
    // Of these channels 36, "40" and "52" are taken and 44.5 is rounded to 45. Null, "x", the text
    // with a leading space and the number too large for the integer type are dropped one by one,
    // without losing the rest of the list.
    const auto setting = json(R"({"radio_config":{
        "band_24":{"channels":[],"bandwidth":20,"power":"12"},
        "band_5":{"channels":[36,"40",44.5,null,"x"," 48",1e300,"52"],"bandwidth":"40","power_min":8,"power_max":17.5,
                  "disabled":1},
        "band_60":{"channels":[1]}}})");
    const auto read = MistWLANSettings::build(wlans, setting, "Corp", std::nullopt, std::nullopt, 1234.5);
    ASSERT_TRUE(read);

    MistWLANSettings expected;
    expected.time = 1234.5;
    expected.fromTemplate = true;
    // The minimum RSSI stays unset here because the WLAN gives 0, which reads as off. The channel
    // list is present and empty, not absent.
    BandSettings low;
    low.band = Band::ghz24;
    low.rates = "compatible";
    low.channels = std::vector<std::int64_t>{};
    low.width = 20;
    low.power = 12;
    BandSettings high;
    high.band = Band::ghz5;
    high.rates = "no-legacy";
    high.minimumRSSI = -72;
    high.channels = std::vector<std::int64_t>{36, 40, 45, 52};
    high.width = 40;
    high.powerMin = 8;
    high.powerMax = 18;
    high.disabled = true;
    expected.bands = {low, high};
    expected.bandSteering = true;
    expected.roamMode = "OKC";
    // The down value has no switch in the WLAN and is therefore ignored. Both WLAN-wide directions
    // are switched off, so no wlanLimit is expected at all.
    expected.clientLimit = Limit{.up = 10000, .down = std::nullopt};
    expected.limitBroadcast = false;
    expected.qosClass = "video";
    expected.qosOverwrite = false;
    expected.disable11ax = true;
    expected.dtim = 3;
    // The dumps come first because a mismatch then shows the differing key in readable text; the
    // comparison after it covers the objects themselves.
    EXPECT_EQ(nlohmann::json(*read).dump(), nlohmann::json(expected).dump());
    EXPECT_EQ(*read, expected);
}

TEST(MistWLANSettingsBuildTest, BandsWithoutRadioConfigurationOrOfOtherShapes) {
    const struct {
        const char* name;
        const char* wlan;
        const char* setting;
        // In the order in which the WLAN lists them, not by frequency. A single text is accepted
        // in place of a list, a single number is not, and both "24" and "2.4" name the same band.
        std::vector<Band> bands;
        bool radioValues; // the 5 GHz entry carries the radio configuration's width
    } cases[] = {
        {"no bands key", R"({"ssid":"Corp"})", R"({"radio_config":{"band_5":{"bandwidth":80}}})", {}, false},
        {"bands a single text", R"({"ssid":"Corp","bands":"5"})", R"({"radio_config":{"band_5":{"bandwidth":80}}})",
         {Band::ghz5}, true},
        {"bands a number", R"({"ssid":"Corp","bands":5})", R"({"radio_config":{"band_5":{"bandwidth":80}}})", {}, false},
        {"2.4 and 6 by their keys", R"({"ssid":"Corp","bands":["2.4",6,"6","5"]})",
         R"({"radio_config":{"band_5":{"bandwidth":80}}})", {Band::ghz24, Band::ghz6, Band::ghz5}, true},
        {"no radio configuration", R"({"ssid":"Corp","bands":["5"]})", R"({"radio":{"band_5":{"bandwidth":80}}})",
         {Band::ghz5}, false},
        {"setting not an object", R"({"ssid":"Corp","bands":["5"]})", R"([{"radio_config":{}}])", {Band::ghz5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bands come from the WLAN alone. A setting of another shape, or without radio_config,
        // leaves the entries in place and just their radio values absent.
        const auto read = MistWLANSettings::build({json(c.wlan)}, json(c.setting), "Corp", std::nullopt, std::nullopt, 0);
        ASSERT_TRUE(read);
        std::vector<Band> bands;
        for (const auto& band : read->bands) bands.push_back(band.band);
        EXPECT_EQ(bands, c.bands);
        const auto high = read->bandSettings(Band::ghz5);
        // The rows without bands have no 5 GHz entry to look at.
        if (high) {
            EXPECT_EQ(high->width.has_value(), c.radioValues);
        }
    }
    // A null pointer stands for a missing radio configuration; the WLAN's own values for the band
    // are still read.
    const auto noRadio = BandSettings::read("5", json(R"({"rateset":{"5":{"min_rssi":-80}}})"), nullptr);
    ASSERT_TRUE(noRadio);
    EXPECT_EQ(noRadio->minimumRSSI, -80);
    EXPECT_FALSE(noRadio->channels) << "without a radio configuration every channel is allowed";
    EXPECT_FALSE(BandSettings::read("60", json("{}"), nullptr));
}

TEST(MistWLANSettingsBuildTest, LimitDirectionNeedsItsSwitch) {
    const struct {
        const char* wlan;
        // Empty when the direction has no limit. The switch must be true or 1, as the text "true"
        // does not turn it on. Halves are rounded away from zero, 2500.5 to 2501 and -2.5 to -3,
        // and 1e300 does not fit the integer, so it gives no value instead of a clipped one.
        std::optional<std::int64_t> up;
    } cases[] = {
        {R"({"client_limit_up_enabled":true,"client_limit_up":10000})", 10000},
        {R"({"client_limit_up_enabled":1,"client_limit_up":"2500.5"})", 2501},
        {R"({"client_limit_up_enabled":true,"client_limit_up":-2.5})", -3},
        {R"({"client_limit_up_enabled":true,"client_limit_up":1e300})", std::nullopt},
        {R"({"client_limit_up_enabled":true,"client_limit_up":"x"})", std::nullopt},
        {R"({"client_limit_up_enabled":false,"client_limit_up":10000})", std::nullopt},
        {R"({"client_limit_up_enabled":0,"client_limit_up":10000})", std::nullopt},
        {R"({"client_limit_up_enabled":"true","client_limit_up":10000})", std::nullopt},
        {R"({"client_limit_up":10000})", std::nullopt},
        {R"({"client_limit_down_enabled":true,"client_limit_up":10000})", std::nullopt},
        {R"([{"client_limit_up_enabled":true,"client_limit_up":10000}])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Limit::read("client", "up", json(c.wlan)), c.up) << c.wlan;
    // The first two arguments form the key names, here wlan_limit_down and
    // wlan_limit_down_enabled.
    EXPECT_EQ(Limit::read("wlan", "down", json(R"({"wlan_limit_down_enabled":true,"wlan_limit_down":7})")), 7);
}

TEST(MistWLANSettingsLinesTest, TheLeastReadHasSixLines) {
    MistWLANSettings settings;
    settings.bands = {band(Band::ghz24, std::nullopt), band(Band::ghz5, std::nullopt)};
    // Four lines are there even when nothing is set, and each band adds one more. Settings without
    // a value, such as band steering, add no line. The pairs are kept in a vector because their
    // order is part of the readout.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"WLAN from", "the site"},
        {"Radio Band", "2.4 GHz, 5 GHz"},
        {"Rate limit per client", "none"},
        {"Rate limit per WLAN", "none"},
        {"2.4 GHz", "minimum RSSI off; every channel"},
        {"5 GHz", "minimum RSSI off; every channel"},
    };
    EXPECT_EQ(settings.lines(), expected);
    settings.bands.clear();
    // Without bands the line stays, with an empty value, so the lines after it keep their places.
    EXPECT_EQ(settings.lines().at(1), (std::pair<std::string, std::string>{"Radio Band", ""}));
}

TEST(MistWLANSettingsLinesTest, EveryLineInOrder) {
    MistWLANSettings settings;
    settings.fromTemplate = true;
    settings.shared = true;
    auto high = band(Band::ghz5, std::vector<std::int64_t>{36, 40});
    high.disabled = true;
    high.rates = "no-legacy";
    high.minimumRSSI = -70;
    high.width = 40;
    high.power = 14;
    auto low = band(Band::ghz24, std::vector<std::int64_t>{6});
    // An explicit false adds no text, just as an unset value would not. This band also has a lower
    // power end without an upper one, so its expected line says nothing about power.
    low.disabled = false;
    low.rates = "legacy-only";
    low.powerMin = 8;
    auto six = band(Band::ghz6, std::vector<std::int64_t>{});
    six.powerMin = 5;
    six.powerMax = 23;
    // Deliberately not in order of frequency: the readout follows the order of the entries.
    settings.bands = {high, low, six};
    settings.bandSteering = false;
    settings.roamMode = "11r";
    settings.clientLimit = Limit{.up = 2500, .down = std::nullopt};
    // The readout names down before up and divides the stored numbers by 1000, so 10000 and 5000
    // read as 10 and 5 Mbit/s.
    settings.wlanLimit = Limit{.up = 5000, .down = 10000};
    settings.limitBroadcast = true;
    settings.arpFilter = false;
    // The QoS class and the DTIM value have no line in the expected readout; setting them must not
    // add one.
    settings.qosClass = "video";
    settings.dtim = 3;
    const std::vector<std::pair<std::string, std::string>> expected{
        {"WLAN from", "an org template"},
        {"Radio Band", "5 GHz, 2.4 GHz, 6 GHz"},
        {"Band Steering", "off"},
        {"Fast Roaming", ".11r"},
        {"Rate limit per client", "2.5 Mbit/s up"},
        {"Rate limit per WLAN", "10 Mbit/s down, 5 Mbit/s up"},
        {"Broadcast filtering", "on"},
        {"ARP filtering", "off"},
        {"5 GHz", "off in the RF template; rates No Legacy; minimum RSSI \u221270 dBm; 40 MHz; channels 36, 40; "
                  "power 14 dBm fixed"},
        {"2.4 GHz", "rates legacy-only; minimum RSSI off; channel 6"},
        {"6 GHz", "minimum RSSI off; channels none; power 5 to 23 dBm"},
        {"Note", "more WLANs of this SSID apply to the AP, and these are the first one\u2019s"},
    };
    EXPECT_EQ(settings.lines(), expected);
}

TEST(MistWLANSettingsLinesTest, NamedTexts) {
    const struct {
        // The same text is stored once as the rates and once as the roaming mode, since each has
        // its own table of names. A text that a table lacks is shown as stored, and case matters:
        // as a roaming mode "NONE" becomes "none", while as rates it stays "NONE".
        std::optional<std::string> stored;
        std::optional<std::string> rates;
        std::optional<std::string> roaming;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"compatible", "Compatible", "compatible"},
        {"high-density", "High Density", "high-density"},
        {"custom", "Custom", "custom"},
        {"Custom", "Custom", "Custom"},
        {"OKC", "OKC", "OKC"},
        {"okc", "okc", "okc"},
        {"NONE", "NONE", "none"},
        {"11r", "11r", ".11r"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        auto entry = band(Band::ghz5, std::nullopt);
        entry.rates = c.stored;
        MistWLANSettings settings;
        settings.roamMode = c.stored;
        EXPECT_EQ(entry.ratesText(), c.rates) << c.stored.value_or("(none)");
        EXPECT_EQ(settings.roamModeText(), c.roaming) << c.stored.value_or("(none)");
    }
    // A limit with neither direction has no text, so its line reads "none", the same as for an
    // absent limit.
    EXPECT_FALSE((Limit{}).text());
    // One decimal is kept and a zero is dropped: 0.999 becomes "1" and 1.26 becomes "1.3".
    EXPECT_EQ((Limit{.up = std::nullopt, .down = 999}).text(), "1 Mbit/s down");
    EXPECT_EQ((Limit{.up = 1260, .down = std::nullopt}).text(), "1.3 Mbit/s up");
    MistWLANSettings empty;
    empty.clientLimit = Limit{};
    EXPECT_EQ(empty.lines().at(2), (std::pair<std::string, std::string>{"Rate limit per client", "none"}));
}

// The replay client finds its answers by these request paths, so they must equal what load asks
// for with the site id "s1".
static const char* listKey = "/api/v1/sites/s1/wlans/derived";
static const char* settingKey = "/api/v1/sites/s1/setting/derived";

TEST(MistWLANSettingsLoadTest, BuildsFromBothReadsOrThrowsTheListsErrorFirst) {
    const auto wlans = json(R"([{"ssid":"Corp","bands":["5"],"psk":"secret"}])");
    const auto setting = json(R"({"radio_config":{"band_5":{"channels":[36]}}})");
    {
        // The single answer given for each path serves both loads below.
        const ReplayMistClient client("o", {{listKey, {wlans}}, {settingKey, {setting}}});
        const auto read = MistWLANSettings::load(client, "s1", "Corp", std::nullopt, std::nullopt, 7);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->time, 7);
        EXPECT_EQ(read->bandSettings(Band::ghz5)->channels, std::vector<std::int64_t>{36});
        // An SSID that the list lacks is an empty result and not an error.
        EXPECT_FALSE(MistWLANSettings::load(client, "s1", "Guest", std::nullopt, std::nullopt, 7));
    }
    const struct {
        const char* name;
        // Holds either an answer or the error to throw in its place.
        ReplayMistClient::Result list;
        ReplayMistClient::Result setting;
        // The case in which both reads fail uses two different errors, so the comparison tells
        // which one came out: it has to be the list's.
        MistError thrown;
    } cases[] = {
        {"list fails", MistError::forbidden(listKey), setting, MistError::forbidden(listKey)},
        {"both fail", MistError::http(500, "list"), MistError::http(502, "setting"), MistError::http(500, "list")},
        {"setting fails", wlans, MistError::notFound(settingKey), MistError::notFound(settingKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayMistClient client("o", {{listKey, {c.list}}, {settingKey, {c.setting}}});
        try {
            (void)MistWLANSettings::load(client, "s1", "Corp", std::nullopt, std::nullopt, 7);
            ADD_FAILURE() << "no error";
        } catch (const MistError& error) {
            EXPECT_EQ(error, c.thrown);
        }
    }
}

// Mutated WLAN lists and settings through build and the readout: a result by the rules, never a
// crash (the sanitizers check every number conversion).
TEST(MistWLANSettingsBuildTest, MutatedAnswersGiveAResult) {
    // The ids and the SSID match the build call below, so the unedited text selects this WLAN.
    // Several numbers lie near or beyond the limits of a 64-bit integer, about 9.22e18, and thus
    // already strain the conversions before an edit. The radio_config sits inside the WLAN because
    // that element also serves as the setting.
    const std::string wlan = R"j([{"ssid":"Corp","id":"w","enabled":1,"apply_to":"aps","ap_ids":["ap1"],
        "bands":["24","5","6"],"rateset":{"24":{"template":"x","min_rssi":"-1e300"},"5":{"min_rssi":-9.3e18}},
        "client_limit_up_enabled":true,"client_limit_up":"9.3e18","dtim":1e300,"qos":{"class":"c"},
        "radio_config":{"band_5":{"channels":[36,"1e19",-9.2e18,52],"power":"nan","bandwidth":"inf"}}}])j";
    // Besides values of other kinds these hold stray brackets and quotes, a lone surrogate escape
    // and a byte that is not UTF-8, so the decoder is exercised as well.
    const std::string pieces[] = {"0", "1e300", "-1e300", "9.3e18", "\"nan\"", "null", "true", "[]", "{}", "\"\"",
                                  "[[[[", "\"\\ud800\"", ",", ":", "}", "]", "\"", "\xff", "\"12\"", "\"Corp\""};
    // With a fixed seed the generator gives the same sequence on every platform, so a failing
    // round can be repeated. The plain remainders keep it that way, as the results of the standard
    // distributions differ between libraries.
    std::mt19937 random(20261226);
    int built = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string body = wlan;
        for (int e = 0, edits = 1 + static_cast<int>(random() % 2); e < edits; ++e) {
            // The position is always inside the text: at most two edits remove at most 11
            // characters each, so the body never becomes empty. A length that runs past the end is
            // cut off by replace and erase.
            const std::size_t at = random() % body.size();
            const std::size_t length = random() % 12;
            switch (random() % 3) {
            case 0: body.replace(at, length, pieces[random() % std::size(pieces)]); break;
            case 1: body.erase(at, length); break;
            case 2: body[at] = static_cast<char>(random() % 256); break;
            }
        }
        // Many edits break the JSON itself, and such a round ends here.
        const auto decoded = MistJSON::decode(body);
        if (!decoded) continue;
        // The same answer as the WLAN list and, through its first element, as the setting.
        std::vector<MistJSON> wlans;
        if (const auto* array = decoded->arrayValue()) wlans = *array;
        // The reference points into the decoded value or into the copied list; both live until the
        // end of the round.
        const MistJSON& setting = wlans.empty() ? *decoded : wlans.front();
        const auto read = MistWLANSettings::build(wlans, setting, "Corp", "ap1", "w", 1);
        if (!read) continue;
        ++built;
        // Four is the number of lines shown even for a WLAN without bands.
        EXPECT_GE(read->lines().size(), 4u);
        // The result does not matter; the call is there to run over whatever channels came
        // through.
        for (const auto& entry : read->bands) (void)entry.dfsChannels();
        // Whatever was built must survive being written and read back unchanged, odd texts and
        // extreme numbers included.
        EXPECT_EQ(nlohmann::json(*read).get<MistWLANSettings>(), *read);
    }
    // Guards against a test that passes because nearly every round was skipped.
    EXPECT_GT(built, 100) << "of 1500";
}

} // namespace
} // namespace veltrane
