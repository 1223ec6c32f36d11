/*
 * Checks how tshark's PDML text for one frame becomes a titled tree of nodes, which rows of that
 * tree are listed, and how a frame is fetched from a capture. The parsing and row tests share one
 * PDML text and one 32-byte frame, so expected bytes and ids can be traced back to them. The load
 * tests write a small capture to a fresh folder and put shell scripts in tshark's place, to
 * produce good answers, a failed exit and unfinished XML on purpose.
 */
#include "decode/outline/ElementOutline.hpp"
#include "capturefiles/PcapFile.hpp"

#include "decode/DecodeError.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"
#include "kit/Capture.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace veltrane;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace veltrane {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ElementNode. A missing field shows as - and a missing offset as -1.
static void PrintTo(const ElementNode& node, std::ostream* out) {
    *out << node.id << " " << node.text << " [" << node.field.value_or("-") << "] " << node.bytes.size() << " bytes @"
         << node.offset.value_or(-1) << " {";
    for (const auto& child : node.children) PrintTo(child, out), *out << "; ";
    *out << "}";
}
} // namespace veltrane

// Frame bytes 0..31 are 0x00..0x1f, so a slice shows where it came from.
static Bytes frameBytes() {
    Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The warning for root stands ahead of the XML declaration, so parsing has to get past a line that
// is not XML. Positions count from the start of the frame: the beacon interval at 24 with size 2
// has the value 1819, bytes 0x18 and 0x19.
static const char* const document = R"PDML(Running as user "root" and group "root". This could be dangerous.
<?xml version="1.0" encoding="utf-8"?>
<pdml version="0" creator="wireshark/4.6.9">
<packet>
  <proto name="frame" showname="Frame 1" size="32" pos="0"/>
  <proto name="wlan" showname="IEEE 802.11 Probe Response, Flags: ........C" size="24" pos="0">
    <field name="filtered" value="wlan" />
  </proto>
  <proto name="wlan.mgt" showname="IEEE 802.11 Wireless Management" size="8" pos="24">
    <field name="wlan.fixed.all" showname="Fixed parameters (2 bytes)" size="2" pos="24" show="" value="">
      <field name="wlan.fixed.beacon" showname="Beacon Interval: 100" size="2" pos="24" show="100" value="1819"/>
      <field name="wlan.fixed.zero" showname="Nothing" size="0" pos="25" show="0" value=""/>
    </field>
    <field name="wlan.tagged.all" showname="Tagged parameters (6 bytes)" size="6" pos="26" show="" value="">
      <field name="wlan.tag" showname="Tag: SSID parameter set: &quot;ab&quot;" size="4" pos="26" show="" value="">
        <field name="wlan.ssid" showname="SSID: &quot;ab&quot;" size="2" pos="28" show="ab" value="1c1d"/>
      </field>
      <field name="" showname="" show="grouping" size="2" pos="30">
        <field name="wlan.tag.vendor" showname="Vendor: 1e" size="1" pos="30" show="1e" value="1e"/>
      </field>
      <field name="wlan.empty" showname="" show="shown" size="1" pos="31"/>
      <field name="wlan.hidden" showname="Hidden" hide="yes" size="1" pos="31">
        <field name="wlan.below" showname="Below hidden" size="1" pos="31"/>
      </field>
      <field name="wlan.decrypted" showname="Decrypted: 4 bytes" size="4" pos="28" value="a0:a1:a2:a3">
        <field name="wlan.decrypted.inner" showname="Inner" size="2" pos="1" value="a1a2"/>
      </field>
    </field>
  </proto>
</packet>
</pdml>
)PDML";

TEST(ElementOutlinePDML, TheManagementBodyBecomesNodes) {
    const auto parsed = ElementOutline::parsePDML(document, frameBytes());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->title, "Probe Response");

    // Ids count the fields that are not hidden in document order, and a field that makes way for
    // its children still uses up its id: 3 is wlan.tagged.all, 6 the grouping without a name, and
    // 8 wlan.empty, which has no children to leave behind. A field of size 0, such as id 2, has
    // neither bytes nor an offset. In the decrypted field the inner position 1 counts within the
    // parent's value, so 2 bytes from a0 a1 a2 a3 are a1 a2.
    const std::vector<ElementNode> expected{
        {0, "Fixed parameters (2 bytes)", "wlan.fixed.all", {24, 25}, 24,
         {{1, "Beacon Interval: 100", "wlan.fixed.beacon", {24, 25}, 24, {}},
          {2, "Nothing", "wlan.fixed.zero", {}, std::nullopt, {}}}},
        // The tagged parameters' grouping line gives way to its tags.
        {4, "Tag: SSID parameter set: \"ab\"", "wlan.tag", {26, 27, 28, 29}, 26,
         {{5, "SSID: \"ab\"", "wlan.ssid", {28, 29}, 28, {}}}},
        // An empty showname without a name: replaced by its children.
        {7, "Vendor: 1e", "wlan.tag.vendor", {30}, 30, {}},
        // Hidden elements take no ids. tshark's value differs from the frame's bytes: the value is shown, and the child is cut from it.
        {9, "Decrypted: 4 bytes", "wlan.decrypted", {0xa0, 0xa1, 0xa2, 0xa3}, std::nullopt,
         {{10, "Inner", "wlan.decrypted.inner", {0xa1, 0xa2}, std::nullopt, {}}}},
    };
    EXPECT_EQ(parsed->nodes, expected);
}

TEST(ElementOutlinePDML, DocumentsThatAreNotXMLDoNotParse) {
    for (const char* output : {"", "tshark: error", "<pdml><packet></pdml>"}) {
        SCOPED_TRACE(output);
        EXPECT_FALSE(ElementOutline::parsePDML(output, frameBytes()).has_value());
    }
    // Well-formed XML without a management body is no failure: the outline has no nodes, and
    // without a wlan summary the title falls back to Frame.
    const auto bodiless = ElementOutline::parsePDML("<pdml><packet><proto name=\"frame\"/></packet></pdml>", frameBytes());
    ASSERT_TRUE(bodiless.has_value());
    EXPECT_EQ(bodiless->title, "Frame");
    EXPECT_TRUE(bodiless->nodes.empty());
}

TEST(ElementOutlinePDML, TheTitleComesFromTheSummaryBeforeTheFirstComma) {
    struct Case {
        const char* showname;
        const char* title;
    };
    // The standard's name in front and the word "frame" at the end are dropped as well. In the
    // third case nothing stands before the comma, so the text after it is expected, with its
    // leading space kept.
    const std::vector<Case> cases{
        {"IEEE 802.11 Beacon frame, Flags: ........C", "Beacon"},
        {"IEEE 802.11 Action, Flags: ........", "Action"},
        {", Flags", " Flags"},
        {"Measurement Pilot frame", "Measurement Pilot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showname);
        const auto parsed = ElementOutline::parsePDML(
            std::string("<pdml><packet><proto name=\"wlan\" showname=\"") + c.showname + "\"/></packet></pdml>", {});
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->title, c.title);
    }
}

TEST(ElementOutlineRows, OnlyExpandedBranchesShowTheirChildren) {
    const auto parsed = ElementOutline::parsePDML(document, frameBytes());
    ASSERT_TRUE(parsed.has_value());
    const ElementOutline outline({Radio::capA, 1}, parsed->title, parsed->nodes);
    const auto ids = [](const std::vector<ElementOutline::Row>& rows) {
        std::vector<std::pair<std::int64_t, std::int64_t>> shown; // id, depth
        for (const auto& row : rows) shown.emplace_back(row.id, row.depth);
        return shown;
    };
    using Shown = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(ids(outline.rows({})), (Shown{{0, 0}, {4, 0}, {7, 0}, {9, 0}}));
    // Opening 4 and 9 adds 5 and 10 at depth 1, right after their parents. Node 0 stays closed, so
    // its children 1 and 2 are left out.
    EXPECT_EQ(ids(outline.rows({4, 9})), (Shown{{0, 0}, {4, 0}, {5, 1}, {7, 0}, {9, 0}, {10, 1}}));
    EXPECT_EQ(ids(outline.rows({5, 10})), (Shown{{0, 0}, {4, 0}, {7, 0}, {9, 0}})) << "children of collapsed nodes";

    const auto top = outline.rows({});
    EXPECT_TRUE(top[0].hasChildren);
    EXPECT_FALSE(top[2].hasChildren);
    EXPECT_EQ(top[1].hex(), "1a 1b 1c 1d");
    // A byte below 0x10 keeps its leading zero. The outer parentheses are needed because the
    // preprocessor would split the macro's arguments at the commas inside the braces.
    EXPECT_EQ((ElementOutline::Row{0, "", 0, false, {0x0a, 0xff}, std::nullopt}.hex()), "0a ff");
    EXPECT_EQ(ElementOutline::Row{}.hex(), "");
}

namespace {

// Gives each test a folder with a capture of two 32-byte records and removes it afterwards. The
// records differ in content, so a mix-up of the two would show.
class ElementOutlineLoad : public ::testing::Test {
protected:
    void SetUp() override {
        folder = checktest::freshFolder("outline");
        testkit::PcapWriter pcap;
        // The explicit length 2 keeps the zero byte, at which a plain C string would end.
        pcap.add(1.0, std::string("\x80\x00", 2) + std::string(30, 'a'));
        pcap.add(2.0, std::string("\x50\x00", 2) + std::string(30, 'b'));
        pcap.writeFile(folder / "capB.pcap");
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

} // namespace

TEST_F(ElementOutlineLoad, FailuresNameTheFrameOrCarryTsharksError) {
    const auto pdml = folder / "pdml.xml";
    std::ofstream(pdml) << document;
    // The scripts read their input to the end first, so the side that writes the capture does not
    // meet a closed pipe.
    const auto answering = checktest::writeScript(folder / "answering", "cat >/dev/null\ncat '" + pdml.string() + "'\n");
    const auto failing = checktest::writeScript(folder / "failing", "cat >/dev/null\necho ' bad frame ' >&2\nexit 2\n");
    // This script exits with status 0, so the unclosed XML has to be noticed by parsing.
    const auto garbled = checktest::writeScript(folder / "garbled", "cat >/dev/null\necho '<pdml><packet>'\n");
    const auto capture = folder / "capB.pcap";

    const auto outline = ElementOutline::load({Radio::capB, 2}, capture, answering);
    EXPECT_EQ(outline->title(), "Probe Response");
    EXPECT_EQ(outline->frame(), (FrameReference{Radio::capB, 2}));
    EXPECT_EQ(outline->nodes().size(), 4u);

    try {
        ElementOutline::load({Radio::capB, 3}, capture, answering);
        FAIL() << "frame 3 of two";
    } catch (const ElementOutlineError& error) {
        EXPECT_STREQ(error.what(), "Frame 3 is not in capB.pcap.");
    }
    try {
        ElementOutline::load({Radio::capB, 1}, capture, failing);
        FAIL() << "tshark failed";
    } catch (const DecodeError& error) {
        // The error text is expected as the script wrote it, with its spaces and the line feed
        // that echo adds.
        EXPECT_EQ(error, DecodeError::tsharkFailed(2, " bad frame \n"));
    }
    try {
        ElementOutline::load({Radio::capB, 1}, capture, garbled);
        FAIL() << "half a document";
    } catch (const ElementOutlineError& error) {
        EXPECT_STREQ(error.what(), "tshark's details of frame 1 could not be read.");
    }
}

TEST_F(ElementOutlineLoad, OneRecordIsCutOutAsAPcapOfItsOwn) {
    const auto file = folder / "capB.pcap";
    // Records are numbered from 1. The result holds the record's bytes and also a complete pcap
    // with that one record, its time included.
    const auto second = PcapFile::record(2, file);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->bytes, std::string("\x50\x00", 2) + std::string(30, 'b'));
    testkit::PcapWriter alone;
    alone.add(2.0, second->bytes);
    EXPECT_EQ(second->pcap, alone.bytes());
    for (const std::int64_t number : {0, -1, 3}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(PcapFile::record(number, file).has_value());
    }

    // A last record cut short is not there.
    const auto whole = alone.bytes();
    // One byte less leaves both headers intact but the data one short, and the record then counts
    // as absent instead of being returned in part.
    testkit::writeFile(folder / "cut.pcap", whole.substr(0, whole.size() - 1));
    EXPECT_FALSE(PcapFile::record(1, folder / "cut.pcap").has_value());

    testkit::PcapWriter big({testkit::LinkType::radiotap, testkit::ByteOrder::big, true, 65535});
    big.add(1.0, "xyz");
    big.writeFile(folder / "big.pcap");
    EXPECT_EQ(PcapFile::record(1, folder / "big.pcap")->bytes, "xyz");
}

TEST_F(ElementOutlineLoad, FilesThatAreNoClassicPcapAreRefused) {
    testkit::PcapngWriter pcapng;
    pcapng.addInterface(testkit::LinkType::radiotap);
    pcapng.writeFile(folder / "capA.pcapng");
    // These four bytes are the magic number of a little-endian pcap, but the rest of the 24-byte
    // file header does not follow.
    testkit::writeFile(folder / "short.pcap", "\xd4\xc3\xb2\xa1");
    // At 40 bytes this is long enough for a file header, so it has to be refused for its content.
    testkit::writeFile(folder / "text.pcap", std::string(40, 'x'));
    struct Case {
        const char* file;
        const char* text;
    };
    for (const Case& c : {Case{"capA.pcapng", "capA.pcapng: pcapng, which is not read here"},
                          Case{"short.pcap", "short.pcap: not a pcap file"}, Case{"text.pcap", "text.pcap: not a pcap file"}}) {
        SCOPED_TRACE(c.file);
        try {
            PcapFile::record(1, folder / c.file);
            FAIL() << "read";
        } catch (const PcapError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

// The outline of one frame maps the recording: a 300 MB file (sparse, so the test costs no disk)
// must not raise the peak memory by more than a small margin over the one record it hands tshark.
TEST_F(ElementOutlineLoad, PeakMemoryDoesNotGrowWithTheFile) {
    const auto pdml = folder / "pdml.xml";
    std::ofstream(pdml) << document;
    const auto answering = checktest::writeScript(folder / "answering", "cat >/dev/null\ncat '" + pdml.string() + "'\n");
    const auto huge = folder / "capA.pcap";
    fs::copy_file(folder / "capB.pcap", huge);
    fs::resize_file(huge, 300ull << 20);

    // Peak memory is a high-water mark of the whole process, so earlier tests could hide the
    // growth; a child gets a figure of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's peak starts at what it shares with the parent; only growth counts.
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        // The code stays 2 if load throws. The child leaves through _exit, so it does not run
        // TearDown and remove the folder under the parent, nor report test results a second time.
        int code = 2;
        try {
            const auto outline = ElementOutline::load({Radio::capA, 1}, huge, answering);
            ::getrusage(RUSAGE_SELF, &after);
            code = after.ru_maxrss - before.ru_maxrss < 32 * 1024 ? 0 : 1; // kilobytes
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the peak grew by 32 MB or more; 2: the outline failed";
}
