/*
 * Exercises the management decoder without a real tshark, at three levels. The fixture's tests run
 * the whole path: capture bytes go in through a channel, a shell script stands in for tshark, and
 * the frames, the error and the script's saved input are checked. The parse tests hand single
 * packets straight to parsePacket, and the merge tests feed prepared choices and tshark frames to
 * mergeChoices. The fixture's scripts and their files share one temporary directory per test, so a
 * later script replaces an earlier one there.
 */
#include "decode/management/ManagementDecoder.hpp"

#include "host/ProcessRunner.hpp"
#include "host/Reaper.hpp"
#include "kit/Memory.hpp"
#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace veltrane;
namespace tk = veltrane::testkit;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The access point and the station that the records in this file are addressed with. The
// authentications are sent with the same pair throughout, so two calls of authRecord() give equal
// bytes.
const MACAddress ap = tk::mac("02:aa:00:00:00:01");
const MACAddress sta = tk::mac("02:11:22:33:44:55");

// One packet as the JSON tshark prints it; `interval` marks the body it decoded.
json packet(std::optional<std::int64_t> number, std::optional<std::int64_t> interval = {}) {
    // The frame layer is an object even without a number, so a packet made without one lacks just
    // the "frame.number" key and still has its layers. Numbers are written as strings, the way
    // tshark prints field values.
    json frame = json::object();
    frame["frame.encap_type"] = "23";
    if (number) frame["frame.number"] = std::to_string(*number);
    json layers{{"frame", frame}};
    // Without an interval there is no "wlan.mgt" layer, which the parser reports as a frame
    // without a body.
    if (interval) layers["wlan.mgt"] = {{"wlan.fixed.all", {{"wlan.fixed.beacon", std::to_string(*interval)}}}};
    return {{"_index", "packets-2026-12-21"}, {"_score", nullptr}, {"_source", {{"layers", layers}}}};
}

// Packets laid out as tshark's pretty-printed array: each packet opens on "  {" and closes on "  }".
std::string packetText(const json& value) {
    // The dump is indented by two and each of its lines is moved in by two more, so the packet's
    // own braces land in column two as they do inside tshark's array. No newline follows the last
    // line, as the caller adds the separator.
    std::istringstream lines(value.dump(2));
    std::string text, line;
    while (std::getline(lines, line)) text += (text.empty() ? "  " : "\n  ") + line;
    return text;
}

// An empty list gives "[" and "]" on two lines, which is still a valid array. For two packets a
// comma follows the first and none the second.
std::string tsharkOutput(const std::vector<json>& packets) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < packets.size(); ++i) out += packetText(packets[i]) + (i + 1 < packets.size() ? ",\n" : "\n");
    return out + "]\n";
}

// What a stream gave before it ended. The error is null when it ended normally.
struct Collected {
    std::vector<ManagementFrame> frames;
    std::exception_ptr error;
};

// Reads until the stream ends and keeps a failure next to the frames that came before it, so a
// test can check both. It blocks for as long as the stream stays open.
Collected collect(Channel<ManagementFrame> stream) {
    Collected collected;
    try {
        while (auto frame = stream.receive()) collected.frames.push_back(std::move(*frame));
    } catch (...) {
        collected.error = std::current_exception();
    }
    return collected;
}

// Queues the bytes in pieces of the given size and closes the channel before anyone reads: 7 bytes
// in pieces of 3 go out as 3, 3 and 1. Small pieces make record borders fall inside a piece, as
// they do on a live pipe.
Channel<std::string> streamOf(const std::string& bytes, std::size_t piece = 0) {
    Channel<std::string> input;
    // Zero means one single piece. The lower bound of 1 keeps the step from being zero when there
    // are no bytes, in which case nothing is sent.
    if (piece == 0) piece = std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) input.send(bytes.substr(at, piece));
    input.finish();
    return input;
}

std::vector<std::int64_t> numbers(const Collected& collected) {
    std::vector<std::int64_t> list;
    for (const auto& frame : collected.frames) list.push_back(frame.number);
    return list;
}

// Gives nothing both for a frame without a body and for a body without an interval, so comparing
// it with a number fails in either case without touching an absent body.
std::optional<std::int64_t> interval(const ManagementFrame& frame) {
    return frame.body ? frame.body->beaconInterval : std::nullopt;
}

// Takes the DecodeError out of a stored exception. The pointer must not be null, since rethrowing
// a null one is undefined, so callers check it first.
DecodeError decodeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DecodeError& decodeError) {
        return decodeError;
    } catch (const std::exception& other) {
        // Another kind of exception is recorded as a test failure. The value returned afterwards
        // just lets the caller finish its checks.
        ADD_FAILURE() << "not a DecodeError: " << other.what();
    }
    return DecodeError::tsharkNotFound();
}

// A run that left one packet out: with a counter, counted and no failure (none returned); without,
// failing with the decode's error, returned.
std::optional<DecodeError> leftOneOut(const Collected& result, const std::shared_ptr<UnreadableLines>& unreadable) {
    if (unreadable) {
        EXPECT_FALSE(result.error);
        EXPECT_EQ(unreadable->count(), 1);
        return std::nullopt;
    }
    EXPECT_TRUE(result.error);
    // EXPECT_TRUE does not leave the function, so a missing error has to stop here, before it
    // would be rethrown.
    if (!result.error) return std::nullopt;
    return decodeError(result.error);
}

tk::Bytes authRecord() { return tk::authentication({ap, sta, ap}, {}).bytes(); }

// Beacons made here differ in nothing but the timestamp and the TIM, which is what makes the later
// ones repeats of the first to the decoder.
tk::Bytes beaconRecord(std::uint64_t timestamp, const tk::Tim& tim) {
    return tk::beacon(ap, {tk::ssid("Home"), tk::dsParameter(1), tk::tim(tim)}, {.timestamp = timestamp}).bytes();
}

// Stand-ins for tshark: shell scripts that keep their arguments and standard input, print a
// prepared output and exit with a prepared status.
class ManagementDecoderRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's in this very string, so it has to be
        // modifiable and root is set from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "veltrane-management-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    std::string script(const std::string& body) const {
        const auto path = root / "tshark";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and started.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    std::string recorder(const std::string& output, int status = 0, const std::string& complaint = "") const {
        std::ofstream(root / "out.json") << output;
        std::ofstream(root / "err.txt") << complaint;
        const auto r = root.string();
        // The first cat returns when standard input closes, so the answer is printed after the
        // decoder has handed over the whole input. The complaint comes after the output, and the
        // exit status last.
        return script(fmt::format("printf '%s\\n' \"$@\" > '{0}/args'\ncat > '{0}/stdin'\ncat '{0}/out.json'\n"
                                  "cat '{0}/err.txt' >&2\nexit {1}\n",
                                  r, status));
    }

    std::string file(const std::string& name) const {
        std::ifstream in(root / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root;
};

} // namespace

TEST_F(ManagementDecoderRun, AThousandRepeatedBeaconsAreDecodedOnceEachWithItsOwnTim) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    std::vector<std::optional<TrafficIndication>> tims;
    for (int i = 0; i < 1000; ++i) {
        // The two cycles have lengths 3 and 40, so the pair of values comes back after 120 beacons
        // and neighbours always differ: beacon 0 has 0 and 1, beacon 1 has 1 and 2.
        const auto tim = tk::timFor(static_cast<std::uint8_t>(i % 3), 3, false, {static_cast<std::uint16_t>(1 + i % 40)});
        writer.add(i * 0.1024, beaconRecord(static_cast<std::uint64_t>(i) * 102400, tim));
        // The expected indication is made from the same element body that goes into the beacon, so
        // the test compares the decoder's reading with a direct one.
        tims.push_back(TrafficIndication::fromTIM(
            std::span(reinterpret_cast<const std::uint8_t*>(tk::tim(tim).body.data()), tk::tim(tim).body.size())));
    }
    const auto capture = writer.bytes();
    tk::PcapWriter first({.linkType = tk::LinkType::ieee80211});
    // The same values as the loop's first turn (time 0, timestamp 0, count 0, id 1), so this is
    // the capture cut down to its first beacon.
    first.add(0, beaconRecord(0, tk::timFor(0, 3, false, {1})));

    const ManagementDecoder decoder{recorder(tsharkOutput({packet(1, 100)}))};
    const auto result = collect(decoder.decode(streamOf(capture, 1500), std::make_shared<UnreadableLines>()));

    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.frames.size(), 1000u);
    for (std::size_t i = 0; i < result.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.frames[i].number, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(interval(result.frames[i]), 100);
        ASSERT_TRUE(result.frames[i].tim.has_value());
        EXPECT_EQ(result.frames[i].tim, tims[i]);
    }
    // Makes sure the TIMs really vary. If they were the same, handing the first one to each frame
    // would pass the loop above.
    EXPECT_NE(result.frames[0].tim, result.frames[1].tim);
    // tshark read one beacon, with the arguments of the JSON mode.
    EXPECT_EQ(tk::toHex(file("stdin")), tk::toHex(first.bytes()));
    std::string arguments;
    // The recorder prints each argument on a line of its own, so the expected text ends each one
    // with a newline too.
    for (const auto& argument : ManagementDecoder::arguments()) arguments += argument + "\n";
    EXPECT_EQ(file("args"), arguments);
}

// Four records go in and two reach tshark, which numbers them 1 and 2. The decoder has to map its
// 2 back to capture number 4 and put the two feedback frames in between, in capture order.
TEST_F(ManagementDecoderRun, BeamformingFeedbackNeverReachesTsharkAndComesOutWithoutBody) {
    const tk::MgmtAddresses to{ap, sta, ap};
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211}), forwarded({.linkType = tk::LinkType::ieee80211});
    writer.add(1, authRecord()).add(2, tk::heCompressedBeamforming(to, 0x1234, "report").bytes());
    writer.add(3, tk::vhtCompressedBeamforming(to, 0x12, "report").bytes()).add(4, authRecord());
    // Records keep their time stamps when they are passed on, so the second one here carries 4 and
    // not 2.
    forwarded.add(1, authRecord()).add(4, authRecord());

    const ManagementDecoder decoder{recorder(tsharkOutput({packet(1, 11), packet(2, 22)}))};
    const auto result = collect(decoder.decode(streamOf(writer.bytes()), nullptr));

    ASSERT_FALSE(result.error);
    EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(interval(result.frames[0]), 11);
    // Both the body and the TIM are absent, but the frame still appears under its number and
    // leaves no gap.
    EXPECT_EQ(result.frames[1], (ManagementFrame{2, std::nullopt, std::nullopt}));
    EXPECT_EQ(result.frames[2], (ManagementFrame{3, std::nullopt, std::nullopt}));
    EXPECT_EQ(interval(result.frames[3]), 22);
    EXPECT_EQ(tk::toHex(file("stdin")), tk::toHex(forwarded.bytes()));
}

// tshark is still started and gets a capture that is just the file header, to which it answers
// with an empty array. Pieces of 7 bytes also split the 24-byte header over four of them.
TEST_F(ManagementDecoderRun, DataFramesOnlyYieldNothing) {
    tk::PcapWriter writer;
    for (int i = 0; i < 5; ++i) writer.add(i, tk::Radiotap().flags(0).bytes() + tk::Frame(tk::FrameType::data, 0).withBody("x").bytes());
    const ManagementDecoder decoder{recorder(tsharkOutput({}))};
    const auto result = collect(decoder.decode(streamOf(writer.bytes(), 7), nullptr));
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.frames.empty());
    EXPECT_EQ(file("stdin"), writer.header());
}

// The second beacon differs from the first in timestamp alone and would be a repeat in a pcap.
// Here both go to tshark and both packets it prints are used.
TEST_F(ManagementDecoderRun, PcapngGoesToTsharkWholeAndKeepsTsharksNumbers) {
    tk::PcapngWriter writer;
    const auto interface = writer.addInterface(tk::LinkType::ieee80211);
    writer.add(interface, 1.0, beaconRecord(1, tk::timFor(0, 1, false, {1})));
    writer.add(interface, 2.0, beaconRecord(2, tk::timFor(0, 1, false, {1})));
    const ManagementDecoder decoder{recorder(tsharkOutput({packet(1, 100), packet(2, 100)}))};
    const auto result = collect(decoder.decode(streamOf(writer.bytes(), 10), nullptr));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 2}));
    for (const auto& frame : result.frames) {
        EXPECT_EQ(interval(frame), 100);
        // TIMs are read while records are selected from a pcap. A capture passed on whole has
        // none, even for beacons.
        EXPECT_FALSE(frame.tim.has_value());
    }
    EXPECT_EQ(file("stdin"), writer.bytes());
}

TEST_F(ManagementDecoderRun, ACutRecordReachesTsharkAsItIs) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, authRecord()).add(2, authRecord());
    // Five bytes less leave the second record shorter than its header announces. The unfinished
    // record is still passed on, so judging it stays with tshark.
    const auto capture = writer.bytes().substr(0, writer.bytes().size() - 5);
    const ManagementDecoder decoder{recorder(tsharkOutput({packet(1, 5)}))};
    const auto result = collect(decoder.decode(streamOf(capture, 3), nullptr));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(numbers(result), std::vector<std::int64_t>{1});
    EXPECT_EQ(file("stdin"), capture);
}

TEST_F(ManagementDecoderRun, TsharkFailingAfterItsFramesEndsTheStreamWithItsStatus) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    for (int i = 0; i < 3; ++i) writer.add(i, authRecord());
    const ManagementDecoder decoder{
        recorder(tsharkOutput({packet(1, 1), packet(2, 2), packet(3, 3)}), 2, "\n  tshark: something broke\n")};
    const auto result = collect(decoder.decode(streamOf(writer.bytes()), nullptr));
    // A failing exit status does not take back the frames printed before it. They arrive first and
    // the error ends the stream.
    EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_TRUE(result.error);
    const auto error = decodeError(result.error);
    EXPECT_EQ(error.kind(), DecodeError::Kind::tsharkFailed);
    EXPECT_EQ(error.status(), 2);
    EXPECT_EQ(error.text(), "tshark: something broke");
}

TEST_F(ManagementDecoderRun, APacketWithoutFrameNumberIsCountedOrFailsTheRun) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    for (int i = 0; i < 3; ++i) writer.add(i, authRecord());
    const auto bad = packet(std::nullopt, 2);
    const auto output = tsharkOutput({packet(1, 1), bad, packet(3, 3)});
    // The two spaces of indentation are dropped, so the text starts at the packet's opening brace.
    const auto badText = packetText(bad).substr(2); // the packet as the splitter cuts it out
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "with a counter" : "without a counter");
        const auto unreadable = counted ? std::make_shared<UnreadableLines>() : nullptr;
        const ManagementDecoder decoder{recorder(output)};
        const auto result = collect(decoder.decode(streamOf(writer.bytes()), unreadable));
        // Packet 3 arrives in both runs, so an unreadable packet does not stop the decode at once.
        // Without a counter its error is held until the end of the stream.
        EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 3}));
        const auto error = leftOneOut(result, unreadable);
        if (!error) continue;
        EXPECT_EQ(error->kind(), DecodeError::Kind::unreadableLine);
        // The error quotes the first 120 bytes of the packet, enough to recognise it without
        // carrying it whole.
        EXPECT_EQ(error->text(), badText.substr(0, 120));
    }
}

// A packet past the bound (a frame made to print a value of 24 MiB) is cut as it arrives and left
// out, counted or failing the run in words; the packets after it still come, and the peak stays
// far under what collecting and parsing it would take.
TEST_F(ManagementDecoderRun, APacketPastTheBoundIsLeftOutAndThoseAfterItCome) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    for (int i = 0; i < 3; ++i) writer.add(i, authRecord());
    {
        // The block lets go of the huge packet and its text before the first measurement, so they
        // do not count as the decoder's memory.
        auto huge = packet(2, 2);
        huge["_source"]["layers"]["frame"]["frame.comment"] = std::string(24u << 20, 'x');
        std::ofstream(root / "out.json") << tsharkOutput({packet(1, 1), huge, packet(3, 3)});
    }
    // Takes in and discards its input before printing, so the decoder can finish writing first.
    // The answer is already on disk from the block above.
    const ManagementDecoder decoder{script(fmt::format("cat > /dev/null\ncat '{}/out.json'\n", root.string()))};
    // Holding the 24 MiB text and a parsed copy of its value would take at least 48 MiB, which is
    // over the 32 MiB allowed here. Extra room is added for what a sanitizer build keeps resident.
    constexpr std::int64_t allowance = (std::int64_t(32) << 20) + testkit::sanitizerResidentRoom;
    for (const bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "with a counter" : "without a counter");
        // The peak is reset for each run, as the second would otherwise report the highest figure
        // of the first.
        const auto start = testkit::resetPeakResident();
        const auto unreadable = counted ? std::make_shared<UnreadableLines>() : nullptr;
        const auto result = collect(decoder.decode(streamOf(writer.bytes()), unreadable));
        const auto peak = testkit::memoryFigure("VmHWM");
        EXPECT_LT(peak - start, allowance) << "from " << start << " to " << peak;
        EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 3}));
        const auto error = leftOneOut(result, unreadable);
        if (!error) continue;
        EXPECT_EQ(error->kind(), DecodeError::Kind::frameTooLong);
        EXPECT_EQ(error->limit(), ManagementDecoder::longestPacket);
        // The message names the bound and goes on with the start of the packet, hence the opening
        // brace at the end of the expected prefix.
        EXPECT_TRUE(std::string_view(error->what()).starts_with("tshark printed more than 8 MiB for one frame, left out: {"))
            << error->what();
    }
}

TEST_F(ManagementDecoderRun, TheInputsFailureEndsTheStream) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, authRecord());
    Channel<std::string> input;
    input.send(writer.bytes());
    input.finish(std::make_exception_ptr(std::runtime_error("the sensor went away")));
    const ManagementDecoder decoder{recorder(tsharkOutput({packet(1, 1)}))};
    const auto result = collect(decoder.decode(input, nullptr));
    ASSERT_TRUE(result.error);
    try {
        std::rethrow_exception(result.error);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the sensor went away");
    }
}

TEST_F(ManagementDecoderRun, ATsharkThatCannotStartFailsTheStream) {
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, authRecord());
    // The launch failure has to come out through the stream. Thrown by decode() itself, it would
    // escape collect(), which catches only while receiving.
    const ManagementDecoder decoder{(root / "no-such-tshark").string()};
    const auto result = collect(decoder.decode(streamOf(writer.bytes()), nullptr));
    ASSERT_TRUE(result.error);
    EXPECT_THROW(std::rethrow_exception(result.error), ProcessLaunchError);
}

TEST_F(ManagementDecoderRun, AConsumerThatLeavesStopsTsharkAndTheInput) {
    const auto pidFile = (root / "pid").string();
    // exec replaces the shell by sleep under the same process id, so the id in the file belongs to
    // the process that must go away. It never reads its input and never prints.
    const ManagementDecoder decoder{script(fmt::format("echo $$ > '{}'\nexec sleep 60\n", pidFile))};
    Channel<std::string> input; // never finished: a live capture
    tk::PcapWriter writer({.linkType = tk::LinkType::ieee80211});
    writer.add(1, authRecord());
    input.send(writer.bytes());
    auto output = decoder.decode(input, nullptr);

    // One deadline covers both waits. It is well below the 60 seconds of the sleep, so a process
    // that merely ran out cannot pass for one that was stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t pid = 0;
    while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
        // While the file is missing or still empty the read fails and leaves pid at 0, so the loop
        // tries again.
        std::ifstream(pidFile) >> pid;
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(pid, 0) << "the stand-in never started";
    output.cancel();
    // Signal 0 sends nothing and just asks whether the process exists. An exited child that has
    // not been waited for still exists, so this loop also waits until it is reaped.
    while ((::kill(pid, 0) == 0 || !input.isTerminated()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(pid, 0), 0) << "tshark still runs";
    EXPECT_TRUE(input.isTerminated()) << "the input is still read";
    Reaper::shared().drain();
}

TEST(ManagementDecoderParse, ReadsTheNumberAndTheBodyOfAPacket) {
    const auto text = [](const json& value) { return value.dump(); };
    auto hexNumber = packet(1, 100);
    // Numbers may also be printed in hexadecimal: "0x10" has to be read as 16.
    hexNumber["_source"]["layers"]["frame"]["frame.number"] = "0x10";
    const auto parsed = ManagementDecoder::parsePacket(text(packet(7, 100)));
    EXPECT_EQ(parsed.number, 7);
    ASSERT_TRUE(parsed.body.has_value());
    EXPECT_EQ(parsed.body->beaconInterval, 100);
    EXPECT_FALSE(parsed.tim.has_value());
    EXPECT_EQ(ManagementDecoder::parsePacket(text(packet(8))), (ManagementFrame{8, std::nullopt, std::nullopt}));
    EXPECT_EQ(ManagementDecoder::parsePacket(text(hexNumber)).number, 16);
}

TEST(ManagementDecoderParse, RefusesPacketsWithoutTheirFrameNumber) {
    auto wrongNumber = packet(1);
    wrongNumber["_source"]["layers"]["frame"]["frame.number"] = "first";
    auto noFrame = packet(1);
    noFrame["_source"]["layers"].erase("frame");
    const std::string longSSID(300, 'a');
    auto longPacket = packet(std::nullopt);
    longPacket["_source"]["layers"]["wlan.mgt"] = {{"wlan.ssid", longSSID}};
    std::string cutCharacter = R"({"_source": {"layers": {"frame": {}, "x": ")";
    // Padding brings the text to 119 bytes, so the two-byte character occupies bytes 120 and 121
    // and a cut after 120 splits it. The text is complete JSON and is refused for its missing
    // number.
    cutCharacter += std::string(119 - cutCharacter.size(), 'b') + "\xc3\xa9\xc3\xa9\"}}}";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"an array", "[1, 2]"},
        {"no _source", json{{"_index", "x"}}.dump()},
        {"_source not an object", json{{"_source", "layers"}}.dump()},
        {"layers not an object", json{{"_source", {{"layers", {1, 2}}}}}.dump()},
        {"no frame.number", packet(std::nullopt, 100).dump()},
        {"frame.number not an integer", wrongNumber.dump()},
        {"no frame layer", noFrame.dump()},
        {"a long packet", longPacket.dump()},
        {"a UTF-8 character cut at 120 bytes", cutCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // These texts are well-formed JSON of the wrong shape, so they must give a
            // DecodeError. An exception of another type leaves the try block and fails the test.
            ManagementDecoder::parsePacket(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.kind(), DecodeError::Kind::unreadableLine);
            // substr stops at the end of a shorter text, so "[1, 2]" is quoted whole. The repair
            // matters for the split character, whose lone first byte is not valid UTF-8.
            EXPECT_EQ(error.text(), repairedUTF8(std::string_view(c.text).substr(0, 120)));
        }
    }
    // Text that is no JSON fails with the parser's own error.
    EXPECT_THROW(ManagementDecoder::parsePacket("{\"_source\": "), json::parse_error);
}

TEST(ManagementDecoderParse, EveryCutOfAPacketIsRefused) {
    // The outer brace closes last, so no shorter prefix is complete JSON. The cuts run from the
    // empty text to the one that lacks just that brace.
    const auto text = packetText(packet(3, 100)).substr(2);
    ASSERT_EQ(ManagementDecoder::parsePacket(text).number, 3);
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_ANY_THROW(ManagementDecoder::parsePacket(std::string_view(text).substr(0, length))) << length;
}

namespace {

using Selection = ManagementSelection;

// The slot shared by a decode and its repeats: the decode stores the body tshark gave, and the
// repeats take it from there.
std::shared_ptr<Selection::BodyDecode> bodyDecode() { return std::make_shared<Selection::BodyDecode>(); }

ManagementFrame tsharkFrame(std::int64_t number, std::int64_t interval) {
    ManagementBody body;
    body.beaconInterval = interval;
    return {number, body, std::nullopt};
}

TrafficIndication timWith(std::uint8_t bits) { return TrafficIndication{0, {bits}}; }

// Fills and closes both inputs first, then merges on the calling thread, so the outcome does not
// depend on timing. Collecting afterwards works because mergeChoices ends the output itself, with
// tsharkError when one is given.
Collected merge(std::vector<Selection::Choice> choices, std::vector<ManagementFrame> frames,
                std::exception_ptr tsharkError = nullptr) {
    Channel<Selection::Choice> choiceStream;
    for (auto& choice : choices) choiceStream.send(std::move(choice));
    choiceStream.finish();
    Channel<ManagementFrame> tsharkStream;
    for (auto& frame : frames) tsharkStream.send(std::move(frame));
    tsharkStream.finish(tsharkError);
    Channel<ManagementFrame> output;
    ManagementDecoder::mergeChoices(choiceStream, tsharkStream, output.sender(), {});
    return collect(output);
}

} // namespace

TEST(ManagementDecoderMerge, PutsTsharksAnswersUnderTheCaptureNumbers) {
    const auto first = bodyDecode();
    // Filled by choice 4 below, whose answer is tshark's frame 3, so the repeat numbered 7 has a
    // body to take.
    const auto never = bodyDecode();
    const auto result = merge(
        {
            Selection::Decode{1, 1, first, timWith(1)},
            Selection::Repeated{2, first, timWith(2)},
            Selection::Decode{3, 2, nullptr, std::nullopt}, // tshark did not print it
            Selection::Decode{4, 3, never, std::nullopt},
            Selection::WithoutBody{5},
            Selection::Decode{6, 4, nullptr, std::nullopt}, // tshark printed nothing more
            Selection::Repeated{7, never, timWith(7)},
        },
        {tsharkFrame(1, 10), tsharkFrame(3, 30)});
    ASSERT_FALSE(result.error);
    // Choice 3 waits for tshark's frame 2 but meets frame 3, so it is dropped and frame 3 is kept
    // for choice 4. Choice 6 waits for frame 4 and meets the end of the stream, so it is dropped
    // too.
    EXPECT_EQ(numbers(result), (std::vector<std::int64_t>{1, 2, 4, 5, 7}));
    EXPECT_EQ(result.frames[0], (ManagementFrame{1, tsharkFrame(1, 10).body, timWith(1)}));
    EXPECT_EQ(result.frames[1], (ManagementFrame{2, tsharkFrame(1, 10).body, timWith(2)}));
    EXPECT_EQ(result.frames[2], (ManagementFrame{4, tsharkFrame(3, 30).body, std::nullopt}));
    EXPECT_EQ(result.frames[3], (ManagementFrame{5, std::nullopt, std::nullopt}));
    EXPECT_EQ(result.frames[4], (ManagementFrame{7, tsharkFrame(3, 30).body, timWith(7)}));
    EXPECT_EQ(first->value(), tsharkFrame(1, 10).body);
}

TEST(ManagementDecoderMerge, ARepeatOfADecodeThatNeverCameBackHasNoBody) {
    const auto lost = bodyDecode();
    // The decode waits for tshark's 1 and meets 2, so it yields nothing and its slot stays without
    // a body. The repeat is still given out, with its own TIM.
    const auto result = merge({Selection::Decode{1, 1, lost, timWith(1)}, Selection::Repeated{2, lost, timWith(2)}},
                              {tsharkFrame(2, 20)});
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.frames, (std::vector<ManagementFrame>{{2, std::nullopt, timWith(2)}}));
}

TEST(ManagementDecoderMerge, PassThroughGivesTsharksFramesAsTheyAre) {
    // The gap between 2 and 5 must survive, since tshark's numbers are the capture's own here.
    const auto result = merge({Selection::Everything{}}, {tsharkFrame(1, 10), tsharkFrame(2, 20), tsharkFrame(5, 50)});
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.frames, (std::vector<ManagementFrame>{tsharkFrame(1, 10), tsharkFrame(2, 20), tsharkFrame(5, 50)}));
}

TEST(ManagementDecoderMerge, TsharksFailureEndsTheOutputAfterTheFramesBeforeIt) {
    const auto failure = std::make_exception_ptr(DecodeError::tsharkFailed(2, "broken"));
    // Met while a decode waits for its frame, and while the rest of tshark's frames are drained.
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "waiting" : "draining");
        // Each choice names the capture number first and tshark's number second. With the third
        // choice, tshark's frame 2 comes out as number 3.
        std::vector<Selection::Choice> choices{Selection::Decode{1, 1, nullptr, std::nullopt}, Selection::WithoutBody{2}};
        if (waiting) choices.push_back(Selection::Decode{3, 2, nullptr, std::nullopt});
        const auto result = merge(choices, {tsharkFrame(1, 10), tsharkFrame(2, 20), tsharkFrame(3, 30)}, failure);
        // tshark's frame 3 answers no choice, so it is read and dropped in both runs. The failure
        // lies behind it in the channel and has to be found by reading on.
        EXPECT_EQ(numbers(result), waiting ? (std::vector<std::int64_t>{1, 2, 3}) : (std::vector<std::int64_t>{1, 2}));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(decodeError(result.error).status(), 2);
    }
}
