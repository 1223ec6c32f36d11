/*
 * Checks how tshark's pretty-printed JSON is cut into packets while it streams in, and how a
 * parsed packet is then searched. The splitter tests feed text in chunks, collect what each feed
 * returns and call finish last, since a splitter carries half-read lines and packets from one call
 * to the next. The node tests look up field values in a parsed tree, where elements such as
 * wlan.tag are kept apart from ordinary fields. The last test checks that a bound log records such
 * lookups.
 */
#include "decode/json/JSONNode.hpp"
#include "decode/json/JSONPacketSplitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;

namespace {

// tshark's pretty-printed array of two packets, as it writes it.
const std::string twoPackets =
    "[\n"
    "  {\n"
    "    \"_source\": {\n"
    "      \"layers\": {\n"
    "        \"frame.number\": \"1\"\n"
    "      }\n"
    "    }\n"
    "  },\n"
    "  {\n"
    "    \"_source\": {\n"
    "      \"layers\": {\n"
    "        \"frame.number\": \"2\",\n"
    "        \"inner\": [\n"
    "    {\n"
    "    }\n"
    "        ]\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "]\n";

std::vector<std::string> splitInOne(const std::string& output) {
    JSONPacketSplitter splitter;
    auto packets = splitter.feed(output);
    for (auto& p : splitter.finish()) packets.push_back(std::move(p));
    return packets;
}

} // namespace

// The brace lines at four spaces inside the second packet must not count, as packets open and
// close at two spaces. Cutting at the inner brace would leave text that json::accept refuses.
TEST(JSONPacketSplitter, GivesEachPacketWithoutTheComma) {
    const auto packets = splitInOne(twoPackets);
    ASSERT_EQ(packets.size(), 2u);
    for (const auto& p : packets) {
        EXPECT_EQ(p.front(), '{');
        EXPECT_EQ(p.back(), '}');
        EXPECT_TRUE(nlohmann::json::accept(p));
    }
    EXPECT_EQ(nlohmann::json::parse(packets[1])["_source"]["layers"]["frame.number"], "2");
}

TEST(JSONPacketSplitter, SameResultAtEveryChunkBoundary) {
    const auto whole = splitInOne(twoPackets);
    for (std::size_t cut = 0; cut <= twoPackets.size(); ++cut) {
        // Every first cut is tried, while the second moves in steps of 7, which keeps the number
        // of pairs down. It starts at cut itself, so an empty middle chunk is covered too.
        for (std::size_t second = cut; second <= twoPackets.size(); second += 7) {
            SCOPED_TRACE(testing::Message() << "cuts at " << cut << " and " << second);
            JSONPacketSplitter splitter;
            auto packets = splitter.feed(std::string_view(twoPackets).substr(0, cut));
            for (auto& p : splitter.feed(std::string_view(twoPackets).substr(cut, second - cut))) packets.push_back(p);
            for (auto& p : splitter.feed(std::string_view(twoPackets).substr(second))) packets.push_back(p);
            for (auto& p : splitter.finish()) packets.push_back(p);
            ASSERT_EQ(packets, whole);
        }
    }
}

TEST(JSONPacketSplitter, OddLinesAndUnfinishedPackets) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> packets;
    };
    // Lines are matched in full: with a carriage return at its end, a closing line no longer
    // equals two spaces and a brace. An opening line inside an open packet starts afresh from the
    // later brace.
    const std::vector<Case> cases = {
        {"closing line with nothing open", "  }\n  },\n", {}},
        {"a second opening drops the first", "  {\n    \"a\": 1,\n  {\n    \"b\": 2\n  }\n", {"{\n    \"b\": 2\n  }"}},
        {"unfinished packet at the end", "[\n  {\n    \"a\": 1\n", {}},
        {"last packet without its line feed", "  {\n  }", {"{\n  }"}},
        {"carriage return spoils the closing line", "  {\r\n  }\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitInOne(c.output), c.packets);
    }
}

TEST(JSONPacketSplitter, FinishResetsAndAClosingLineCountsOnce) {
    JSONPacketSplitter splitter;
    // The chunk that ends right after "  }" gives the packet; its line feed later gives nothing more.
    EXPECT_EQ(splitter.feed("  {\n  }").size(), 1u);
    EXPECT_TRUE(splitter.feed("\n").empty());
    EXPECT_TRUE(splitter.feed("  {\n    \"x\": 1\n").empty());
    EXPECT_TRUE(splitter.finish().empty());
    // After finish the half packet is gone: a closing line alone gives nothing.
    EXPECT_TRUE(splitter.feed("  }\n").empty());
}

// A bounded splitter cuts a packet past its bound as it arrives and gives the packets after it,
// wherever the chunks fall; a packet of the bound passes whole.
TEST(JSONPacketSplitter, APacketPastTheBoundIsCutAndThoseAfterItCome) {
    const std::string small = "  {\n    \"a\": 1\n  },\n";           // a packet of 16 bytes
    // Against the bound of 20 used below, the 16 bytes of small pass. Here the text up to the
    // opening quote of the value takes 12 bytes, so the ninth x is the one that passes the bound.
    const std::string large = "  {\n    \"b\": \"" + std::string(40, 'x') + "\"\n  },\n";
    const std::string endless = "  {\n    \"c\": \"" + std::string(200, 'y'); // never closed
    // Longer than the bound, yet it must yield neither a packet nor a cut head, since the bound
    // applies to an open packet.
    const std::string longLine = std::string(300, ' ') + "\n";         // outside any packet
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> packets;
        std::vector<std::string> cut; // the heads kept, up to keptOfCut (all of these are shorter)
    };
    const std::string smallPacket = "{\n    \"a\": 1\n  }";
    const std::string largeHead = large.substr(2, 16);
    const std::vector<Case> cases = {
        {"small, large, small", "[\n" + small + large + small + "]\n", {smallPacket, smallPacket}, {large.substr(2)}},
        {"an endless packet", "[\n" + small + endless, {smallPacket}, {endless.substr(2)}},
        {"a long line outside packets", "[\n" + longLine + small + "]\n", {smallPacket}, {}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t(1), std::size_t(7), c.output.size()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk);
            JSONPacketSplitter splitter(20);
            std::vector<std::string> packets;
            std::vector<std::string> cut;
            for (std::size_t at = 0; at < c.output.size(); at += chunk) {
                for (auto& p : splitter.feed(std::string_view(c.output).substr(at, chunk))) packets.push_back(p);
                for (auto& p : splitter.takeCut()) cut.push_back(p);
            }
            for (auto& p : splitter.finish()) packets.push_back(p);
            for (auto& p : splitter.takeCut()) cut.push_back(p);
            EXPECT_EQ(packets, c.packets);
            ASSERT_EQ(cut.size(), c.cut.size());
            for (std::size_t i = 0; i < cut.size(); ++i) {
                // A cut packet keeps at least what it had when it passed the bound, never past it
                // by more than one chunk.
                EXPECT_TRUE(c.cut[i].starts_with(cut[i])) << cut[i];
                EXPECT_GT(cut[i].size(), 20u);
                // With chunks of 1 the head is exactly 21 bytes; with chunks of 7 it has from 21
                // to 27.
                EXPECT_LE(cut[i].size(), 20u + chunk);
            }
        }
    }
}

TEST(JSONNode, LookupsSkipElementSubtrees) {
    const JSONNode node(nlohmann::json::parse(R"({"a":"1","b":{"a":["2","3"]},"wlan.tag":[{"a":"4"}],"n":5})"));
    // The lookup goes down into b and through its array but stops at wlan.tag, so the 4 is left to
    // the element node.
    EXPECT_EQ(node.strings("a"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(node.strings("n").empty()) << "numbers are not field values";
    const auto elements = node.elementNodes();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].strings("a"), (std::vector<std::string>{"4"}));

    // Copies share the index; a copy outliving the original still reads its sub-tree.
    std::vector<JSONNode> kept;
    {
        // Both elements sit one level down, so elementNodes has to search below the top. An
        // element given as a single object makes one node, like the one-item array above.
        const JSONNode packet(nlohmann::json::parse(R"({"x":{"wlan.ext_tag":{"id":"255"},"wlan.tag":{"id":"0"}}})"));
        kept = packet.elementNodes();
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].strings("id"), (std::vector<std::string>{"255"})) << "ext_tag sorts before tag";
    EXPECT_EQ(kept[1].strings("id"), (std::vector<std::string>{"0"}));
}

TEST(JSONNode, ChildrenAndNodesContaining) {
    const JSONNode node(nlohmann::json::parse(
        R"({"ac":[{"aci":"0","x":{"aci":"9"}},{"aci":"1"}],"other":{"deep":{"aci":"2"}},"wlan.tag":{"aci":"7"}})"));
    // The search stops at the first object that holds the key: the 9 under x belongs to the first
    // record and makes none of its own. The object under deep is found, and the 7 inside wlan.tag
    // is left out, which makes three.
    const auto records = node.nodesContaining("aci");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].strings("aci"), (std::vector<std::string>{"0", "9"}));
    EXPECT_EQ(records[1].integer("aci"), 1);
    EXPECT_EQ(records[2].integer("aci"), 2);
    // An array gives one child for each item, while an object or a plain string gives a single
    // child. A missing key gives none, and neither does a node that is no object.
    EXPECT_EQ(node.children("ac").size(), 2u);
    EXPECT_EQ(node.children("other").size(), 1u);
    EXPECT_TRUE(node.children("missing").empty());
    EXPECT_TRUE(records[1].children("aci").size() == 1u);
    EXPECT_TRUE(JSONNode(nlohmann::json("text")).children("a").empty());
}

TEST(JSONNode, IntegerAndByteTexts) {
    const JSONNode node(nlohmann::json::parse(R"({"f":["x","7"],"b":"0a:ff:10"})"));
    EXPECT_FALSE(node.integer("f")) << "only the first value counts";
    EXPECT_EQ(node.ints("f"), (std::vector<std::int64_t>{7}));
    EXPECT_EQ(node.bytes("b"), std::string("\x0a\xff\x10", 3));
    EXPECT_FALSE(node.bytes("missing"));

    struct IntCase {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The 0x prefix, lower case only, is taken off before the sign is read, so 0x-1f is -(16 + 15)
    // = -31. Values outside the signed 64-bit range are refused and do not wrap:
    // 0xffffffffffffffff gives nothing, not -1.
    const std::vector<IntCase> ints = {
        {"0x1f", 31}, {"0x", std::nullopt}, {"-12", -12}, {"+7", 7}, {"", std::nullopt}, {"12a", std::nullopt},
        {"0X1f", std::nullopt}, {"-", std::nullopt}, {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt}, {"-9223372036854775808", INT64_MIN}, {"0xffffffffffffffff", std::nullopt},
        {" 1", std::nullopt}, {"0x-1f", -31},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSONNode::parseInteger(c.text), c.value);
    }
    EXPECT_FALSE(JSONNode::parseBytes("abc"));
    EXPECT_FALSE(JSONNode::parseBytes("zz"));
    // Empty text gives a present string of no bytes, while an odd digit count or a non-hex digit
    // gives no value. Colons are skipped, so two alone also give no bytes.
    EXPECT_EQ(JSONNode::parseBytes(""), std::string());
    EXPECT_EQ(JSONNode::parseBytes("::"), std::string());
}

TEST(ReadLog, RecordsEveryLookupWhileBound) {
    const JSONNode node(nlohmann::json::parse(R"({"a":"1"})"));
    auto log = std::make_shared<ReadLog>();
    {
        ReadLog::Binding binding(log);
        (void)node.strings("a");
        (void)node.integer("a");
        (void)node.strings("missing");
    }
    (void)node.strings("a"); // unbound: not recorded
    const auto values = log->values();
    ASSERT_EQ(values.at("a").size(), 2u);
    EXPECT_EQ(values.at("a")[0], (std::vector<std::string>{"1"}));
    // A lookup that finds nothing is recorded as an empty list, so the log tells a field that was
    // asked for from one never read.
    ASSERT_EQ(values.at("missing").size(), 1u);
    EXPECT_TRUE(values.at("missing")[0].empty());
    EXPECT_FALSE(ReadLog::current());
}
