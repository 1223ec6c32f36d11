/*
 * Checks that a MistSeries survives its JSON form: encoded() writes it, decoded() reads it back,
 * and equality plus an identical second output tie the two together. fullSeries() supplies the
 * richest input: the round trip compares it whole, the non-finite test spoils fresh copies of it,
 * and the mutation test damages its encoded text. The other tests use sparse series or
 * hand-written texts to fix which parts may be absent, what an error message names and how deep
 * nesting may go. Bad input has to surface as JSONDecodingError on reading and as
 * JSONEncodingError on writing.
 */
#include "mist/MistSeries.hpp"

#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

namespace veltrane {
namespace {

using nlohmann::json;

// The decoded value is dereferenced without a check, so the text passed in has to be valid JSON.
static MistJSON mist(std::string_view text) { return *MistJSON::decode(text); }

// A series with every part filled, every optional of its records present.
static MistSeries fullSeries() {
    // Tests below index into this series: entry 0 of a list is the one they spoil, and the second
    // sample, failure and client are the sparse ones whose output is compared. New entries belong
    // at the end of a list, and no list used there may become empty.
    MistSeries series;
    series.samples.push_back(MistSample(1000.25, -61.5, 30, 0.125, 0.5, 200, 180, 40, 995, 36,
                                        MistRadioShares{10, 20, 5}, 2, -95, 12.5,
                                        {mist(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 990.5, "reason_code": 3,
                                                  "bssid": "5c5b35000011", "text_codes": [514, 1]})")}));
    // Everything but the time is empty, so this sample has to shrink to its time and an empty
    // events array when written.
    series.samples.push_back(MistSample(1060, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}));
    // The first failure has ended, the second has no end. The pair covers both shapes of the
    // optional `to`.
    series.failures = std::vector<MistFailure>{{MistFailure::Kind::rateLimited, 900, 960},
                                               {MistFailure::Kind::budget, 1100, std::nullopt}};
    series.cutOff = 1200;
    series.open = false;
    MistAPRead read;
    read.time = 1000;
    read.mac = MACAddress(0x5c5b35000001);
    read.bssid = MACAddress(0x5c5b35000011);
    read.radios = {MACAddress(0x5c5b35000010), MACAddress(0x5c5b35000011)};
    read.status = "connected";
    read.lastSeen = 999;
    read.uptime = 86400;
    read.version = "0.14.29";
    read.powerSource = "PoE";
    read.powerConstrained = true;
    read.powerAvailable = 12950;
    read.powerNeeded = 15400;
    read.powerMode = "802.3at";
    read.ports = {MistAPPort("eth0", mist(R"({"up": true, "speed": 1000, "full_duplex": true, "rx_errors": 3,
                                            "rx_pkts": 12345})"))};
    // A port that lost its counters while being built would still read back equal to itself, so
    // the round trip could not show the loss. This check makes sure the JSON key reached the field
    // first.
    EXPECT_EQ(read.ports[0].rxPackets, 12345);
    series.apReads = std::vector<MistAPRead>{read};
    series.siteRadios = std::vector<MACAddress>{MACAddress(0x5c5b35000010)};
    MistAPEvent event;
    event.seen = 1100;
    event.time = 1010;
    event.ap = MACAddress(0x5c5b35000001);
    event.kind = MistAPEvent::Kind::rrm;
    event.band = "5";
    event.preChannel = 36;
    event.channel = 44;
    event.preWidth = 80;
    event.width = 40;
    event.prePower = 14;
    event.power = 11;
    event.reason = "interference";
    event.port = "eth0";
    series.apEvents = std::vector<MistAPEvent>{event};
    MistRadioClients clients;
    clients.time = 1000;
    clients.ap = MACAddress(0x5c5b35000001);
    clients.band = "5";
    clients.channel = 36;
    clients.from = 940;
    clients.to = 1000;
    // The second client has no readings at all. It must still be written, as {}, or the list would
    // come back one entry shorter.
    clients.clients = {{-60.0, 30.0, 100, 0.1}, {}};
    series.radioClients = std::vector<MistRadioClients>{clients};
    MistWLANSettings wlan;
    wlan.time = 1000;
    wlan.fromTemplate = true;
    wlan.shared = false;
    wlan.bands = {{Band::ghz5, "high-density", -75, std::vector<std::int64_t>{36, 52}, 80, 8, 17, 14, false}};
    wlan.bandSteering = true;
    wlan.roamMode = "11r";
    wlan.clientLimit = MistWLANSettings::Limit{5000, 20000};
    wlan.wlanLimit = MistWLANSettings::Limit{std::nullopt, 100000};
    wlan.limitBroadcast = true;
    wlan.arpFilter = false;
    wlan.qosClass = "video";
    wlan.qosOverwrite = true;
    wlan.disable11ax = false;
    wlan.disable11be = true;
    wlan.dtim = 2;
    series.wlanReads = std::vector<MistWLANSettings>{wlan};
    return series;
}

TEST(MistSeriesFileTest, AFullSeriesReadsBackEqualAndWritesTheSameBytes) {
    const auto series = fullSeries();
    const auto bytes = series.encoded();
    const auto back = MistSeries::decoded(bytes);
    EXPECT_EQ(back, series);
    // Equal objects say nothing about layout or key order; comparing the second output byte for
    // byte does.
    EXPECT_EQ(back.encoded(), bytes);
    // Two-space indentation, sorted keys at the top.
    EXPECT_EQ(bytes.substr(0, 18), "{\n  \"apEvents\": [\n");
    // nlohmann::json keeps object keys in a sorted map, so the list gathered here shows which keys
    // were written, whatever their order in the text. The prefix check above is the one that looks
    // at the raw order.
    const auto top = json::parse(bytes);
    std::vector<std::string> keys;
    for (const auto& [key, value] : top.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"apEvents", "apReads", "cutOff", "failures", "open", "radioClients",
                                              "samples", "siteRadios", "wlanReads"}));
    // A missing end leaves the key out instead of writing null. The comparison is by numeric
    // value, so 1100 and 1100.0 in the text would both match.
    EXPECT_EQ(top["failures"][1], json({{"kind", "budget"}, {"from", 1100.0}}));
    EXPECT_EQ(top["samples"][1], json({{"time", 1060.0}, {"events", json::array()}}));
    EXPECT_EQ(top["radioClients"][0]["clients"][1], json::object());
    EXPECT_EQ(top["siteRadios"][0], "5c:5b:35:00:00:10");
}

// Absence is accepted for whole sections and optional fields, and null counts as absent there, as
// for `to`, `mac` and `cutOff`. It is refused for `samples`, for a sample's `time` and `events`,
// for the `ports` of an AP read and for the `band` of radio clients. Unknown keys are ignored, but
// an unknown failure kind is an error.
TEST(MistSeriesFileTest, DecodingIsStrictInARecordAndLenientTowardsAbsence) {
    struct Case {
        const char* text;
        bool reads;
    };
    // Whole-number fields go by value, not by spelling: 2.0 reads as a packet count while 1.5
    // fails. 9223372036854775808 is one more than the largest signed 64-bit integer, so it must
    // fail instead of wrapping, and so must 1e30. A number in quotes is no number, and 1 is no
    // boolean.
    const std::vector<Case> cases{
        {R"({"samples": []})", true},
        {R"({})", false},
        {R"({"samples": [{"time": 1}]})", false},
        {R"({"samples": [{"time": 1, "events": []}]})", true},
        {R"({"samples": [{"time": null, "events": []}]})", false},
        {R"({"samples": [{"time": "1", "events": []}]})", false},
        {R"({"samples": [], "failures": [{"kind": "offline", "from": 1}]})", false},
        {R"({"samples": [], "failures": [{"kind": "budget", "from": 1, "to": null}]})", true},
        {R"({"samples": [], "apReads": [{"time": 1, "mac": null, "radios": [], "ports": []}]})", true},
        {R"({"samples": [], "apReads": [{"time": 1, "radios": []}]})", false},
        {R"({"samples": [], "siteRadios": ["nope"]})", false},
        {R"({"samples": [], "extra": 1, "cutOff": null})", true},
        {R"({"samples": [{"time": 1, "events": [], "txPackets": 1.5}]})", false},
        {R"({"samples": [{"time": 1, "events": [], "txPackets": 2.0}]})", true},
        {R"({"samples": [{"time": 1, "events": [], "radioChannel": 9223372036854775808}]})", false},
        {R"({"samples": [{"time": 1, "events": [], "shares": {"tx": 1, "rxInBSS": 2}}]})", false},
        {R"({"samples": [], "radioClients": [{"time": 1, "band": "5", "clients": [{}]}]})", true},
        {R"({"samples": [], "radioClients": [{"time": 1, "clients": []}]})", false},
        {R"({"samples": [], "radioClients": [{"time": 1, "band": "5", "channel": 36.5, "clients": []}]})", false},
        {R"({"samples": [], "radioClients": [{"time": 1, "band": "5", "clients": [{"frames": 1e30}]}]})", false},
        {R"({"samples": [], "wlanReads": [{"time": 1, "fromTemplate": true, "shared": false, "bands": [], "dtim": 1.5}]})",
         false},
        {R"({"samples": [], "wlanReads": [{"time": 1, "fromTemplate": true, "shared": false, "bands": []}]})", true},
        {R"({"samples": [], "open": 1})", false},
        {R"([])", false},
        {R"({"samples": [])", false},
    };
    // The text is streamed into the failure message because the table has no case names.
    for (const auto& c : cases) {
        if (c.reads) EXPECT_NO_THROW(MistSeries::decoded(c.text)) << c.text;
        else EXPECT_THROW(MistSeries::decoded(c.text), JSONDecodingError) << c.text;
    }

    // The unknown key is dropped on reading, so it does not come back in the output, and absent
    // sections are not written as null or as empty lists.
    const auto empty = MistSeries::decoded(R"({"samples": [], "extra": 1})");
    EXPECT_EQ(empty, MistSeries{});
    EXPECT_EQ(empty.encoded(), "{\n  \"samples\": []\n}");
    const auto nullMAC = MistSeries::decoded(R"({"samples": [], "apReads": [{"time": 1, "mac": null, "radios": [], "ports": []}]})");
    EXPECT_EQ(nullMAC.apReads->at(0).mac, std::nullopt);
}

// `failures` has two empty states, absent and present without entries, and the file has to keep
// them apart. emplace() makes the list present but empty, which is written as [] and read back as
// a present list.
TEST(MistSeriesFileTest, AnEmptyFailureListIsWrittenAnAbsentOneIsNot) {
    MistSeries series;
    EXPECT_FALSE(json::parse(series.encoded()).contains("failures"));
    series.failures.emplace();
    EXPECT_EQ(json::parse(series.encoded())["failures"], json::array());
    EXPECT_EQ(MistSeries::decoded(series.encoded()), series);
}

TEST(MistSeriesFileTest, FailuresNameTheKeyPath) {
    // Returns the error's message, or "decoded" when the text unexpectedly reads. That word
    // contains none of the paths searched for, so an accepted text fails the expectation too.
    const auto messageOf = [](std::string_view text) -> std::string {
        try {
            (void)MistSeries::decoded(text);
        } catch (const JSONDecodingError& error) {
            return error.what();
        }
        return "decoded";
    };
    // The first failure is valid and the second is not, so the path has to carry the zero-based
    // position of the bad entry, 1, and not merely the name of the list.
    EXPECT_NE(messageOf(R"({"samples": [], "failures": [{"kind": "budget", "from": 1}, {"kind": "offline", "from": 2}]})")
                  .find("failures[1].kind"),
              std::string::npos);
    EXPECT_NE(messageOf(R"({"samples": [], "apReads": [{"time": 1, "mac": "zz", "radios": [], "ports": []}]})")
                  .find("apReads[0]"),
              std::string::npos);
    EXPECT_NE(messageOf(R"({"samples": [{"time": 1, "events": [], "txPackets": 0.5}]})").find("samples[0].txPackets"),
              std::string::npos);
}

// JSON has no spelling for NaN or infinity. Each case plants one such value in a different part of
// the series, so a section whose writer skipped the check would show up by its case number.
TEST(MistSeriesFileTest, ANumberThatIsNotFiniteFailsTheWrite) {
    const double nan = std::nan("");
    const std::vector<std::function<void(MistSeries&)>> spoil{
        [&](MistSeries& s) { s.samples[0].clientRSSI = nan; },
        [&](MistSeries& s) { s.samples[0].time = INFINITY; },
        [&](MistSeries& s) { s.samples[0].shares->tx = nan; },
        [&](MistSeries& s) {
            // The event is assembled as an object in memory because NaN cannot be expressed in the
            // JSON text that mist() takes.
            MistJSON::Object event;
            event.emplace("timestamp", nan);
            s.samples[0].events.emplace_back(std::move(event));
        },
        [&](MistSeries& s) { s.failures->at(0).to = nan; },
        [&](MistSeries& s) { s.cutOff = -INFINITY; },
        [&](MistSeries& s) { s.apReads->at(0).uptime = nan; },
        [&](MistSeries& s) { s.radioClients->at(0).clients[0].sentAgain = nan; },
        [&](MistSeries& s) { s.wlanReads->at(0).time = nan; },
        [&](MistSeries& s) { s.apEvents->at(0).seen = nan; },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        // A fresh series per case keeps an earlier spoiled value from causing the error that the
        // current one should cause.
        auto series = fullSeries();
        spoil[i](series);
        EXPECT_THROW((void)series.encoded(), JSONEncodingError) << "case " << i;
    }
}

TEST(MistSeriesFileTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // Brackets are balanced, so the text is well-formed JSON and depth is the sole reason to
    // refuse it.
    const std::string deep = R"({"samples": [{"time": 1, "events": [)" + std::string(200000, '[') + std::string(200000, ']')
        + "]}]}";
    EXPECT_THROW(MistSeries::decoded(deep), JSONDecodingError);
    // One depth on either side of the limit: 100 nested arrays must read and 600 must not. The
    // exact limit is not pinned down here.
    for (const std::size_t depth : {100u, 600u}) {
        const std::string event = R"({"samples": [{"time": 1, "events": [)" + std::string(depth, '[')
            + std::string(depth, ']') + "]}]}";
        // The nested arrays form a single element of `events`, hence a size of 1 whatever the
        // depth.
        if (depth < 512) EXPECT_EQ(MistSeries::decoded(event).samples.at(0).events.size(), 1u);
        else EXPECT_THROW(MistSeries::decoded(event), JSONDecodingError);
    }
}

// Random and mutated texts give a series or a decoding error, never anything else.
TEST(MistSeriesFileTest, DamagedTextsNeverCrashTheDecoder) {
    const auto base = fullSeries().encoded();
    // The fixed seed makes the 3000 texts the same on each run, so a failing round can be
    // repeated.
    std::mt19937 random(41);
    const std::string alphabet = "{}[]\":,0123456789.-eE truefalsnl\\abc";
    std::size_t decodedCount = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const auto at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            // Removes one to eight characters; erase() stops at the end of the text, so a position
            // near the end needs no clamping.
            case 1: text.erase(at, 1 + random() % 8); break;
            default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            }
            // The next edit takes a remainder by text.size(), which must not be zero.
            if (text.empty()) text = "{";
        }
        // Every tenth round throws the mutated text away and uses 0 to 39 random characters, the
        // empty text included.
        if (round % 10 == 0) {
            text.clear();
            for (auto n = random() % 40; n > 0; --n) text += alphabet[random() % alphabet.size()];
        }
        // Only JSONDecodingError is swallowed. Any other exception leaves the test body and is
        // reported as a failure.
        try {
            const auto series = MistSeries::decoded(text);
            // What reads must also write back and read the same.
            EXPECT_EQ(MistSeries::decoded(series.encoded()), series);
            ++decodedCount;
        } catch (const JSONDecodingError&) {
        }
    }
    // Some mutations (inside a text, a digit for a digit) must still read.
    EXPECT_GT(decodedCount, 0u);
}

} // namespace
} // namespace veltrane
