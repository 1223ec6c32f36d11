#include "VeltraneKit/decode/PinnedTshark.hpp"
#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/TsharkQueries.hpp"
#include "decode/fields/FrameFields.hpp"
#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace veltrane;
namespace fs = std::filesystem;

// The pinned build where the decoder looks for it (VELTRANE_TSHARK left aside), or none.
using veltrane::testing::pinnedTshark;

#define REQUIRE_PINNED_TSHARK(path)                                                                    \
    const auto path##Found = pinnedTshark();                                                           \
    if (!path##Found) GTEST_SKIP() << "the pinned tshark 4.6.9 is not installed: run tools/tshark-bundle"; \
    const std::string path = *path##Found

TEST(PinnedTshark, AnswersWithThePinnedVersion) {
    REQUIRE_PINNED_TSHARK(tshark);
    EXPECT_EQ(readTsharkVersion(tshark), "TShark (Wireshark) 4.6.9.");
}

TEST(PinnedTshark, KnowsEveryRequiredField) {
    REQUIRE_PINNED_TSHARK(tshark);
    EXPECT_EQ(missingTsharkFields(tshark), std::vector<std::string>{});
}

// The bundle's wrapper, run through the process runner with the tshark environment, reaches the
// bundled tshark: its version, and a field that only the newer builds have.
TEST(PinnedTshark, WrapperRunsThroughTheProcessRunner) {
    REQUIRE_PINNED_TSHARK(tshark);
    const auto collect = [&](const std::vector<std::string>& arguments) {
        auto out = std::make_shared<DataBuffer>();
        auto err = std::make_shared<DataBuffer>();
        const int status = run(
            tshark, arguments, std::nullopt, tsharkEnvironment(), [out](std::string_view c) { out->append(c); },
            [err](std::string_view c) { err->append(c); });
        EXPECT_EQ(status, 0) << err->text();
        return out->bytes();
    };
    EXPECT_EQ(firstNonEmptyLine(collect({"--version"})), "TShark (Wireshark) 4.6.9.");
    EXPECT_TRUE(knownFieldNames(collect({"-G", "fields"})).contains("radiotap.u_sig.common.bw"));
}

TEST(DebianTshark, LacksTheNewerFields) {
    const std::string tshark = "/usr/bin/tshark";
    if (::access(tshark.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tshark << " (tools/install-deps installs it)";
    const auto version = readTsharkVersion(tshark);
    if (!version.starts_with("TShark (Wireshark) 4.0."))
        GTEST_SKIP() << tshark << " is not the 4.0 build this test is about: " << version;
    const auto missing = missingTsharkFields(tshark);
    const auto lacks = [&missing](const std::string& name) {
        return std::find(missing.begin(), missing.end(), name) != missing.end();
    };
    EXPECT_TRUE(lacks("radiotap.u_sig.common.bw"));
    EXPECT_TRUE(lacks("radiotap.eht.user_info.nss"));
    EXPECT_TRUE(lacks("wlan.eht.action"));
    // Neither name of a synonym pair is known, so both are reported.
    EXPECT_TRUE(lacks("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_padding_delay"));
    EXPECT_TRUE(lacks("wlan.eht.multi_link.common_info.eml_capabilities.emlsr_emlmr_padding_delay"));
    EXPECT_FALSE(lacks("frame.number"));
    EXPECT_FALSE(lacks("wlan.ssid"));
    // In the order of the required list.
    std::vector<std::size_t> positions;
    for (const auto& name : missing) {
        const auto& required = requiredTsharkFields();
        positions.push_back(static_cast<std::size_t>(std::find(required.begin(), required.end(), name) - required.begin()));
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

// Bytes that are no capture: tshark ends with a failure status and says why, which the decode error
// carries to the user. Noise that tshark takes for some other link type may come out as lines, but
// none of them is an 802.11 frame: each lacks the type and subtype, the lines the decoder drops.
TEST(PinnedTshark, GarbageOnStandardInputEndsInADecodeError) {
    REQUIRE_PINNED_TSHARK(tshark);
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"text", "this is not a capture file at all, just text\n"},
        {"binary noise", std::string(4096, '\x01')},
        {"pcap header cut short", std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Channel<std::string> input;
        input.send(c.bytes);
        input.finish();
        auto out = std::make_shared<DataBuffer>();
        auto err = std::make_shared<DataBuffer>();
        const int status = run(
            tshark, fieldsArguments<FrameField>(), input, tsharkEnvironment(),
            [out](std::string_view chunk) { out->append(chunk); }, [err](std::string_view chunk) { err->append(chunk); });
        EXPECT_NE(status, 0);
        LineSplitter splitter;
        auto lines = splitter.feed(out->bytes());
        for (auto& last : splitter.finish()) lines.push_back(std::move(last));
        for (const auto& line : lines) {
            try {
                parseFrameLine(line);
                ADD_FAILURE() << "noise read as a frame: " << line;
            } catch (const FrameParseError& error) {
                EXPECT_EQ(error, FrameParseError::missing("wlan.fc.type_subtype"));
            }
        }
        const std::string sentence = DecodeError::tsharkFailed(status, err->text()).what();
        EXPECT_TRUE(sentence.starts_with("tshark failed with exit status " + std::to_string(status) + ": "))
            << sentence;
        EXPECT_NE(sentence.find("tshark: "), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("Running as user"), std::string::npos) << "tshark's own warning, as root: " << sentence;
    }
}

TEST(PinnedTshark, FrameDetailsOfAFileThatIsNoCaptureIsEmpty) {
    REQUIRE_PINNED_TSHARK(tshark);
    std::string pattern = (fs::temp_directory_path() / "veltrane-garbage-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = pattern;
    std::ofstream(folder / "garbage.pcap", std::ios::binary) << std::string(512, '\x01');
    EXPECT_EQ(frameDetails(folder / "garbage.pcap", 1, tshark), "");
    fs::remove_all(folder);
}
