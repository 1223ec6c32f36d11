/*
 * Checks how a MistAPRead is built from decoded device statistics and what is then derived from
 * it: display lines, the uplink port, start time, power shortage and the growth of port counters
 * between two reads. Text goes through MistJSON::decode and MistDeviceStats before it reaches the
 * constructor, while many cases set members directly to isolate one rule. Most members are
 * optional, and much of what is tested is how a result changes when some are missing. The last
 * tests cover the stored JSON of a read and of its Restart record.
 */
#include "mist/MistAPRead.hpp"

#include "host/JSONEncodingError.hpp"
#include "host/Notation.hpp"
#include "mist/MistDeviceStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace veltrane {
namespace {

// Dereferences the decoded value unchecked, so the text given here must be valid JSON.
static MistDeviceStats device(std::string_view text) { return MistDeviceStats(*MistJSON::decode(text)); }

static MistAPPort port(std::string name, std::optional<bool> up, std::optional<std::int64_t> speed,
                       std::optional<std::int64_t> rxErrors = std::nullopt) {
    MistAPPort p;
    p.name = std::move(name);
    p.up = up;
    p.speed = speed;
    p.rxErrors = rxErrors;
    return p;
}

TEST(MistAPReadTest, ReadsTheDevice) {
    // The input is uneven on purpose of the checks below: uptime is a string, the constrained flag
    // is the number 1, the mode ends in a dot, the ports come in reverse order and one radio has
    // no address.
    const auto read = MistAPRead(device(R"({"mac": "5c5b35000001", "status": "connected", "last_seen": 990,
        "uptime": "90", "version": "0.14.29313", "power_src": "PoE", "power_constrained": 1, "power_avail": 12900,
        "power_needed": 15400, "power_opmode": "802.3at.",
        "radio_stat": {"band_5": {"mac": "5c5b35000020"}, "band_24": {"mac": "5c5b35000010"}, "band_6": {}},
        "port_stat": {"eth1": {"up": true, "speed": 100}, "eth0": {"up": true, "speed": 1000, "full_duplex": true,
        "rx_errors": 3}}})"),
                                 MACAddress(0x5c5b35000021), 1000);
    EXPECT_EQ(read.time, 1000);
    EXPECT_EQ(read.mac, MACAddress(0x5c5b35000001));
    EXPECT_EQ(read.bssid, MACAddress(0x5c5b35000021));
    // The 2.4 GHz radio comes first although the input lists it second, and band_6 adds nothing
    // because it has no address.
    EXPECT_EQ(read.radios, (std::vector<MACAddress>{MACAddress(0x5c5b35000010), MACAddress(0x5c5b35000020)}));
    EXPECT_EQ(read.status, "connected");
    EXPECT_EQ(read.lastSeen, 990);
    EXPECT_EQ(read.uptime, 90);
    EXPECT_EQ(read.version, "0.14.29313");
    EXPECT_EQ(read.powerMode, "802.3at");
    ASSERT_EQ(read.ports.size(), 2u);
    EXPECT_EQ(read.ports[0].name, "eth0");
    // Counted back from when the AP was last seen, not from the time of the read: 990 - 90 = 900.
    EXPECT_EQ(read.startTime(), 900);
    EXPECT_FALSE(read.isDisconnected());

    using Lines = std::vector<std::pair<std::string, std::string>>;
    // The order of the lines is part of the expectation. Power arrives in milliwatts and is shown
    // in watts, so 12900 reads 12.9 W, and the switch text is the argument passed in.
    EXPECT_EQ(read.lines("sw1, Gi1/0/7"), (Lines{
                                               {"Power supply", "PoE, 12.9 W available, 15.4 W needed, constrained: 802.3at"},
                                               {"Uplink", "eth0, 1000 Mbit/s, full duplex, 3 errors"},
                                               {"Switch", "sw1, Gi1/0/7"},
                                               {"Uptime", Notation::elapsed(90)},
                                               {"Firmware", "0.14.29313"},
                                           }));
    MistAPRead firmwareOnly;
    firmwareOnly.version = "0.14.29313";
    EXPECT_EQ(firmwareOnly.lines(std::nullopt), (Lines{{"Firmware", "0.14.29313"}}));
    // Adding an uptime puts its line ahead of the firmware line, so index 0 is now the uptime.
    firmwareOnly.uptime = 90061;
    EXPECT_EQ(firmwareOnly.lines(std::nullopt)[0], (std::pair<std::string, std::string>{"Uptime", Notation::elapsed(90061)}));
}

// Each part appears only if its value is known. The mode is shown only when the AP is constrained,
// so "DC" with a mode but no constraint stays "DC". With nothing to say the result is empty, not
// an empty string.
TEST(MistAPReadTest, PowerText) {
    const struct {
        std::optional<std::string> source;
        std::optional<double> available, needed;
        std::optional<bool> constrained;
        std::optional<std::string> mode;
        std::optional<std::string> text;
    } cases[] = {
        {"PoE", 12900, 15400, true, "802.3at", "PoE, 12.9 W available, 15.4 W needed, constrained: 802.3at"},
        {std::nullopt, std::nullopt, 15400, std::nullopt, std::nullopt, "15.4 W needed"},
        {"DC", std::nullopt, std::nullopt, false, "802.3at", "DC"},
        {std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, "constrained"},
        {std::nullopt, std::nullopt, std::nullopt, false, "802.3at", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        MistAPRead read;
        read.powerSource = c.source;
        read.powerAvailable = c.available;
        read.powerNeeded = c.needed;
        read.powerConstrained = c.constrained;
        read.powerMode = c.mode;
        EXPECT_EQ(read.powerText(), c.text);
    }
}

TEST(MistAPReadTest, UplinkIsTheFastestPortNotDown) {
    MistAPRead read;
    // eth0 is as fast as eth2 but down, so it is passed over. eth1 has an unknown state and
    // remains a candidate, losing only on speed.
    read.ports = {port("eth0", false, 1000), port("eth1", std::nullopt, 100), port("eth2", true, 1000)};
    ASSERT_NE(read.uplinkPort(), nullptr);
    EXPECT_EQ(read.uplinkPort()->name, "eth2");
    // On equal speed the earlier port wins.
    read.ports = {port("eth0", true, 1000), port("eth1", true, 1000)};
    EXPECT_EQ(read.uplinkPort()->name, "eth0");
    // No port qualifies: a speed of 0 and an unknown speed both rule a port out, even one that is
    // up, and eth2 is down. The result is then a null pointer, which callers must check.
    read.ports = {port("eth0", std::nullopt, 0), port("eth1", true, std::nullopt), port("eth2", false, 10)};
    EXPECT_EQ(read.uplinkPort(), nullptr);
}

TEST(MistAPReadTest, PortGrowth) {
    MistAPRead earlier;
    earlier.mac = MACAddress(1);
    earlier.uptime = 1000;
    earlier.ports = {port("eth0", true, 1000, 5)};
    // The later read also has eth1 with 2 errors, a port the earlier read lacks. It has nothing to
    // be compared with, so the growth stays 9 - 5 = 4 and not 6.
    const auto later = [](std::optional<double> uptime, std::int64_t eth0) {
        MistAPRead read;
        read.mac = MACAddress(1);
        read.uptime = uptime;
        read.ports = {port("eth0", true, 1000, eth0), port("eth1", true, 1000, 2)};
        return read;
    };
    EXPECT_EQ(later(1100, 9).rxErrorsGrowth(earlier), 4);
    // An uptime that fell from 1000 to 50 means the AP restarted in between, so the counters can't
    // be compared and there is no result.
    EXPECT_EQ(later(50, 9).rxErrorsGrowth(earlier), std::nullopt);
    // A counter that fell from 5 to 3 without a sign of a restart gives 0, never a negative
    // growth.
    EXPECT_EQ(later(1100, 3).rxErrorsGrowth(earlier), 0);
    EXPECT_EQ(later(std::nullopt, 9).rxErrorsGrowth(earlier), 4);
    // Neither read carries packet counts, and that yields no value, as distinct from a growth of
    // 0.
    EXPECT_EQ(later(1100, 9).rxPacketsGrowth(earlier), std::nullopt);

    auto elsewhere = later(1100, 9);
    elsewhere.mac = MACAddress(2);
    // Reads of two different APs are not compared.
    EXPECT_EQ(elsewhere.rxErrorsGrowth(earlier), std::nullopt);
    auto unnamed = earlier;
    unnamed.mac.reset();
    unnamed.uptime.reset();
    // With no address on either side the reads are still comparable, but a negative uptime rules
    // the result out even though the earlier read has none to compare it with.
    auto unnamedLater = later(-1, 9);
    unnamedLater.mac.reset();
    EXPECT_EQ(unnamedLater.rxErrorsGrowth(unnamed), std::nullopt);
    unnamedLater.uptime = 5;
    EXPECT_EQ(unnamedLater.rxErrorsGrowth(unnamed), 4);

    // Counters from outside at the ends of the range neither overflow nor go negative.
    auto low = earlier;
    // The true difference of these two counters does not fit in 64 signed bits, so a plain
    // subtraction would be undefined behaviour.
    low.ports = {port("eth0", true, 1000, INT64_MIN)};
    EXPECT_EQ(later(1100, INT64_MAX).rxErrorsGrowth(low), 0);
}

TEST(MistAPReadTest, PowerShortageAndStart) {
    MistAPRead read;
    read.time = 1000;
    read.powerConstrained = true;
    read.powerAvailable = 12900;
    // Short means constrained and given less than the need: 12900 is below 15400, while an exact
    // match is enough. Without the constraint flag the same figures do not count as short.
    EXPECT_TRUE(read.isPowerShort(15400));
    EXPECT_FALSE(read.isPowerShort(12900));
    read.powerConstrained = false;
    EXPECT_FALSE(read.isPowerShort(15400));
    read.powerConstrained = true;
    // When the available power is unknown, the mode decides: 802.3af counts as short and 802.3at
    // does not, even for a need of 1.
    read.powerAvailable.reset();
    read.powerMode = "802.3af";
    EXPECT_TRUE(read.isPowerShort(1));
    read.powerMode = "802.3at";
    EXPECT_FALSE(read.isPowerShort(1));

    EXPECT_EQ(read.startTime(), std::nullopt);
    read.uptime = 90;
    // Without a last-seen time the read's own time is the base, 1000 - 90 = 910; once lastSeen is
    // 990 it takes over and gives 900.
    EXPECT_EQ(read.startTime(), 910);
    read.lastSeen = 990;
    EXPECT_EQ(read.startTime(), 900);
    read.status = "disconnected";
    EXPECT_TRUE(read.isDisconnected());
    // The read has no address yet, so it matches a question about no address but not one about a
    // real address.
    EXPECT_TRUE(read.isOf(std::nullopt));
    EXPECT_FALSE(read.isOf(MACAddress(1)));
    read.mac = MACAddress(1);
    EXPECT_TRUE(read.isOf(MACAddress(1)));
}

TEST(MistAPReadTest, RadioFamily) {
    const auto mac = [](const char* text) { return *MACAddress::parse(text); };
    // Two ways to match: the addresses differ only in the last hex digit, as 50 and 5f do, or the
    // first byte differs as 00 and 06 do and the remaining bytes are equal. The two don't combine,
    // so 55 against 56 fails once the first byte differs.
    const struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"02:11:22:33:44:50", "02:11:22:33:44:5f", true},
        {"02:11:22:33:44:50", "02:11:22:33:44:50", true},
        {"02:11:22:33:44:50", "02:11:22:33:45:50", false},
        {"02:11:22:33:44:50", "02:11:22:33:44:60", false},
        {"00:11:22:33:44:55", "06:11:22:33:44:55", true},
        {"00:11:22:33:44:55", "06:11:22:33:44:56", false},
    };
    for (const auto& c : cases) {
        // An unrelated address stands first in the list, so a match requires looking past the
        // first entry.
        EXPECT_EQ(MistAPRead::radioAddressMatches(mac(c.a), {MACAddress(7), mac(c.b)}), c.match) << c.a << " " << c.b;
    }
    EXPECT_FALSE(MistAPRead::radioAddressMatches(mac("02:11:22:33:44:50"), {}));
}

TEST(MistAPReadTest, StoredForm) {
    const auto read = MistAPRead(device(R"({"mac": "5c5b35000001", "status": "connected", "last_seen": 990, "uptime": 90,
        "power_constrained": false, "power_avail": 12900, "radio_stat": {"band_5": {"mac": "5c5b35000020"}},
        "port_stat": {"eth0": {"up": true, "speed": 1000}}})"),
                                 std::nullopt, 1000);
    const nlohmann::json stored = read;
    // Members without a value are left out, here bssid and version among others, while radios and
    // ports are written as arrays.
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"time": 1000, "mac": "5c:5b:35:00:00:01", "radios": ["5c:5b:35:00:00:20"],
        "status": "connected", "lastSeen": 990, "uptime": 90, "powerConstrained": false, "powerAvailable": 12900,
        "ports": [{"name": "eth0", "up": true, "speed": 1000}]})"));
    EXPECT_EQ(stored.get<MistAPRead>(), read);
    EXPECT_EQ(nlohmann::json::parse(R"({"time": 5, "radios": [], "ports": [], "mac": null})").get<MistAPRead>().time, 5);
    // Time, radios and ports are required, even if the arrays are empty, and each port needs a
    // name. The uptime "90" that the device reader accepts is refused in stored data.
    for (const auto* text : {R"({"radios": [], "ports": []})", R"({"time": 5, "ports": []})", R"({"time": 5, "radios": []})",
                             R"({"time": 5, "radios": ["x"], "ports": []})", R"({"time": 5, "radios": [], "ports": [{}]})",
                             R"({"time": 5, "radios": [], "ports": [], "uptime": "90"})"})
        EXPECT_THROW((void)nlohmann::json::parse(text).get<MistAPRead>(), JSONDecodingError) << text;
    // JSON has no infinity, and the library would print it as null, losing the value silently. The
    // conversion throws instead.
    MistAPRead notFinite;
    notFinite.uptime = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)nlohmann::json(notFinite), JSONEncodingError);
}

TEST(MistAPReadTest, RestartStoredForm) {
    const MistAPRead::Restart restart{900, 90, MACAddress(0x5c5b35000001)};
    const nlohmann::json stored = restart;
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"time": 900, "uptime": 90, "ap": "5c:5b:35:00:00:01"})"));
    EXPECT_EQ(stored.get<MistAPRead::Restart>(), restart);
    // Only the address may be missing from a stored restart; time and uptime are required and must
    // be numbers.
    EXPECT_EQ(nlohmann::json::parse(R"({"time": 1, "uptime": 2})").get<MistAPRead::Restart>(),
              (MistAPRead::Restart{1, 2, std::nullopt}));
    EXPECT_THROW((void)nlohmann::json::parse(R"({"time": 1})").get<MistAPRead::Restart>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json::parse(R"({"time": 1, "uptime": "2"})").get<MistAPRead::Restart>(), JSONDecodingError);
}

} // namespace
} // namespace veltrane
