/*
 * Builds captures in memory, feeds them to ManagementSelection in pieces, and compares the choices
 * and forwarded bytes with values worked out by hand. The path is the same in most tests: frames
 * from the test kit go through a pcap writer, feed() collects the output, and describe() turns the
 * choices into short strings that can be compared. Record numbers count what was read, while the
 * number after "f" counts what was forwarded, and many expectations rest on the two drifting
 * apart. Other tests call the static header readers directly with handmade bytes, and the last one
 * checks limits and numbering on damaged input.
 */
#include "decode/management/ManagementSelection.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace veltrane;
namespace tk = veltrane::testkit;

using Choice = ManagementSelection::Choice;

namespace {

// The first octet 02 marks a locally administered unicast address. The transmitter is part of what
// makes two beacons equal, so the tests need two different access points.
const MACAddress apA = tk::mac("02:aa:00:00:00:01");
const MACAddress apB = tk::mac("02:bb:00:00:00:02");
const MACAddress sta = tk::mac("02:11:22:33:44:55");

// The span points into the caller's string and owns nothing. A temporary argument therefore lives
// just to the end of the full expression, which is enough when the span is passed straight on to a
// call.
std::span<const std::uint8_t> span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The leading space lets callers append the result directly. Without a TIM nothing is appended, so
// a missing TIM and an empty one differ: offset 0 with a single zero byte gives " tim0:00".
std::string timText(const std::optional<TrafficIndication>& tim) {
    if (!tim) return "";
    return fmt::format(" tim{}:{}", tim->offset,
                       tk::toHex(std::string(tim->bitmap.begin(), tim->bitmap.end())));
}

// The choices as text; cache entries are named #0, #1, ... in the order they first appear, so that
// two runs compare equal when they share entries in the same way.
std::vector<std::string> describe(const std::vector<Choice>& choices) {
    // Keying by address is sound because the choices own their entries through shared_ptr. An
    // entry evicted from the cache stays alive as long as a choice holds it, so its address cannot
    // be reused by a later one and give two bodies the same name.
    std::map<const void*, std::size_t> entries;
    const auto entry = [&](const std::shared_ptr<ManagementSelection::BodyDecode>& decode) -> std::string {
        if (!decode) return "-";
        // The size is read before the insertion, so the first entry gets 0. For an address already
        // in the map emplace inserts nothing and returns the existing position, which keeps the
        // old number: entries A, B, A become #0, #1, #0.
        const auto [at, added] = entries.emplace(decode.get(), entries.size());
        return fmt::format("#{}", at->second);
    };
    std::vector<std::string> lines;
    for (const auto& choice : choices) {
        // The order of the tests does not matter, since a variant holds one alternative at a time.
        // A choice that is none of the three named ones becomes "everything", which carries no
        // record number.
        if (const auto* d = std::get_if<ManagementSelection::Decode>(&choice))
            lines.push_back(fmt::format("decode {} f{} {}{}", d->number, d->forwarded, entry(d->decode), timText(d->tim)));
        else if (const auto* r = std::get_if<ManagementSelection::Repeated>(&choice))
            lines.push_back(fmt::format("repeated {} {}{}", r->number, entry(r->decode), timText(r->tim)));
        else if (const auto* w = std::get_if<ManagementSelection::WithoutBody>(&choice))
            lines.push_back(fmt::format("without {}", w->number));
        else
            lines.push_back("everything");
    }
    return lines;
}

struct Fed {
    std::string bytes; // for tshark
    std::vector<Choice> choices;
};

// Feeds `stream` in pieces of `piece` bytes (the whole at once for 0).
Fed feed(ManagementSelection& selection, const std::string& stream, std::size_t piece = 0) {
    // The selection is passed in so that a test can inspect its state afterwards, or feed it more.
    // Bytes it still holds back are not part of the result; they show up in pending().
    Fed fed;
    if (piece == 0) piece = stream.size() == 0 ? 1 : stream.size();
    // substr clamps at the end, so the last piece may be shorter: 23 bytes in pieces of 5 arrive
    // as 5, 5, 5, 5 and 3. An empty stream makes no call to the selection.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        auto output = selection.feed(std::string_view(stream).substr(at, piece));
        fed.bytes += output.bytes;
        for (auto& choice : output.choices) fed.choices.push_back(std::move(choice));
    }
    return fed;
}

// The selection is gone when this returns, but the choices share ownership of their cache entries,
// so describe() can still tell them apart by address.
Fed feedWhole(const std::string& stream, std::size_t piece = 0) {
    ManagementSelection selection;
    return feed(selection, stream, piece);
}

// Extra elements go after the TIM. A TIM of another length thus shifts them, which the tests of
// equal bodies make use of.
tk::Elements beaconElements(const std::string& ssid, const tk::Tim& tim, tk::Elements extra = {}) {
    tk::Elements elements{tk::ssid(ssid), tk::supportedRates({0x82, 0x84, 0x8b, 0x96}), tk::dsParameter(6),
                          tk::tim(tim)};
    elements.insert(elements.end(), extra.begin(), extra.end());
    return elements;
}

// The frame has no FCS and no radiotap header, so it suits captures with the plain 802.11 link
// type, or has to be prefixed with radiotap().
tk::Bytes beaconBytes(MACAddress ap, const tk::Elements& elements, std::uint64_t timestamp = 0, std::uint16_t interval = 100) {
    return tk::beacon(ap, elements, {.timestamp = timestamp, .interval = interval}).bytes();
}

// A radiotap header with a channel, and with the Flags field when `flags` is given.
tk::Bytes radiotap(std::optional<std::uint8_t> flags = {}) {
    // The TSFT field comes before Flags in the header, so a reader that took the first byte after
    // the present word for the flags would go wrong here. Passing 0 for the flags still writes the
    // field, unlike passing nothing.
    tk::Radiotap header;
    header.tsft(123456).channel(2437).antennaSignal(-50);
    if (flags) header.flags(*flags);
    return header.bytes();
}

std::string timBody(const tk::Tim& tim) { return tk::tim(tim).body; }

// The expectation comes from the same parser type the selection returns, applied to the element's
// own bytes. These comparisons therefore show that the right TIM was attached to the right record,
// not that fromTIM parses correctly.
std::optional<TrafficIndication> expectedTim(const tk::Tim& tim) {
    return TrafficIndication::fromTIM(span(timBody(tim)));
}

} // namespace

// Every kind of record in one capture, with what the selection makes of each.
class MixedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The two TIMs differ in count, group bit and stations. Records that carry one or the
        // other must still share a cache entry, while their texts in the expected choices must
        // differ.
        const tk::Tim tim1 = tk::timFor(0, 3, false, {1});
        const tk::Tim tim2 = tk::timFor(1, 3, true, {9, 10});
        const auto beacon1 = radiotap(tk::radiotap_flags::fcs) + tk::beacon(apA, beaconElements("Home", tim1), {.timestamp = 1000}).bytes(tk::Fcs::good);
        // Compared with the first beacon the timestamp, the TIM and hence the FCS differ. The rest
        // of the body is equal, so this record is expected to repeat entry #0.
        const auto beacon2 = radiotap(tk::radiotap_flags::fcs) + tk::beacon(apA, beaconElements("Home", tim2), {.timestamp = 2000}).bytes(tk::Fcs::good);
        const auto data = radiotap() + tk::Frame(tk::FrameType::data, tk::dataSub::qosData).withBody("payload").bytes();
        const auto probe = radiotap() + tk::probeResponse(sta, apA, beaconElements("Home", tim1)).bytes();
        // A probe response leaves its timestamp and TIM out of the comparison as a beacon does, so
        // this one repeats the entry of record 4. No TIM text is expected for either of them.
        const auto probeAgain = radiotap() + tk::probeResponse(sta, apA, beaconElements("Home", tim2), {.timestamp = 77}).bytes();
        const tk::MgmtAddresses to{apA, sta, apA};
        const auto heFeedback = radiotap() + tk::heCompressedBeamforming(to, 0x1234, "report").bytes();
        auto vhtFeedback = tk::vhtCompressedBeamforming(to, 0x12, "report");
        // The beamforming report has to be recognised under the Action No Ack subtype as well as
        // under plain Action.
        vhtFeedback.fc.subtype = tk::mgmt::actionNoAck;
        // Same category as the HE report but action 1, so the body counts and the frame must be
        // forwarded.
        const auto heOther = radiotap() + tk::action(to, tk::action_category::he, 1, "xyz").bytes();
        const auto auth = radiotap() + tk::authentication(to, {}).bytes();
        // The fixed fields of a beacon take 12 bytes: 8 of timestamp, 2 of interval and 2 of
        // capabilities. A body of 11 bytes ends inside them, so it is decoded without a cache
        // entry, shown as "-".
        const auto shortBeacon = radiotap() + tk::management(tk::mgmt::beacon, {tk::broadcast, apA, apA}, tk::Bytes(11, '\x01')).bytes();
        // A protected body is forwarded without a cache entry, even though the beacon is built
        // from the same elements as record 1.
        const auto protectedBeacon = radiotap() + tk::beacon(apA, beaconElements("Home", tim1)).protect().bytes();
        // Twenty bytes do not fill the 24-byte management header, but the type can still be read
        // from frame control. Such a record is forwarded for a full decode instead of being
        // dropped.
        const auto cut = radiotap() + tk::beacon(apA, beaconElements("Home", tim1)).bytes().substr(0, 20);
        const auto ack = radiotap() + tk::Frame(tk::FrameType::control, tk::ctrl::ack).bytes();
        // The flag tells whether the record is expected in the forwarded stream. Seven records
        // have it set, which is the count the first test expects from forwarded().
        const std::vector<std::pair<tk::Bytes, bool>> records{
            {beacon1, true},                                    // 1
            {data, false},                                      // 2
            {beacon2, false},                                   // 3
            {probe, true},                                      // 4
            {heFeedback, false},                                // 5
            {radiotap() + vhtFeedback.bytes(), false},          // 6
            {heOther, true},                                    // 7
            {auth, true},                                       // 8
            {shortBeacon, true},                                // 9
            {protectedBeacon, true},                            // 10
            {cut, true},                                        // 11
            {"\x00\x00", false},                                // 12: less than a radiotap header
            {ack, false},                                       // 13
            {probeAgain, false},                                // 14
        };
        // Both writers get a record with the same time, so its record header is identical in both
        // files and the forwarded stream can be compared byte for byte. The time also advances for
        // records that are not passed on.
        tk::PcapWriter all, forwarded;
        double time = 1;
        for (const auto& [record, passed] : records) {
            all.add(time, record);
            if (passed) forwarded.add(time, record);
            time += 0.1;
        }
        capture = all.bytes();
        forwardedBytes = forwarded.bytes();
        // Records 2, 12 and 13 have no line here because they yield no choice, yet they use up
        // their numbers. That is why record 4 is the second one forwarded and reads "decode 4 f2".
        choices = {
            "decode 1 f1 #0" + timText(expectedTim(tim1)),
            "repeated 3 #0" + timText(expectedTim(tim2)),
            "decode 4 f2 #1",
            "without 5",
            "without 6",
            "decode 7 f3 -",
            "decode 8 f4 -",
            "decode 9 f5 -",
            "decode 10 f6 -",
            "decode 11 f7 -",
            "repeated 14 #1",
        };
    }

    std::string capture;
    std::string forwardedBytes;
    std::vector<std::string> choices;
};

TEST_F(MixedCapture, ChoosesPerRecordAndForwardsOnlyWhatTsharkMustDecode) {
    ManagementSelection selection;
    const auto fed = feed(selection, capture);
    EXPECT_EQ(describe(fed.choices), choices);
    EXPECT_EQ(tk::toHex(fed.bytes), tk::toHex(forwardedBytes));
    // The capture ends at a record boundary, so nothing may be left waiting for more bytes.
    EXPECT_TRUE(selection.pending().empty());
    EXPECT_EQ(selection.number(), 14);
    EXPECT_EQ(selection.forwarded(), 7);
}

TEST_F(MixedCapture, PiecesOfAnySizeGiveTheSameSelection) {
    // A pcap file header has 24 bytes and a record header 16. Pieces of 16, 17, 24 and 25 end on
    // or just past those borders, and pieces of 1 put a break at every possible place.
    for (const std::size_t piece : {1, 2, 3, 7, 16, 17, 24, 25, 100}) {
        SCOPED_TRACE(fmt::format("pieces of {} bytes", piece));
        const auto fed = feedWhole(capture, piece);
        EXPECT_EQ(describe(fed.choices), choices);
        EXPECT_EQ(tk::toHex(fed.bytes), tk::toHex(forwardedBytes));
    }
}

TEST_F(MixedCapture, ACutStreamGivesTheChoicesOfItsCompleteRecordsAndHoldsTheRest) {
    const auto full = describe(feedWhole(capture).choices);
    // Both ends are included: length 0 feeds nothing at all, and the full length must give the
    // complete list again.
    for (std::size_t length = 0; length <= capture.size(); ++length) {
        ManagementSelection selection;
        const auto fed = feed(selection, capture.substr(0, length));
        const auto seen = describe(fed.choices);
        // This has to be an assertion that stops the test, since the next one builds an iterator
        // from seen.size() and would run past the end of full if there were too many choices.
        ASSERT_LE(seen.size(), full.size()) << length;
        ASSERT_EQ(seen, std::vector<std::string>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(seen.size())))
            << "cut at " << length;
        // Nothing is lost: what was not forwarded or dropped as a finished record is still held.
        ASSERT_LE(selection.pending().size(), length);
        // The output so far must be a prefix of the complete output. A record may not be sent on
        // in altered form and corrected later.
        ASSERT_EQ(forwardedBytes.substr(0, fed.bytes.size()), fed.bytes) << "cut at " << length;
    }
}

TEST(ManagementSelection, BeaconsDifferingOnlyInVolatilePartsShareOneDecode) {
    const tk::Tim tim = tk::timFor(0, 2, false, {3});
    const tk::Tim otherTim = tk::timFor(1, 2, true, {3, 12});
    // Six bitmap bytes make the element longer, so the MME behind it starts at another offset. The
    // two bodies compare equal only if the elements are walked, not if fixed byte ranges are
    // masked.
    const tk::Tim longerTim{.dtimCount = 0, .dtimPeriod = 2, .bitmapControl = 0, .partialVirtualBitmap = tk::Bytes(6, '\x0f')};
    const tk::Element mme{76, tk::hex("0400 010000000000 0102030405060708")};
    // This MME is 8 bytes longer than the other one and differs in content, so both its length and
    // its value have to stay out of the comparison.
    const tk::Element otherMME{76, tk::hex("0400 020000000000 1112131415161718 0000000000000000")};
    const tk::Element switchAnnouncement{37, tk::hex("01 24 05")};
    const auto first = beaconBytes(apA, beaconElements("Home", tim, {mme}), 1000);

    struct Case {
        const char* name;
        tk::Bytes second;
        bool repeated;
    };
    // The first four cases change volatile parts and must share the entry. The others change
    // something a decode would show, or the kind of frame, and must get an entry of their own.
    const std::vector<Case> cases{
        {"timestamp", beaconBytes(apA, beaconElements("Home", tim, {mme}), 999999), true},
        {"TIM contents", beaconBytes(apA, beaconElements("Home", otherTim, {mme}), 1000), true},
        {"TIM length", beaconBytes(apA, beaconElements("Home", longerTim, {mme}), 1000), true},
        {"MME element", beaconBytes(apA, beaconElements("Home", tim, {otherMME}), 5000), true},
        {"channel switch announcement", beaconBytes(apA, beaconElements("Home", tim, {mme, switchAnnouncement})), false},
        {"SSID", beaconBytes(apA, beaconElements("Hone", tim, {mme}), 1000), false},
        {"beacon interval", beaconBytes(apA, beaconElements("Home", tim, {mme}), 1000, 200), false},
        {"transmitter", beaconBytes(apB, beaconElements("Home", tim, {mme}), 1000), false},
        {"subtype", tk::probeResponse(sta, apA, beaconElements("Home", tim, {mme}), {.timestamp = 1000}).bytes(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = tk::PcapWriter({.linkType = tk::LinkType::ieee80211}).add(1, first).add(2, c.second).bytes();
        const auto seen = describe(feedWhole(capture).choices);
        ASSERT_EQ(seen.size(), 2u);
        // The prefixes are cut before the TIM text, which differs between the cases: "decode 1 f1
        // #0" has 14 characters and "repeated 2 #0" has 13.
        EXPECT_EQ(seen[0].substr(0, 14), "decode 1 f1 #0");
        EXPECT_EQ(seen[1].substr(0, c.repeated ? 13 : 14), c.repeated ? "repeated 2 #0" : "decode 2 f2 #1");
    }
}

TEST(ManagementSelection, EachBeaconGetsTheTimOfItsOwnBytes) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    std::vector<std::optional<TrafficIndication>> expected;
    for (std::uint16_t i = 0; i < 20; ++i) {
        // Count, group bit and station number change from beacon to beacon, the last running 1, 8,
        // 15 up to 134. A TIM taken from the cached first beacon would therefore be noticed.
        const auto tim = tk::timFor(static_cast<std::uint8_t>(i % 3), 3, i % 2 == 0, {static_cast<std::uint16_t>(1 + i * 7)});
        // The timestamps are 102400 microseconds apart, which is the beacon interval of 100 time
        // units of 1024 microseconds.
        writer.add(i, beaconBytes(apA, beaconElements("Home", tim), i * 102400ull));
        expected.push_back(expectedTim(tim));
    }
    const auto fed = feedWhole(writer.bytes());
    // The loop below indexes choices by i, so a wrong count has to end the test here.
    ASSERT_EQ(fed.choices.size(), 20u);
    EXPECT_TRUE(std::holds_alternative<ManagementSelection::Decode>(fed.choices[0]));
    for (std::size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        std::optional<TrafficIndication> tim;
        if (const auto* d = std::get_if<ManagementSelection::Decode>(&fed.choices[i])) tim = d->tim;
        if (const auto* r = std::get_if<ManagementSelection::Repeated>(&fed.choices[i])) tim = r->tim;
        ASSERT_TRUE(tim.has_value());
        EXPECT_EQ(tim, expected[i]);
    }
}

TEST(ManagementSelection, TheCacheEvictsTheBodyLookedUpLongestAgo) {
    const tk::Tim tim = tk::timFor(0, 1, false, {});
    // The bodies differ in their SSID alone, which is enough to give each n its own cache entry.
    const auto body = [&](int n) { return beaconBytes(apA, beaconElements(fmt::format("net{}", n), tim)); };
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    // These 256 distinct bodies fill the cache exactly, in the order 0 to 255, so body 0 is the
    // first candidate for eviction until it is looked up again.
    for (int n = 0; n < 256; ++n) writer.add(n, body(n));
    writer.add(300, body(0));   // 257: a hit that makes body 0 recent again
    writer.add(301, body(256)); // 258: the cache is full, body 1 is now the oldest
    writer.add(302, body(0));   // 259: still cached
    writer.add(303, body(1));   // 260: evicted, decoded again
    writer.add(304, body(2));   // 261: evicted by the line above
    ManagementSelection selection;
    const auto seen = describe(feed(selection, writer.bytes()).choices);
    ASSERT_EQ(seen.size(), 261u);
    EXPECT_EQ(seen[255], "decode 256 f256 #255 tim0:00");
    // A hit forwards nothing, so the forwarded count stays at 256 and record 258 is number 257. If
    // hits did not refresh an entry, record 258 would evict body 0 and record 259 would be a
    // decode.
    EXPECT_EQ(seen[256], "repeated 257 #0 tim0:00");
    EXPECT_EQ(seen[257], "decode 258 f257 #256 tim0:00");
    EXPECT_EQ(seen[258], "repeated 259 #0 tim0:00");
    // Body 1 was evicted by record 258. Its new decode is a new entry, hence #257 and not #1, and
    // storing it pushes out body 2, which by then is the oldest.
    EXPECT_EQ(seen[259], "decode 260 f258 #257 tim0:00");
    EXPECT_EQ(seen[260], "decode 261 f259 #258 tim0:00");
    EXPECT_EQ(selection.cacheSize(), ManagementSelection::cacheCapacity);
}

TEST(ManagementSelection, ActionFramesOfCompressedBeamformingHaveNoBody) {
    const tk::MgmtAddresses to{apA, sta, apA};
    struct Case {
        const char* name;
        tk::Frame frame;
        bool withoutBody;
    };
    // The subtype is changed after building the frame; category and action code stay the same, so
    // the choice must not depend on the plain Action subtype.
    auto noAck = tk::action(to, tk::action_category::eht, 0, "report");
    noAck.fc.subtype = tk::mgmt::actionNoAck;
    // What decides is the pair of category and action code in an unprotected frame. The report
    // after them is not needed, but a body that ends before the action code cannot match and is
    // decoded.
    const std::vector<Case> cases{
        {"VHT action 0", tk::action(to, tk::action_category::vht, 0, "report"), true},
        {"HE action 0", tk::action(to, tk::action_category::he, 0, "report"), true},
        {"EHT action 0", tk::action(to, tk::action_category::eht, 0, "report"), true},
        {"EHT action 0, no ack", noAck, true},
        {"HE action 0, category and code only", tk::action(to, tk::action_category::he, 0), true},
        {"HE action 1", tk::action(to, tk::action_category::he, 1, "report"), false},
        {"protected HE category 31, action 0", tk::action(to, tk::action_category::protectedHe, 0, "report"), false},
        {"HE action 0, protected frame", tk::action(to, tk::action_category::he, 0, "report").protect(), false},
        {"HT action 0", tk::action(to, tk::action_category::ht, 0, "report"), false},
        {"category only", tk::management(tk::mgmt::action, to, tk::Bytes(1, '\x1e')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = tk::PcapWriter().add(1, radiotap() + c.frame.bytes()).bytes();
        const auto fed = feedWhole(capture);
        EXPECT_EQ(describe(fed.choices), std::vector<std::string>{c.withoutBody ? "without 1" : "decode 1 f1 -"});
        // The 24 bytes are the pcap file header, which is forwarded even when no record follows
        // it. A decoded record makes the output equal to the whole capture.
        EXPECT_EQ(fed.bytes.size(), c.withoutBody ? 24u : capture.size());
    }
}

TEST(ManagementSelection, TheFrameCheckSequenceIsCutOnlyWhenTheFlagsSaySo) {
    const auto frame = tk::beacon(apA, beaconElements("Home", tk::timFor(0, 1, false, {}))).bytes();
    // A management header without the Order bit takes 24 bytes, so this is the body as sent,
    // before any check sequence is appended.
    const auto body = frame.substr(24);
    struct Case {
        const char* name;
        tk::Bytes record;
        std::size_t bodyLength;
    };
    // Without the FCS flag the four trailing bytes cannot be told from frame content and count as
    // body, hence the + 4. In the last case removing the FCS leaves just the header, which is
    // still a complete management frame with an empty body.
    const std::vector<Case> cases{
        {"FCS flag", radiotap(tk::radiotap_flags::fcs) + tk::appendFcs(frame), body.size()},
        {"FCS flag among others", radiotap(tk::radiotap_flags::fcs | tk::radiotap_flags::shortPreamble) + tk::appendFcs(frame), body.size()},
        {"Flags without FCS", radiotap(tk::radiotap_flags::shortPreamble) + frame + "\x01\x02\x03\x04", body.size() + 4},
        {"no Flags field", radiotap() + frame + "\x01\x02\x03\x04", body.size() + 4},
        {"FCS flag, bare 24-byte header and FCS", radiotap(tk::radiotap_flags::fcs) + frame.substr(0, 24) + "\x01\x02\x03\x04", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = ManagementSelection::readFrameHeader(span(c.record), true);
        ASSERT_EQ(header.kind, ManagementSelection::FrameHeader::Kind::management);
        EXPECT_EQ(header.body.size(), c.bodyLength);
        EXPECT_EQ(header.transmitter, apA);
        EXPECT_EQ(header.subtype, 8);
    }
    // The digest of a flagged record leaves its FCS out, so beacons whose FCS differs (with their
    // timestamps) repeat; the record still goes to tshark whole.
    const auto flagged = [&](std::uint64_t timestamp) {
        return radiotap(tk::radiotap_flags::fcs)
               + tk::beacon(apA, beaconElements("Home", tk::timFor(0, 1, false, {})), {.timestamp = timestamp}).bytes(tk::Fcs::good);
    };
    const auto capture = tk::PcapWriter().add(1, flagged(1)).add(2, flagged(2)).bytes();
    const auto fed = feedWhole(capture);
    EXPECT_EQ(describe(fed.choices)[1].substr(0, 13), "repeated 2 #0");
    // Just the first record is forwarded, with its radiotap header and FCS intact. Cutting the FCS
    // affects the comparison of bodies, not the bytes passed on.
    EXPECT_EQ(tk::toHex(fed.bytes), tk::toHex(tk::PcapWriter().add(1, flagged(1)).bytes()));
}

TEST(ManagementSelection, FindsTheFlagsByteAfterTsftAndExtraPresentWords) {
    // Radiotap fields are little-endian whatever the byte order of the capture file.
    const auto le32 = [](std::uint32_t v) { return tk::ByteWriter().u32le(v).take(); };
    // A hand-made header: version, pad, length, then the rest.
    const auto header = [](std::uint16_t length, const tk::Bytes& rest) {
        return tk::ByteWriter().u8(0).u8(0).u16le(length).bytes(rest).take();
    };
    struct Case {
        const char* name;
        tk::Bytes record;
        std::optional<std::size_t> at; // where the Flags byte is expected, or none
    };
    // The present words start at offset 4, and bit 31 announces another one. TSFT takes 8 bytes
    // aligned to 8. With one extra word the words end at 12, TSFT is padded to 16 and Flags lies
    // at 24; a second extra word uses up the padding, so Flags stays at 24. Without TSFT the Flags
    // byte follows the words directly, at 12 or 16.
    const std::vector<Case> cases{
        {"Flags alone", tk::Radiotap().flags(0x10).bytes(), 8},
        {"TSFT, then Flags", tk::Radiotap().tsft(1).flags(0x10).bytes(), 16},
        {"one extra present word, TSFT", tk::Radiotap().tsft(1).flags(0x10).chain(0, -40).bytes(), 24},
        {"one extra present word, no TSFT", tk::Radiotap().flags(0x10).chain(0, -40).bytes(), 12},
        {"two extra present words, TSFT", tk::Radiotap().tsft(1).flags(0x10).chain(0, -40).chain(1, -42).bytes(), 24},
        {"two extra present words, no TSFT", tk::Radiotap().flags(0x10).chain(0, -40).chain(1, -42).bytes(), 16},
        {"no Flags field", tk::Radiotap().tsft(1).channel(2412).bytes(), std::nullopt},
        {"length below 8", header(7, le32(0x2) + "\x10"), std::nullopt},
        {"length past the record", header(40, le32(0x2) + "\x10"), std::nullopt},
        {"present words run past the length", header(12, le32(0x8000'0002) + le32(0x8000'0000) + le32(0) + "\x10"), std::nullopt},
        {"Flags byte at the length", header(16, le32(0x3) + tk::Bytes(8, '\0') + "\x10"), std::nullopt},
        {"Flags byte just inside", header(17, le32(0x3) + tk::Bytes(8, '\0') + "\x10"), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = span(c.record);
        // The length is passed on as the header states it, even when it is below 8 or larger than
        // the record, because radiotapFlags itself has to refuse those.
        const std::size_t length = bytes[2] | (bytes[3] << 8);
        const auto flags = ManagementSelection::radiotapFlags(bytes, length);
        if (!c.at) {
            EXPECT_FALSE(flags.has_value());
            continue;
        }
        ASSERT_TRUE(flags.has_value());
        // The two checks complement each other: the first ties the result to the offset in the
        // table, the second makes sure that offset really holds the value written by the case.
        EXPECT_EQ(*flags, bytes[*c.at]);
        EXPECT_EQ(*flags, 0x10);
    }
}

TEST(ManagementSelection, ReadsTheFrameHeaderOfEachKindOfRecord) {
    using Kind = ManagementSelection::FrameHeader::Kind;
    const auto frame = tk::authentication({apA, sta, apA}, {}).bytes();
    struct Case {
        const char* name;
        tk::Bytes record;
        bool radiotap;
        Kind kind;
        std::size_t bodyLength = 0;
    };
    // The Order bit adds a 4-byte HT Control field. The header grows to 28 bytes while the body
    // stays as long as in the plain frame, so the expected length is the same.
    auto ordered = tk::authentication({apA, sta, apA}, {});
    ordered.ht(0x1234'5678);
    // The protocol version sits in the two lowest bits of the first byte. With a version other
    // than 0 the type bits must not be trusted, so the frame is not taken for management.
    auto version1 = frame;
    version1[0] = static_cast<char>(version1[0] | 0x01);
    // The line between the two failure kinds is whether the type could be read. Two bytes of frame
    // control are enough to know it is management, so the rest is tooShort; with less, or with a
    // radiotap length or FCS that does not fit the record, it is notManagement.
    const std::vector<Case> cases{
        {"bare 802.11", frame, false, Kind::management, frame.size() - 24},
        {"with radiotap", radiotap() + frame, true, Kind::management, frame.size() - 24},
        {"Order bit: 28-byte header", ordered.bytes(), false, Kind::management, frame.size() - 24},
        {"header cut at 23 bytes", frame.substr(0, 23), false, Kind::tooShort},
        {"Order bit, header cut at 27 bytes", ordered.bytes().substr(0, 27), false, Kind::tooShort},
        {"frame control only", frame.substr(0, 2), false, Kind::tooShort},
        {"one byte", frame.substr(0, 1), false, Kind::notManagement},
        {"radiotap of 3 bytes", tk::Bytes("\x00\x00\x08", 3), true, Kind::notManagement},
        {"radiotap longer than the record", tk::Bytes("\x00\x00\xff\x00\x00\x00\x00\x00\xb0\x00", 10), true, Kind::notManagement},
        {"FCS flagged but record too short", radiotap(tk::radiotap_flags::fcs) + "\xb0\x00", true, Kind::notManagement},
        {"data frame", tk::Frame(tk::FrameType::data, tk::dataSub::data).bytes(), false, Kind::notManagement},
        {"control frame", tk::Frame(tk::FrameType::control, tk::ctrl::rts).bytes(), false, Kind::notManagement},
        {"protocol version 1", version1, false, Kind::notManagement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = ManagementSelection::readFrameHeader(span(c.record), c.radiotap);
        EXPECT_EQ(header.kind, c.kind);
        // For the other kinds the remaining fields carry no expectation, so they are not looked
        // at.
        if (c.kind != Kind::management) continue;
        EXPECT_EQ(header.subtype, tk::mgmt::authentication);
        EXPECT_EQ(header.transmitter, sta);
        EXPECT_EQ(header.body.size(), c.bodyLength);
        EXPECT_FALSE(header.protectedFrame);
    }
}

TEST(ManagementSelection, DataFramesAreCountedSoLaterNumbersStayRight) {
    const auto data = tk::Frame(tk::FrameType::data, tk::dataSub::data).withBody("abc").bytes();
    const auto auth = tk::authentication({apA, sta, apA}, {}).bytes();
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, data).add(2, data).add(3, auth).add(4, data);
    ManagementSelection selection;
    const auto fed = feed(selection, writer.bytes());
    // The record number is 3 although it is the first one forwarded. Numbers refer to positions in
    // the capture that was read, so skipped data frames have to count.
    EXPECT_EQ(describe(fed.choices), std::vector<std::string>{"decode 3 f1 -"});
    EXPECT_EQ(selection.number(), 4);

    tk::PcapWriter dataOnly({.linkType = tk::LinkType::ieee80211});
    dataOnly.add(1, data).add(2, data);
    const auto none = feedWhole(dataOnly.bytes());
    EXPECT_TRUE(none.choices.empty());
    // The file header goes out even if no record is chosen, so the receiver still gets a valid,
    // empty capture.
    EXPECT_EQ(none.bytes, dataOnly.header());
}

TEST(ManagementSelection, ReadsTheFileHeadersItSupports) {
    using Layout = ManagementSelection::Layout;
    const auto header = [](tk::PcapWriter::Options options) { return tk::PcapWriter(options).header(); };
    auto withFcsBits = header({});
    // The link type field is 4 bytes from offset 20, so in a little-endian header byte 23 is its
    // highest one. Those upper bits must be masked off before the link type is compared.
    withFcsBits[23] = static_cast<char>(withFcsBits[23] | 0x10); // FCS length bits above the link type
    auto otherLink = header({});
    otherLink[20] = 1; // Ethernet
    struct Case {
        const char* name;
        tk::Bytes header;
        std::optional<Layout> layout;
    };
    // Layout holds whether the file is big-endian and whether records begin with a radiotap
    // header. Nanosecond files give the same layout as microsecond ones, and an unsupported header
    // gives no layout.
    const std::vector<Case> cases{
        {"little-endian radiotap", header({}), Layout{false, true}},
        {"big-endian radiotap", header({.byteOrder = tk::ByteOrder::big}), Layout{true, true}},
        {"nanosecond little-endian 802.11", header({.linkType = tk::LinkType::ieee80211, .nanosecond = true}), Layout{false, false}},
        {"nanosecond big-endian", header({.byteOrder = tk::ByteOrder::big, .nanosecond = true}), Layout{true, true}},
        {"FCS length bits", withFcsBits, Layout{false, true}},
        {"Ethernet", otherLink, std::nullopt},
        {"pcapng", tk::PcapngWriter().bytes().substr(0, 24), std::nullopt},
        {"zeros", tk::Bytes(24, '\0'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ManagementSelection::readFileHeader(span(c.header)), c.layout);
    }
}

TEST(ManagementSelection, BigEndianRecordsAreReadInTheirOrder) {
    tk::PcapWriter writer({.byteOrder = tk::ByteOrder::big});
    writer.add(1, radiotap() + tk::authentication({apA, sta, apA}, {}).bytes());
    // The data frame in the middle has to be skipped by its big-endian length. If that length were
    // read in the wrong order, the third record would not be found.
    writer.add(2, radiotap() + tk::Frame(tk::FrameType::data, tk::dataSub::data).bytes());
    writer.add(3, radiotap() + tk::authentication({apA, sta, apA}, {}).bytes());
    EXPECT_EQ(describe(feedWhole(writer.bytes(), 5).choices),
              (std::vector<std::string>{"decode 1 f1 -", "decode 3 f2 -"}));
}

TEST(ManagementSelection, OtherFormatsPassThroughWhole) {
    tk::PcapngWriter pcapng;
    const auto interface = pcapng.addInterface(tk::LinkType::radiotap);
    pcapng.add(interface, 1.0, radiotap() + beaconBytes(apA, beaconElements("Home", tk::timFor(0, 1, false, {}))));
    pcapng.add(interface, 2.0, radiotap() + tk::Frame(tk::FrameType::data, tk::dataSub::data).bytes());
    auto ethernet = tk::PcapWriter().add(1, "not 802.11").bytes();
    // Byte 20 is the lowest byte of the little-endian link type, so this turns a radiotap capture
    // into an Ethernet one and leaves the records alone.
    ethernet[20] = 1;
    for (const auto& [name, stream] : std::vector<std::pair<std::string, std::string>>{
             {"pcapng", pcapng.bytes()}, {"Ethernet pcap", ethernet}}) {
        // 0 feeds the stream at once; 23, 24 and 25 end the first piece just before, at and just
        // after the end of a file header. The choice "everything" must come once, however many
        // pieces follow, and bytes held while the header was incomplete must be released.
        for (const std::size_t piece : {0, 1, 23, 24, 25}) {
            SCOPED_TRACE(fmt::format("{} in pieces of {}", name, piece));
            ManagementSelection selection;
            const auto fed = feed(selection, stream, piece);
            EXPECT_EQ(describe(fed.choices), std::vector<std::string>{"everything"});
            EXPECT_EQ(fed.bytes, stream);
            EXPECT_TRUE(selection.passesAll());
        }
    }
}

TEST(ManagementSelection, AStreamShorterThanAFileHeaderIsHeld) {
    ManagementSelection selection;
    const auto header = tk::PcapWriter().header();
    const auto fed = feed(selection, header.substr(0, 23), 5);
    EXPECT_TRUE(fed.choices.empty());
    EXPECT_TRUE(fed.bytes.empty());
    // With 23 of 24 bytes the format cannot be judged yet, so nothing may go out: neither a choice
    // nor the bytes, which are kept in order across the five pieces.
    EXPECT_EQ(selection.pending(), header.substr(0, 23));
    EXPECT_FALSE(selection.layout().has_value());
}

TEST(ManagementSelection, AnAbsurdRecordLengthPassesTheRestOnWithoutChoices) {
    const auto auth = tk::authentication({apA, sta, apA}, {}).bytes();
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, auth);
    const auto good = writer.bytes();
    // The four words are seconds, fraction, captured length and original length. The captured
    // length is one above the limit, the smallest value that has to be refused.
    const auto damagedHeader = tk::ByteWriter().u32le(2).u32le(0).u32le(ManagementSelection::maximumRecordLength + 1).u32le(70000).take();
    const auto stream = good + damagedHeader + auth;
    for (const std::size_t piece : {0, 1, 16}) {
        SCOPED_TRACE(piece);
        ManagementSelection selection;
        // The valid record before the damage keeps its choice. From the damaged header on there is
        // no reliable record border, so the bytes are passed on unchanged and the output equals
        // the input.
        auto fed = feed(selection, stream, piece);
        EXPECT_EQ(describe(fed.choices), std::vector<std::string>{"decode 1 f1 -"});
        EXPECT_EQ(fed.bytes, stream);
        EXPECT_TRUE(selection.damaged());
        EXPECT_TRUE(selection.pending().empty());
        // Whatever follows goes on as it is, without choices.
        const auto later = selection.feed(good);
        EXPECT_EQ(later.bytes, good);
        EXPECT_TRUE(later.choices.empty());
    }
    // The largest record tshark takes is waited for and chosen as usual.
    const auto largest = tk::management(tk::mgmt::action, {apA, sta, apA},
                                        tk::Bytes(ManagementSelection::maximumRecordLength - 24, '\x04'))
                             .bytes();
    tk::PcapWriter big({.linkType = tk::LinkType::ieee80211, .snaplen = ManagementSelection::maximumRecordLength});
    big.add(1, largest);
    ManagementSelection selection;
    // The record arrives over many pieces and must be held until it is complete, without the
    // selection declaring the stream damaged.
    const auto fed = feed(selection, big.bytes(), 4096);
    EXPECT_FALSE(selection.damaged());
    EXPECT_EQ(describe(fed.choices), std::vector<std::string>{"decode 1 f1 -"});
}

TEST(ManagementSelection, RandomAndDamagedBytesKeepTheSelectionBounded) {
    // The seed is fixed and the output of mt19937 is defined by the standard, so a failing round
    // can be repeated.
    std::mt19937 random(20261221);
    const auto auth = tk::authentication({apA, sta, apA}, {}).bytes();
    const auto beacon = beaconBytes(apA, beaconElements("Home", tk::timFor(0, 1, false, {4})));
    tk::PcapWriter writer;
    // The records with odd i carry the FCS flag although no FCS is appended, so the last four
    // bytes of their frame are taken for one. Every third record is an authentication frame, the
    // others are beacons.
    for (int i = 0; i < 20; ++i) writer.add(i, radiotap(i % 2 ? tk::radiotap_flags::fcs : 0) + (i % 3 ? beacon : auth));
    const auto valid = writer.bytes();
    // A record of the largest size is complete at this many bytes and gets consumed, so what is
    // held must stay strictly below it.
    const auto bound = ManagementSelection::recordHeaderLength + ManagementSelection::maximumRecordLength;

    for (int round = 0; round < 300; ++round) {
        std::string stream = valid;
        switch (round % 3) {
        // Offsets start at 24, which leaves the file header valid and lets the damage reach record
        // headers, radiotap headers and frames.
        case 0: // a few bytes flipped anywhere after the file header
            for (int flips = 0; flips < 8; ++flips)
                stream[24 + random() % (stream.size() - 24)] = static_cast<char>(random());
            break;
        case 1: // cut anywhere
            // The new size is between 0 and one less than the full size, so the cut may also fall
            // inside the file header.
            stream.resize(random() % stream.size());
            break;
        case 2: // noise after a valid header
            stream.resize(24);
            for (int i = 0; i < 2000; ++i) stream.push_back(static_cast<char>(random()));
            break;
        }
        SCOPED_TRACE(fmt::format("round {}", round));
        ManagementSelection selection;
        std::int64_t last = 0;
        for (std::size_t at = 0; at < stream.size();) {
            // Pieces have 1 to 64 bytes. The last step may carry the position past the end, which
            // ends the loop, while substr clamps the piece itself.
            const std::size_t piece = 1 + random() % 64;
            const auto output = selection.feed(std::string_view(stream).substr(at, piece));
            at += piece;
            ASSERT_LT(selection.pending().size(), bound);
            for (const auto& choice : output.choices) {
                const auto number = std::visit(
                    [](const auto& c) -> std::int64_t {
                        // An alternative without a number gives 0 and fails the comparison below.
                        // This is intended to hold here, since the file header is intact or cut
                        // short in these rounds and "everything" is therefore not expected.
                        if constexpr (requires { c.number; }) return c.number;
                        return 0;
                    },
                    choice);
                // Numbers must rise strictly, so no record gets two choices, and starting from 0
                // makes 1 the lowest number accepted. Gaps are fine, as skipped records leave
                // them.
                ASSERT_GT(number, last);
                ASSERT_LE(number, selection.number());
                last = number;
            }
        }
    }
}
