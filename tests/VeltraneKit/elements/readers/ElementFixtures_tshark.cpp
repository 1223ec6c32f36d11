// Produces the JSON fixtures of the element readers: management frames of known contents, built
// with the test kit, decoded by the pinned tshark in the management decoder's JSON mode. With
// VELTRANE_REGENERATE_FIXTURES=1 the output is written to tests/fixtures/elements/; otherwise
// each fixture is checked against a fresh run, so that a committed fixture never drifts from what
// its frames decode to (tools/regenerate-element-fixtures runs the first form).

#include "host/Channel.hpp"
#include "host/ProcessRunner.hpp"

#include "kit/Bytes.hpp"
#include "kit/Capture.hpp"
#include "kit/Elements.hpp"
#include "kit/Frame.hpp"
#include "kit/Radiotap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace veltrane;
using namespace veltrane::testkit;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    std::string name; // file name without ".json"
    std::vector<Bytes> frames;
    std::uint16_t frequencyMHz = 5180; // of the radiotap header: some elements decode by band
};

} // namespace

static const MACAddress ap = mac("02:00:00:00:01:00");
static const MACAddress client = mac("02:00:00:00:02:00");

static Frame management(std::uint8_t subtype, MACAddress to, MACAddress from, MACAddress bssid, Bytes body) {
    Frame frame(FrameType::management, subtype);
    frame.addresses = {to, from, bssid};
    frame.seq(1);
    frame.body = std::move(body);
    return frame;
}

// Timestamp, beacon interval 100 TU, capability information, then the elements.
static Bytes beaconBody(const testkit::Elements& elements, std::uint16_t capabilities = 0x1431) {
    return ByteWriter().u64le(0x1000).u16le(100).u16le(capabilities).bytes(serialize(elements)).take();
}

static Bytes beacon(const testkit::Elements& elements) {
    return management(mgmt::beacon, broadcast, ap, ap, beaconBody(elements)).bytes();
}

// ---- the element families ----

static Element rsnElement(const Rsn& suites) { return testkit::rsn(suites); }

static Bytes basicBeacon() {
    return beacon({
        ssid("MyNet"),
        supportedRates({0x82, 0x84, 0x8b, 0x96, 0x0c}),
        dsParameter(6),
        tim(Tim{0, 3, 0, Bytes(1, '\0')}),
        country("DE\x20", {CountryTriplet{1, 13, 20}}),
        bssLoad(3, 120),
        Element{42, Bytes("\x03", 1)}, // ERP: non-ERP present, use protection
        extendedSupportedRates({0x18, 0x24, 0x30, 0x48}),
        powerConstraint(3),
        Element{59, Bytes("\x51\x51\x73", 3)}, // current operating class 81
        rmEnabledCapabilities({0x13, 0, 0, 0, 0}),
        extendedCapabilities({19}),
        Element{12, Bytes("\x00\x00\x03\xa4\x00\x00", 6)}, // EDCA Parameter Set: recorded only
        wmmParameter(WmmParameter{0x80, {AcParameters{0x03, 0xA4, 0}, AcParameters{0x27, 0xA4, 0},
                                         AcParameters{0x52, 0x43, 94}, AcParameters{0x72, 0x32, 47}}}),
        vendorSpecific(0x001018, Bytes("\x02\x00\x00", 3)),
        vendorSpecific(0x0050F2, Bytes("\x01\x01\x00\x00\x50\xf2\x02\x01\x00\x00\x50\xf2\x02\x01\x00\x00\x50\xf2\x02", 19)),
    });
}

static Bytes securityBeacon() {
    Rsn rsn;
    rsn.pairwise = {suite::ccmp128, Suite{0x0050F2, 2}};
    rsn.akms = {suite::akmSae, suite::akmSaeExt};
    rsn.capabilities = 0x00C0; // MFP required and capable
    rsn.groupManagementCipher = suite::bipGmac256;
    return beacon({ssid("Secure"), rsnElement(rsn), Element{244, Bytes("\x20", 1)}, mobilityDomain(0x1234, 0x00)});
}

// A fast-transition reassociation: current AP, listen interval, RSN with one PMKID, FT element.
static Bytes reassociationRequest() {
    Rsn rsn;
    rsn.akms = {suite::akmFtSae};
    rsn.capabilities = 0x0080;
    rsn.pmkids = {Bytes(16, '\x5a')};
    FtElement ft;
    ft.r1khID = Bytes("\x02\x00\x00\x00\x01\x00", 6);
    ft.r0khID = Bytes("r0kh");
    const Bytes body = ByteWriter()
                           .u16le(0x1431)
                           .u16le(10)
                           .mac(mac("02:00:00:00:03:00"))
                           .bytes(serialize({ssid("Secure"), supportedRates({0x8c, 0x12, 0x98, 0x24}), rsnElement(rsn),
                                             mobilityDomain(0x1234, 0x01), fastTransition(ft)}))
                           .take();
    return management(mgmt::reassociationRequest, ap, client, ap, body).bytes();
}

static Bytes htVHTBeacon() {
    return beacon({
        ssid("Fast"),
        htCapabilities(HtCapabilities{}),
        // Primary 36, secondary above, any width; protection 2 with OBSS non-HT stations present
        // (bit 4, which the kit's builder does not set).
        Element{61, ByteWriter().u8(36).u8(0x05).u16le(0x0012).u16le(0).zeros(16).take()},
        vhtCapabilities(VhtCapabilities{0x0000'01B4, 0xFFFA}),
        vhtOperation(VhtOperation{1, 42, 0}),
    });
}

// A client's probe request: HT streams 1 and 3, a VHT map of one stream at MCS 0-7.
static Bytes htVHTProbe() {
    HtCapabilities ht;
    ht.info = 0x000C; // 20 MHz only, SM power save disabled
    ht.rxMcsBitmask = {0xFF, 0x00, 0xFF, 0x00};
    const Bytes body = serialize({ssid(""), supportedRates({0x8c, 0x12}), htCapabilities(ht),
                                  vhtCapabilities(VhtCapabilities{0x0000'0000, 0xFFFC})});
    return management(mgmt::probeRequest, broadcast, client, broadcast, body).bytes();
}

static Bytes heEHTBeacon() {
    HeCapabilities he;
    he.phy[0] = 0x0C; // 40/80 and 160 MHz in 5/6 GHz
    he.rxMcs80 = 0xFFFA;
    he.rxMcs160 = 0xFFFE;
    HeOperation operation;
    operation.bssColor = 5;
    operation.sixGhz = He6GhzOperation{37, 0x03 | 0x04 | 0x08, 39, 47, 6}; // 160 MHz, duplicate beacon, regulatory 1
    EhtCapabilities eht;
    eht.phy[0] = 0x02; // 320 MHz in 6 GHz
    eht.mcsNss = Bytes("\x44\x22\x00\x33\x11\x00", 6);
    EhtOperation ehtOperation_;
    ehtOperation_.info = EhtOperationInfo{4, 15, 31, std::uint16_t{0x0002}};
    return beacon({
        ssid("SixGHz"),
        heCapabilities(he),
        heOperation(operation),
        extension(59, Bytes("\x00\x00", 2)),
        ehtCapabilities(eht),
        ehtOperation(ehtOperation_),
        muEdcaParameterSet(0x00, {MuAcParameters{0x03, 0xA4, 8}, MuAcParameters{0x27, 0xA4, 8},
                                  MuAcParameters{0x45, 0x97, 255}, MuAcParameters{0x62, 0x32, 8}}),
    });
}

// A 20 MHz-only EHT client (no 40 MHz or wider HE width): four octets of EHT-MCS map.
static Bytes ehtTwentyOnlyRequest() {
    HeCapabilities he;
    he.phy[0] = 0x00;
    EhtCapabilities eht;
    eht.mcsNss = Bytes("\x22\x22\x22\x22", 4);
    const Bytes body =
        ByteWriter().u16le(0x0431).u16le(10).bytes(serialize({ssid("SixGHz"), heCapabilities(he), ehtCapabilities(eht)})).take();
    return management(mgmt::associationRequest, ap, client, ap, body).bytes();
}

static Bytes neighbourBeacon() {
    const TbttInfo first{0x10, mac("02:00:00:00:0a:01"), 0x11223344u, std::uint8_t{0x45}, std::int8_t{30},
                         std::array<std::uint8_t, 3>{0x00, 0x31, 0x00}};
    const TbttInfo second{0x20, mac("02:00:00:00:0a:02"), 0x55667788u, std::uint8_t{0x02}, std::int8_t{127},
                          std::array<std::uint8_t, 3>{0xFF, 0xFF, 0x0F}};
    const TbttInfo third{0x30, mac("02:00:00:00:0a:03"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return beacon({
        ssid("Neighbours"),
        reducedNeighborReport({NeighborApInfo{131, 5, 0, false, {first, second}},
                               NeighborApInfo{115, 36, 0, false, {third}}}),
        transmitPowerEnvelope(0x42, {46, 46, 40}),          // local EIRP, category 1, 20/40/80 MHz
        transmitPowerEnvelope(0x1A, {30, -2}),              // regulatory client EIRP PSD, two 20 MHz values
    });
}

// A BSS Transition Management request with two neighbour reports, the second with a preference.
static Bytes btmRequest() {
    const Bytes body =
        ByteWriter()
            .u8(10)    // WNM
            .u8(7)     // BSS Transition Management Request
            .u8(5)     // dialog token
            .u8(0x07)  // preferred candidates, abridged, disassociation imminent
            .u16le(300)
            .u8(10)    // validity interval
            .bytes(serialize({neighborReport(testkit::NeighborReport{mac("00:11:22:33:44:55"), 0x8F, 115, 36, 9, {}}),
                              neighborReport(testkit::NeighborReport{mac("00:11:22:33:44:66"), 0x8F, 128, 149, 9,
                                                                     {candidatePreference(255)}})}))
            .take();
    return management(mgmt::action, client, ap, ap, body).bytes();
}

static Bytes btmResponse() {
    const Bytes body = ByteWriter()
                           .u8(10)
                           .u8(8)  // BSS Transition Management Response
                           .u8(5)
                           .u8(0)  // accept
                           .u8(0)  // termination delay
                           .mac(mac("00:11:22:33:44:66"))
                           .take();
    return management(mgmt::action, ap, client, ap, body).bytes();
}

static Bytes smPowerSave(std::uint8_t control) {
    return management(mgmt::action, ap, client, ap, ByteWriter().u8(7).u8(1).u8(control).take()).bytes();
}

// An association request with an Operating Mode Notification element (199).
static Bytes operatingModeNotification(std::uint8_t field) {
    const Bytes body =
        ByteWriter().u16le(0x0431).u16le(10).bytes(serialize({ssid("MyNet"), Element{199, Bytes(1, char(field))}})).take();
    return management(mgmt::associationRequest, ap, client, ap, body).bytes();
}

static Bytes saQuery() {
    return management(mgmt::action, client, ap, ap, ByteWriter().u8(8).u8(0).u16le(0x1234).take()).bytes();
}

// An FT request over the DS: the STA address and the target AP.
static Bytes ftRequest() {
    const Bytes body = ByteWriter()
                           .u8(6)
                           .u8(1)
                           .mac(client)
                           .mac(mac("02:00:00:00:03:00"))
                           .bytes(serialize({mobilityDomain(0x1234, 0x01)}))
                           .take();
    return management(mgmt::action, ap, client, ap, body).bytes();
}

// A FILS Discovery frame: short SSID, capability (two streams, 80 MHz), primary channel and the
// centre segment.
static Bytes filsDiscovery() {
    const std::uint16_t control = 3 | 1 << 5 | 1 << 6 | 1 << 9 | 1 << 10;
    const Bytes body = ByteWriter()
                           .u8(4)   // public
                           .u8(34)  // FILS Discovery
                           .u16le(control)
                           .u64le(0x2000)
                           .u16le(20)
                           .u32le(0xA1B2C3D4)            // short SSID
                           .u16le(0x0002 << 2 | 1 << 5)   // capability: ESS, 80 MHz, 2 streams (code 1)
                           .u8(135)                      // operating class
                           .u8(37)                       // primary channel
                           .u8(47)                       // channel centre frequency segment 1
                           .take();
    return management(mgmt::action, broadcast, ap, ap, body).bytes();
}

static Bytes channelsAndPower() {
    const Bytes body =
        ByteWriter()
            .u16le(0x1431)
            .u16le(10)
            .bytes(serialize({ssid("MyNet"), Element{33, Bytes("\x02\x14", 2)},
                              Element{36, Bytes("\x01\x0d\x24\x04", 4)}}))
            .take();
    return management(mgmt::associationRequest, ap, client, ap, body).bytes();
}

// An extended announcement (class 128, channel 36, mode 1, count 5), then a plain one, and a TPC
// report, as a probe response carries them.
static Bytes channelSwitchResponse() {
    return management(mgmt::probeResponse, client, ap, ap,
                      beaconBody({ssid("MyNet"), Element{60, Bytes("\x01\x80\x24\x05", 4)},
                                  Element{37, Bytes("\x01\x24\x05", 3)}, Element{35, Bytes("\x11\x00", 2)}}))
        .bytes();
}

static Bytes multipleBSSIDBeacon() {
    Element multiple = multipleBssid(
        4, {{nontransmittedBssidCapability(0x1411), ssid("Guest"), multipleBssidIndex(1, 1, 0),
             nonInheritance({48, 221}, {35})},
            {nontransmittedBssidCapability(0x0411), ssid("IoT"), multipleBssidIndex(2, 3, 0)}});
    multiple.body += Bytes("\xdd\x04\x00\x10\x18\x01", 6); // a vendor subelement: no profile
    return beacon({ssid("Main"), multiple});
}

static Bytes multiLinkRequest() {
    BasicMultiLink ml;
    ml.mldAddress = mac("02:00:00:00:00:01");
    ml.emlCapabilities = 0x0005; // EMLSR support, padding delay 2
    ml.mldCapabilities = 0x0001; // one simultaneous link
    ml.perSta = {
        MultiLinkPerSta{1, true, mac("02:00:00:00:02:01"), {}, {}, {}, {},
                        ByteWriter().u16le(0x0421).bytes(serialize({supportedRates({0x8c, 0x12}),
                                                                    htCapabilities(HtCapabilities{})})).take()},
        MultiLinkPerSta{2, true, mac("02:00:00:00:02:02"), {}, {}, {}, {},
                        ByteWriter().u16le(0x0431).bytes(serialize({supportedRates({0x8c}),
                                                                    nontransmittedBssidCapability(0x7777)})).take()},
    };
    const Bytes body = ByteWriter()
                           .u16le(0x1431)
                           .u16le(10)
                           .bytes(serialize({ssid("MLO"), supportedRates({0x82, 0x84}), multiLink(ml)}))
                           .take();
    return management(mgmt::associationRequest, ap, client, ap, body).bytes();
}

// The response: each profile carries capability information and a status code.
static Bytes multiLinkResponse() {
    BasicMultiLink ml;
    ml.mldAddress = mac("02:00:00:00:01:01");
    ml.linkIDInfo = 0;
    ml.bssParametersChangeCount = 7;
    ml.mldCapabilities = 0x0001;
    ml.perSta = {MultiLinkPerSta{1, true, mac("02:00:00:00:01:02"), std::uint16_t{100}, std::uint64_t{0},
                                 std::uint16_t{0x0101}, std::uint8_t{7},
                                 ByteWriter().u16le(0x0411).u16le(0).bytes(serialize({supportedRates({0x8c})})).take()}};
    const Bytes body = ByteWriter()
                           .u16le(0x1431)
                           .u16le(0)
                           .u16le(0xC001)
                           .bytes(serialize({supportedRates({0x82}), multiLink(ml)}))
                           .take();
    return management(mgmt::associationResponse, client, ap, ap, body).bytes();
}

// Reassociation responses with a Timeout Interval: "come back in 1000 TU" with status 30, and a
// key lifetime (type 2), which is no comeback time.
static Bytes timeoutResponse(std::uint16_t status, std::uint8_t type, std::uint32_t value) {
    const Bytes body = ByteWriter()
                           .u16le(0x1431)
                           .u16le(status)
                           .u16le(0)
                           .bytes(serialize({supportedRates({0x8c, 0x12}),
                                             Element{56, ByteWriter().u8(type).u32le(value).take()}}))
                           .take();
    return management(mgmt::reassociationResponse, client, ap, ap, body).bytes();
}

// Elements cut short by the end of the frame: the RSN element announces more than is left.
static Bytes truncatedBeacon() {
    Bytes frame = beacon({ssid("Cut"), dsParameter(11), rsnElement(Rsn{})});
    frame.resize(frame.size() - 9); // 11 of the 20 octets of the RSN body remain
    return frame;
}

// An HT Capabilities element of 10 octets instead of 26.
static Bytes shortElementBeacon() {
    Bytes ht = htCapabilities(HtCapabilities{}).body.substr(0, 10);
    return beacon({ssid("Short"), Element{45, ht}, dsParameter(1)});
}

static std::vector<Fixture> fixtures() {
    return {
        {"basic", {basicBeacon(), channelsAndPower(), channelSwitchResponse()}},
        {"security", {securityBeacon(), reassociationRequest(), ftRequest()}},
        {"ht-vht", {htVHTBeacon(), htVHTProbe()}},
        {"he-eht", {heEHTBeacon(), ehtTwentyOnlyRequest()}, 6135},
        {"neighbours", {neighbourBeacon(), btmRequest(), btmResponse()}},
        {"multiple-bssid", {multipleBSSIDBeacon()}},
        {"multi-link", {multiLinkRequest(), multiLinkResponse()}},
        {"actions", {smPowerSave(0x03), smPowerSave(0x01), smPowerSave(0x00), operatingModeNotification(0x16),
                     saQuery(), filsDiscovery()}},
        {"truncated", {truncatedBeacon(), shortElementBeacon()}},
        {"comeback", {timeoutResponse(30, 3, 1000), timeoutResponse(0, 2, 3600)}},
    };
}

// ---- running tshark ----

// The pinned build in the cache folder that tools/tshark-bundle fills: VELTRANE_WIRESHARK_CACHE,
// else $XDG_CACHE_HOME/veltrane-wireshark, else ~/.cache/veltrane-wireshark. VELTRANE_TSHARK is
// left aside: the fixtures are the pinned version's output.
static std::optional<std::string> pinnedTshark() {
    const auto variable = [](const char* name) -> std::optional<fs::path> {
        const char* value = std::getenv(name);
        if (!value || !*value) return std::nullopt;
        return fs::path(value);
    };
    std::optional<fs::path> cache = variable("VELTRANE_WIRESHARK_CACHE");
    if (!cache) {
        if (const auto xdg = variable("XDG_CACHE_HOME"))
            cache = *xdg / "veltrane-wireshark";
        else if (const auto home = variable("HOME"))
            cache = *home / ".cache/veltrane-wireshark";
    }
    if (!cache) return std::nullopt;
    const fs::path path = *cache / "4.6.9/pinned.app/Contents/MacOS/tshark";
    if (!fs::exists(path)) return std::nullopt;
    return path.string();
}

// The management decoder's JSON mode over one capture of the fixture's frames.
static std::string decode(const std::string& tshark, const Fixture& fixture) {
    PcapWriter writer;
    double time = 1'700'000'000.0;
    const Bytes radiotap = Radiotap().channel(fixture.frequencyMHz).antennaSignal(-50).bytes();
    for (const auto& frame : fixture.frames) writer.add(time += 0.1, radiotap + frame);
    Channel<std::string> input;
    input.send(writer.bytes());
    input.finish();
    auto out = std::make_shared<DataBuffer>();
    auto err = std::make_shared<DataBuffer>();
    const int status = run(tshark,
                           {"-l", "-n", "-r", "-", "-Y", "wlan.fc.type == 0", "-T", "json", "--no-duplicate-keys",
                            "-J", "frame wlan.mgt"},
                           input,
                           std::map<std::string, std::string>{
                               {"HOME", "/var/empty"}, {"WIRESHARK_CONFIG_DIR", "/var/empty"}, {"TZ", "UTC"},
                               {"LC_ALL", "C"}},
                           [out](std::string_view c) { out->append(c); }, [err](std::string_view c) { err->append(c); });
    EXPECT_EQ(status, 0) << err->text();
    return out->bytes();
}

TEST(ElementFixtures, MatchWhatThePinnedTsharkDecodes) {
    const auto tshark = pinnedTshark();
    if (!tshark) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle";
    const char* flag = std::getenv("VELTRANE_REGENERATE_FIXTURES");
    const bool regenerate = flag && std::string_view(flag) == "1";
    const fs::path folder = fs::path(VELTRANE_TEST_FIXTURES) / "elements";
    for (const auto& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        const std::string json = decode(*tshark, fixture);
        ASSERT_FALSE(json.empty());
        const fs::path path = folder / (fixture.name + ".json");
        if (regenerate) {
            fs::create_directories(folder);
            writeFile(path, json);
            continue;
        }
        ASSERT_TRUE(fs::exists(path)) << path << " is missing: run tools/regenerate-element-fixtures";
        EXPECT_EQ(json, readFile(path)) << path << " is stale: run tools/regenerate-element-fixtures";
    }
}
