#include "live/runner/SensorWatches.hpp"

#include "TestLink.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "host/Reaper.hpp"
#include "live/runner/BoundedLink.hpp"
#include "live/runner/CaptureReaders.hpp"
#include "live/runner/DecodeGate.hpp"
#include "FakeRecordingFile.hpp"
#include "RecorderStreams.hpp"
#include "capturefiles/PcapFile.hpp"
#include "recording/CaptureRecorder.hpp"
#include "sensor/SSHSensorLink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace veltrane {
namespace {

using Message = LiveSession::Message;
using LostHold = LiveSession::Runner::LostHold;
using testing::Gate;
using testing::TestLink;

std::vector<Message> drain(Channel<Message>& channel) {
    channel.finish();
    std::vector<Message> all;
    while (auto message = channel.receive()) all.push_back(std::move(*message));
    return all;
}

std::vector<std::size_t> cases(const std::vector<Message>& messages) {
    std::vector<std::size_t> found;
    for (const auto& message : messages) found.push_back(message.value.index());
    return found;
}

template <class Case>
constexpr std::size_t index() {
    return Message::Value(Case{}).index();
}

std::uint64_t logMark() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

const auto answering = [](const SensorCommand&, std::stop_token) { return std::string("1760000000.25\n"); };
const auto failing = [](const SensorCommand& command, std::stop_token) -> std::string {
    throw SensorError::commandFailed(shellLine(command), 255, "ssh: connect to host sensor port 22: Connection refused");
};

TEST(WatchClaimTest, TheFirstLineAnswersTheStartAndLaterLinesArePosted) {
    Channel<std::string> claim;
    for (const auto* line : {"held session=s", "power undervoltage=0 throttled=0x0", "held session=s since=1",
                             "noise", "power undervoltage=1 throttled=0x50005"})
        claim.send(line);
    claim.finish();
    Channel<std::string> first(1);
    Channel<Message> messages;
    watchClaim(claim, first.sender(), messages.sender()).join();

    // The first line goes to the start alone, even when it reads as "held".
    EXPECT_EQ(first.receive(), "held session=s");
    EXPECT_EQ(first.receive(), std::nullopt);
    const auto posted = drain(messages);
    EXPECT_EQ(cases(posted), (std::vector<std::size_t>{index<Message::Power>(), index<Message::Held>(),
                                                        index<Message::Power>(), index<Message::ClaimLost>()}));
    EXPECT_TRUE(std::get<Message::Power>(posted[2].value).power.undervoltage);
}

// A sensor flooding held and power lines while the runner reads nothing: what is posted stops at
// the bound, and the claim's end is still posted after it.
TEST(WatchClaimTest, AFloodOfClaimNewsPostsNoMoreThanTheBound) {
    Channel<std::string> claim;
    claim.send("claim ok session=s");
    for (std::size_t i = 0; i < 4 * claimNewsUnread; ++i)
        claim.send(i % 2 ? "held session=s" : "power undervoltage=0 throttled=0x0");
    claim.finish();
    Channel<std::string> first(1);
    Channel<Message> messages;
    watchClaim(claim, first.sender(), messages.sender()).join();
    const auto posted = cases(drain(messages));
    ASSERT_EQ(posted.size(), claimNewsUnread + 1);
    EXPECT_EQ(posted.back(), index<Message::ClaimLost>());
}

TEST(WatchClaimTest, HowTheLinesEndDecidesWhatFollows) {
    const SensorError refused = SensorError::commandFailed("veltrane-radio claim s mac", 3, "held by t");
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool fails;
        bool stopped;
        bool claimLost;
    };
    const Case table[] = {
        {"ends before a line", {}, false, false, false},
        {"fails before a line", {}, true, false, false},
        {"fails after the answer", {"claim ok session=s"}, true, false, true},
        {"stopped after the answer", {"claim ok session=s"}, false, true, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        Channel<std::string> claim;
        for (const auto& line : c.lines) claim.send(line);
        Channel<std::string> first(1);
        Channel<Message> messages;
        auto watch = watchClaim(claim, first.sender(), messages.sender());
        if (!c.lines.empty()) {
            EXPECT_EQ(first.receive(), c.lines.front());
        }
        if (c.stopped) {
            watch.request_stop();
        } else if (c.fails) {
            claim.finish(std::make_exception_ptr(refused));
        } else {
            claim.finish();
        }
        watch.join();
        if (c.fails && c.lines.empty()) {
            EXPECT_THROW(first.receive(), SensorError);
        } else {
            EXPECT_EQ(first.receive(), std::nullopt);
        }
        EXPECT_EQ(cases(drain(messages)),
                  c.claimLost ? std::vector<std::size_t>{index<Message::ClaimLost>()} : std::vector<std::size_t>{});
        // A stopped watch ends the claim's stream itself.
        if (c.stopped) {
            EXPECT_TRUE(claim.isTerminated());
        }
    }
}

TEST(ReadSurveyTest, PostsEachScanThenTheEndWithItsReason) {
    for (const bool fails : {false, true}) {
        Channel<std::string> lines;
        lines.send("survey freq=5180 scan=1 ts=1760000000.5 noise=-92 active=100 busy=20");
        lines.send("survey freq=x");
        lines.send("survey freq=5200 scan=1 ts=1760000000.75");
        if (fails) {
            lines.finish(std::make_exception_ptr(SensorError::commandFailed("s", 2, "gone")));
        } else {
            lines.finish();
        }
        Channel<Message> messages;
        readSurvey(lines, messages.sender(), {5180, 5200}, 7).join();
        const auto posted = drain(messages);
        ASSERT_EQ(cases(posted), (std::vector<std::size_t>{index<Message::Survey>(), index<Message::Survey>(),
                                                            index<Message::SurveyEnded>()}));
        EXPECT_EQ(std::get<Message::Survey>(posted[1].value).scan.frequency, 5200);
        EXPECT_EQ(std::get<Message::Survey>(posted[1].value).survey, 7);
        const auto& end = std::get<Message::SurveyEnded>(posted[2].value);
        EXPECT_EQ(end.channels, (std::vector<int>{5180, 5200}));
        EXPECT_EQ(end.error, fails ? std::optional<std::string>("'s' failed with exit status 2: gone") : std::nullopt);
    }
    // Stopped, it posts nothing more.
    Channel<std::string> open;
    Channel<Message> messages;
    auto reader = readSurvey(open, messages.sender(), {2412}, 1);
    reader.request_stop();
    reader.join();
    EXPECT_TRUE(drain(messages).empty());
}

// A decoder that finds no frame: its stream ends as the capture's bytes end, with their failure.
class NoFrames final : public TsharkDecoder {
public:
    NoFrames() : TsharkDecoder("/nonexistent/tshark", false) {}
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        Channel<Frame> frames;
        pipeline::startTiedTask(frames, [pcap, out = frames.sender()](std::stop_token stop) {
            try {
                while (pcap.receive(stop)) {
                }
                out.finish();
            } catch (...) {
                out.finish(std::current_exception());
            }
        });
        return frames;
    }
};

// One reader of the sensor's lines: its stream, fed as the ssh link feeds it, and the messages
// that say a line was taken and that the reader ended.
struct LineReader {
    const char* name;
    std::size_t lineMessage;
    std::size_t endMessage;
    // The end message's failure text.
    std::function<std::optional<std::string>(const Message&)> endError;
    // Starts the reader on a fresh stream posting into `post`; gives the reader, a send of one
    // well-formed line and the stream's end (with the link's failure, or none).
    struct Started {
        std::jthread reader;
        std::function<bool()> sendLine;
        std::function<std::size_t()> unread;
        std::function<void(std::exception_ptr)> end;
    };
    std::function<Started(Channel<Message>::Sender post)> start;
};

std::vector<LineReader> lineReaders() {
    LineReader survey{"survey", index<Message::Survey>(), index<Message::SurveyEnded>(),
                      [](const Message& m) { return std::get<Message::SurveyEnded>(m.value).error; },
                      [](Channel<Message>::Sender post) {
                          Channel<std::string> lines;
                          return LineReader::Started{
                              readSurvey(lines, std::move(post), {5180}, 1),
                              [lines] { return lines.send("survey freq=5180 scan=1 ts=1760000000.5 noise=-92"); },
                              [lines] { return lines.backlog().items; },
                              [lines](std::exception_ptr error) { lines.finish(std::move(error)); }};
                      }};
    LineReader sweep{"sweep", index<Message::Hop>(), index<Message::SweepEnded>(),
                     [](const Message& m) { return std::get<Message::SweepEnded>(m.value).error; },
                     [](Channel<Message>::Sender post) {
                         Channel<std::string> lines;
                         return LineReader::Started{
                             readSweep(lines, std::move(post), Radio::capA, 1),
                             [lines] { return lines.send("hop role=capA freq=5180 width=20 ok=1 ts=1700000000.000"); },
                             [lines] { return lines.backlog().items; },
                             [lines](std::exception_ptr error) { lines.finish(std::move(error)); }};
                     }};
    // The capture's status lines; past their bound the link fails the capture's bytes and ends
    // the status lines, as the ssh link does.
    LineReader status{"capture status", index<Message::Status>(), index<Message::Ended>(),
                      [](const Message& m) { return std::get<Message::Ended>(m.value).error; },
                      [](Channel<Message>::Sender post) {
                          CaptureStream stream;
                          const auto pcap = stream.pcap;
                          const auto statuses = stream.status;
                          auto reader = readCapture(std::move(stream), std::move(post), Radio::capA, 1,
                                                    std::make_shared<NoFrames>(), std::make_shared<UnreadableLines>(),
                                                    std::make_shared<LeftOutFrames>());
                          return LineReader::Started{
                              std::move(reader),
                              [statuses] { return statuses.send(CaptureStatus::parse("stats ts=1700000000.000 recv=10")); },
                              [statuses] { return statuses.backlog().items; },
                              [pcap, statuses](std::exception_ptr error) {
                                  pcap.finish(std::move(error));
                                  statuses.finish();
                              }};
                      }};
    return {survey, sweep, status};
}

// Takes messages as the runner's loop would, until `lines` line messages and the end message have
// come: gives them all, or what came when 10 s of real time passed first (failing the test).
std::vector<Message> takeUntil(Channel<Message>& messages, const LineReader& reader, std::size_t lines) {
    std::stop_source guard;
    std::jthread timer([guard](std::stop_token done) mutable {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        if (!never.wait_for(lock, done, std::chrono::seconds(10), [] { return false; }) && !done.stop_requested())
            guard.request_stop();
    });
    std::vector<Message> taken;
    std::size_t lineMessages = 0;
    bool ended = false;
    while (lineMessages < lines || !ended) {
        auto message = messages.receive(guard.get_token());
        if (!message) {
            ADD_FAILURE() << reader.name << ": " << lineMessages << " of " << lines << " lines"
                          << (ended ? "" : " and no end") << " within 10 s";
            break;
        }
        const auto kind = message->value.index();
        if (kind == reader.lineMessage) ++lineMessages;
        if (kind == reader.endMessage) ended = true;
        taken.push_back(std::move(*message));
    }
    return taken;
}

// A sensor flooding well-formed lines while the runner takes no message: the reader takes no
// more lines once the runner is behind by the bound, so the lines wait on the link, whose own
// bound ends the flood with its words; once the runner reads again, every line the link took
// arrives, then the end with those words.
TEST(LineReadersTest, AFloodWhileTheRunnerIsHeldEndsAtTheLinksBoundWithItsWords) {
    const std::string words = OutputLimitError(OutputLimitError::Kind::unreadLines, SSHSensorLink::unreadLines).what();
    for (const auto& reader : lineReaders()) {
        SCOPED_TRACE(reader.name);
        Channel<Message> messages;
        auto started = reader.start(messages.sender());
        // Sent as the ssh link sends: while the stream holds less than its bound unread. Until the
        // runner is behind by the reader's bound, a line goes only once the reader took the last,
        // so that a slow reader cannot make the link's bound come first. A reader that never holds
        // back lets the flood go on to `most`, all of it queued for the runner.
        const std::size_t most = 4 * (SSHSensorLink::unreadLines + readerUnread);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t sent = 0;
        bool bounded = false;
        while (sent < most) {
            while (started.unread() > 0 && messages.backlog().items < readerUnread) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reader took no line within 10 s";
                std::this_thread::yield();
            }
            if (started.unread() >= SSHSensorLink::unreadLines) {
                bounded = true;
                break;
            }
            ASSERT_TRUE(started.sendLine());
            ++sent;
        }
        const auto held = messages.backlog().items;
        EXPECT_TRUE(bounded) << sent << " lines sent, " << held << " messages queued for the runner";
        EXPECT_EQ(held, readerUnread);
        EXPECT_EQ(sent, SSHSensorLink::unreadLines + readerUnread);
        started.end(std::make_exception_ptr(SensorError::tooMuchOutput("veltrane-lines", words)));

        const auto taken = takeUntil(messages, reader, sent);
        const auto end = std::find_if(taken.begin(), taken.end(),
                                      [&](const Message& m) { return m.value.index() == reader.endMessage; });
        ASSERT_NE(end, taken.end());
        const auto error = reader.endError(*end);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("more than 100000 lines faster than they were read"), std::string::npos) << *error;
        started.reader.join();
        EXPECT_TRUE(messages.takeQueued().empty());
    }
}

// An ordinary run of many lines, read by a runner that keeps up: every line is posted, then the
// end without a failure, however often the reader held back meanwhile.
TEST(LineReadersTest, ARunnerThatKeepsUpGetsEveryLine) {
    for (const auto& reader : lineReaders()) {
        SCOPED_TRACE(reader.name);
        Channel<Message> messages;
        auto started = reader.start(messages.sender());
        const std::size_t lines = 3 * readerUnread + 7;
        for (std::size_t i = 0; i < lines; ++i) ASSERT_TRUE(started.sendLine());
        started.end(nullptr);
        const auto taken = takeUntil(messages, reader, lines);
        const auto count = std::count_if(taken.begin(), taken.end(),
                                         [&](const Message& m) { return m.value.index() == reader.lineMessage; });
        EXPECT_EQ(static_cast<std::size_t>(count), lines);
        ASSERT_FALSE(taken.empty());
        const auto end = std::find_if(taken.begin(), taken.end(),
                                      [&](const Message& m) { return m.value.index() == reader.endMessage; });
        ASSERT_NE(end, taken.end());
        EXPECT_EQ(reader.endError(*end), std::nullopt);
        started.reader.join();
    }
}

// A decoder of one frame for each whole record of the capture's bytes, numbered as tshark numbers
// them. A held one reads nothing until `hold` opens. It keeps the index each record opens with.
class FramePerRecord final : public TsharkDecoder {
public:
    struct State {
        std::atomic<std::size_t> taken{0}; // records
        bool held = false;
        Gate hold;
        std::vector<int> indexes;
        std::optional<std::string> refused; // the first record header it could not read
        std::mutex mutex;
        std::optional<Channel<std::string>::Sender> input; // its input, looked at without reading it
    };

    explicit FramePerRecord(bool held = false) : TsharkDecoder("/nonexistent/tshark", false) { state->held = held; }
    Channel<Frame> decodeFrames(Channel<std::string> pcap, std::shared_ptr<UnreadableLines>) const override {
        {
            std::lock_guard lock(state->mutex);
            state->input = pcap.sender();
        }
        Channel<Frame> frames;
        pipeline::startTiedTask(frames, [pcap, out = frames.sender(), state = state](std::stop_token stop) {
            try {
                if (state->held && !state->hold.wait(stop)) return;
                PcapStreamCutter cutter;
                std::int64_t number = 0;
                while (auto chunk = pcap.receive(stop)) {
                    const auto parts = cutter.take(*chunk);
                    if (parts.refused && !state->refused) state->refused = parts.refused;
                    for (const auto whole : parts.records)
                        for (std::size_t at = 0; at < whole.size();) {
                            int index = -1;
                            std::memcpy(&index, whole.data() + at + PcapFile::recordHeaderSize, sizeof index);
                            state->indexes.push_back(index);
                            at += PcapFile::recordHeaderSize
                                  + PcapFile::recordHeader(whole.substr(at), PcapFile::ByteOrder::little).stored;
                        }
                    std::vector<Frame> batch(static_cast<std::size_t>(parts.count));
                    for (auto& frame : batch) frame.number = ++number;
                    state->taken += batch.size();
                    out.sendAll(std::move(batch));
                }
                out.finish();
            } catch (...) {
                out.finish(std::current_exception());
            }
        });
        return frames;
    }

    // What its input holds unread; none before it was given one.
    std::optional<std::size_t> unread() const {
        std::lock_guard lock(state->mutex);
        if (!state->input) return std::nullopt;
        return state->input->backlog().weight;
    }

    std::shared_ptr<State> state = std::make_shared<State>();
};

// A capture's pcap bytes: the file header, then `records` records of `size` bytes, each opening
// with its index.
std::string indexedCapture(int records, std::size_t size) {
    // Written here rather than by the kit's writer, which would hold two copies of a large capture.
    auto capture = testkit::PcapWriter({testkit::LinkType::radiotap, testkit::ByteOrder::little, true, 262'144}).header();
    capture.reserve(capture.size() + static_cast<std::size_t>(records) * (PcapFile::recordHeaderSize + size));
    const auto word = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) capture.push_back(static_cast<char>(value >> shift & 0xFF));
    };
    std::string frame(size, '\x5a');
    for (int i = 0; i < records; ++i) {
        word(static_cast<std::uint32_t>(1'760'000'000 + i));
        word(0);
        word(static_cast<std::uint32_t>(size));
        word(static_cast<std::uint32_t>(size));
        std::memcpy(frame.data(), &i, sizeof i);
        capture += frame;
    }
    return capture;
}

// The indexes of the records of `pcap`, which must be whole.
std::vector<int> recordIndexes(const std::string& pcap) {
    const auto contents = PcapFile::parse(pcap, "given");
    EXPECT_FALSE(contents.cut);
    std::vector<int> indexes;
    for (const auto& record : contents.records) {
        int index = -1;
        if (record.data.size() >= sizeof index) std::memcpy(&index, record.data.data(), sizeof index);
        indexes.push_back(index);
    }
    return indexes;
}

// A flood of frames while the runner takes no message: the reader queues frames only until the
// runner is liveFramesBehind messages behind and counts the rest as left out, while it goes on
// taking every byte of the capture (which the recording takes before the decoder does), so
// nothing upstream waits. Once the runner reads again it gets the frames queued, in order, then
// the end.
TEST(ReadCaptureTest, AFloodOfFramesWhileTheRunnerIsHeldIsLeftOutPastTheBoundAndCounted) {
    const std::size_t flood = liveFramesBehind + 7'003;
    Channel<Message> messages;
    CaptureStream stream;
    {
        const auto capture = indexedCapture(static_cast<int>(flood), 8);
        stream.pcap.send(capture.substr(0, PcapFile::headerSize));
        for (std::size_t at = PcapFile::headerSize; at < capture.size(); at += PcapFile::recordHeaderSize + 8)
            stream.pcap.send(capture.substr(at, PcapFile::recordHeaderSize + 8));
    }
    stream.pcap.finish();
    stream.status.finish();
    const auto decoder = std::make_shared<FramePerRecord>();
    const auto leftOut = std::make_shared<LeftOutFrames>();
    auto reader = readCapture(std::move(stream), messages.sender(), Radio::capA, 1, decoder,
                              std::make_shared<UnreadableLines>(), leftOut);
    // Every record decoded and the end posted behind the frames queued: the runner is still held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (messages.backlog().items < liveFramesBehind + 1 || decoder->state->taken < flood) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << decoder->state->taken << " records taken, " << messages.backlog().items << " messages queued within 10 s";
        std::this_thread::yield();
    }
    EXPECT_EQ(messages.backlog().items, liveFramesBehind + 1);
    EXPECT_EQ(decoder->state->taken, flood);
    EXPECT_EQ(leftOut->count.load(), static_cast<std::int64_t>(flood - liveFramesBehind));

    const auto taken = messages.takeQueued();
    reader.join();
    ASSERT_EQ(taken.size(), liveFramesBehind + 1);
    for (std::size_t k = 0; k < liveFramesBehind; ++k) {
        const auto* frame = std::get_if<Message::Frame>(&taken[k].value);
        ASSERT_NE(frame, nullptr) << k;
        ASSERT_EQ(frame->decoded, static_cast<std::int64_t>(k + 1));
    }
    const auto* end = std::get_if<Message::Ended>(&taken.back().value);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->error, std::nullopt);
}

// A recorded capture whose decoder reads nothing while the capture goes on: the recording takes
// every byte and the recorder never waits, while the decoder's input holds no more than the bound
// and the records past it are counted as left out. What the decoder was given reads back as whole
// records in order, and once it has caught up the records after go on again, each frame numbered
// as its record in the capture and in the recording.
TEST(ReadCaptureTest, ARecordedCaptureWhoseDecoderIsHeldRecordsEveryByteAndGivesTheDecoderOnlyTheBound) {
    constexpr int held = 1'200;
    constexpr int after = 10;
    constexpr std::size_t size = 60'000;
    const std::size_t record = PcapFile::recordHeaderSize + size;
    const auto capture = indexedCapture(held + after, size);
    const std::size_t heldEnd = PcapFile::headerSize + held * record;
    ASSERT_GT(heldEnd, liveDecodeUnread);

    const auto pcapFile = std::make_shared<testing::FakeFileState>();
    pcapFile->bytes.reserve(capture.size());
    CaptureRecorder::Files files;
    files.pcap = std::make_unique<testing::FakeRecordingFile>(pcapFile);
    files.pcapName = "capA.pcap";
    files.status = std::make_unique<testing::FakeRecordingFile>(std::make_shared<testing::FakeFileState>());
    files.statusName = "capA.status";
    const auto recorder = CaptureRecorder::make(std::move(files), RecordingSync::none);

    CaptureStream sensor;
    sensor.status.finish();
    const auto decoder = std::make_shared<FramePerRecord>(true);
    const auto leftOut = std::make_shared<LeftOutFrames>();
    Channel<Message> messages;
    auto reader = readCapture(recorder->record(sensor, 1), messages.sender(), Radio::capA, 1, decoder,
                              std::make_shared<UnreadableLines>(), leftOut);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto within = [&] { return std::chrono::steady_clock::now() < deadline; };
    // The sensor's bytes in pieces that cut records, sent as the recorder takes them.
    const auto send = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += 65'536) {
            ASSERT_TRUE(sensor.pcap.sender().awaitBelow(8));
            sensor.pcap.send(capture.substr(at, std::min<std::size_t>(65'536, to - at)));
        }
    };
    send(0, heldEnd);
    // Until every record has been kept for the decoder or left out.
    std::optional<std::size_t> unread;
    while (!(unread = decoder->unread())
           || *unread != PcapFile::headerSize + static_cast<std::size_t>(held - leftOut->count.load()) * record) {
        ASSERT_TRUE(within()) << "the records were not all handed on or left out within 30 s";
        std::this_thread::yield();
    }
    EXPECT_EQ(recorder->written(), held);
    const auto kept = static_cast<int>((liveDecodeUnread - PcapFile::headerSize) / record);
    EXPECT_LE(*unread, liveDecodeUnread);
    EXPECT_EQ(leftOut->count.load(), held - kept);

    decoder->state->hold.open();
    while (decoder->state->taken < static_cast<std::size_t>(held - leftOut->count.load())) {
        ASSERT_TRUE(within()) << decoder->state->taken << " records decoded within 30 s";
        std::this_thread::yield();
    }
    send(heldEnd, capture.size());
    sensor.pcap.finish();
    std::vector<Message> taken;
    while (taken.empty() || !std::holds_alternative<Message::Ended>(taken.back().value)) {
        ASSERT_TRUE(within()) << taken.size() << " messages within 30 s";
        for (auto& message : messages.takeQueued()) taken.push_back(std::move(message));
        std::this_thread::yield();
    }
    reader.join();
    {
        std::lock_guard lock(pcapFile->mutex);
        EXPECT_TRUE(testing::sameBytes(pcapFile->bytes, capture));
    }
    EXPECT_EQ(recorder->written(), held + after);
    EXPECT_EQ(leftOut->count.load(), held - kept);
    EXPECT_EQ(std::get<Message::Ended>(taken.back().value).error, std::nullopt);

    std::vector<int> given(static_cast<std::size_t>(kept));
    std::iota(given.begin(), given.end(), 0);
    for (int i = held; i < held + after; ++i) given.push_back(i);
    EXPECT_EQ(decoder->state->indexes, given);
    EXPECT_EQ(decoder->state->refused, std::nullopt);
    ASSERT_EQ(taken.size(), given.size() + 1);
    for (std::size_t k = 0; k < given.size(); ++k) {
        const auto* frame = std::get_if<Message::Frame>(&taken[k].value);
        ASSERT_NE(frame, nullptr) << k;
        EXPECT_EQ(frame->decoded, given[k] + 1) << k;
        EXPECT_EQ(frame->frame.number, given[k] + 1) << k;
    }
}

// While the decoder is behind, records past the bound are left out; once it has read, records go
// on again. However the input's chunks cut the records, the decoder is given whole records in order,
// each numbered as the input's record it is, and the input's failure after them.
TEST(DecodeGateTest, RecordsPastTheBoundAreLeftOutUntilTheDecoderReadsAndTheRestKeepTheirNumbers) {
    constexpr int records = 50;
    constexpr std::size_t size = 100;
    const std::size_t record = PcapFile::recordHeaderSize + size;
    const std::size_t bound = PcapFile::headerSize + 10 * record;
    const auto capture = indexedCapture(records, size);
    const std::size_t half = PcapFile::headerSize + 25 * record;
    for (const std::size_t chunk : {record, std::size_t{1}, std::size_t{7}, std::size_t{1'000}, capture.size()}) {
        SCOPED_TRACE(chunk);
        Channel<std::string> input;
        const auto leftOut = std::make_shared<LeftOutFrames>();
        auto gated = gateLiveDecode(input, leftOut, bound);
        const auto send = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; at += chunk) input.send(capture.substr(at, std::min(chunk, to - at)));
        };
        // Until the gate has weighed the first `count` records and handed on those it kept (they
        // are numbered first), `taken` of them having been read.
        const auto settle = [&](std::int64_t count, std::size_t header, std::int64_t taken) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (gated.numbers->count() + leftOut->count.load() < count
                   || gated.pcap.backlog().weight
                          < header + static_cast<std::size_t>(gated.numbers->count() - taken) * record) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::yield();
            }
        };
        send(0, half);
        settle(25, PcapFile::headerSize, 0);
        EXPECT_LE(gated.pcap.backlog().weight, bound);
        std::string given;
        for (const auto& piece : gated.pcap.takeQueued()) given += piece;
        const auto read = gated.numbers->count();

        send(half, capture.size());
        input.finish(std::make_exception_ptr(std::runtime_error("the link went down")));
        settle(records, 0, read);
        EXPECT_LE(gated.pcap.backlog().weight, bound);
        std::optional<std::string> failure;
        try {
            while (auto piece = gated.pcap.receive()) given += *piece;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, "the link went down");

        std::vector<int> expected(10);
        std::iota(expected.begin(), expected.end(), 0);
        for (int i = 25; i < 35; ++i) expected.push_back(i);
        EXPECT_EQ(recordIndexes(given), expected);
        EXPECT_EQ(leftOut->count.load(), records - 20);
        ASSERT_EQ(gated.numbers->count(), 20);
        for (int k = 1; k <= 20; ++k) EXPECT_EQ(gated.numbers->recordNumber(k), expected[static_cast<std::size_t>(k - 1)] + 1) << k;
    }
}

// A decoder that reads a little at a time while it stays behind gets no record now and then: once
// past the bound, records are left out until it has read half of it, so that the records it gets
// come in runs and the numbering keeps one entry a run, not one a record.
TEST(DecodeGateTest, PastTheBoundRecordsAreLeftOutUntilTheDecoderHasReadHalfOfIt) {
    constexpr std::size_t size = 100;
    const std::size_t record = PcapFile::recordHeaderSize + size;
    const std::size_t bound = PcapFile::headerSize + 10 * record;
    const auto capture = indexedCapture(40, size);
    Channel<std::string> input;
    const auto leftOut = std::make_shared<LeftOutFrames>();
    auto gated = gateLiveDecode(input, leftOut, bound);
    std::int64_t sent = 0;
    std::size_t unread = PcapFile::headerSize; // by the consumer below
    // One record at a time, each weighed and, when kept, handed on before the next is sent.
    const auto sendRecord = [&] {
        const auto kept = gated.numbers->count();
        input.send(capture.substr(PcapFile::headerSize + static_cast<std::size_t>(sent) * record, record));
        ++sent;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gated.numbers->count() + leftOut->count.load() < sent
               || gated.pcap.backlog().weight < unread + static_cast<std::size_t>(gated.numbers->count() - kept) * record) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::yield();
        }
        unread = gated.pcap.backlog().weight;
    };
    const auto read = [&](int pieces) {
        for (int k = 0; k < pieces; ++k) ASSERT_TRUE(gated.pcap.receive());
        unread = gated.pcap.backlog().weight;
    };
    input.send(capture.substr(0, PcapFile::headerSize));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gated.pcap.backlog().weight < PcapFile::headerSize) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    for (int k = 0; k < 12; ++k) sendRecord();
    EXPECT_EQ(gated.numbers->count(), 10);
    read(1 + 3); // the header and three records: 7 unread, more than half the bound
    for (int k = 0; k < 3; ++k) sendRecord();
    EXPECT_EQ(gated.numbers->count(), 10);
    read(2); // 5 unread
    for (int k = 0; k < 3; ++k) sendRecord();
    EXPECT_EQ(gated.numbers->count(), 13);
    EXPECT_EQ(leftOut->count.load(), 5);
    EXPECT_EQ(gated.numbers->runs(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {11, 16}}));
    input.finish();
}

// From a record header the pcap reader refuses, the stream cannot be cut into records: its bytes go
// on as they came (tshark says what it makes of them) until the first that would pass the bound.
TEST(DecodeGateTest, PastARefusedRecordHeaderTheBytesGoOnAsTheyCameUpToTheBound) {
    constexpr std::size_t size = 100;
    const std::size_t record = PcapFile::recordHeaderSize + size;
    auto capture = indexedCapture(5, size);
    const std::size_t refused = PcapFile::headerSize + 2 * record;
    std::memset(capture.data() + refused + 8, 0, 4); // its third record stores nothing
    for (const std::size_t chunk : {std::size_t{7}, capture.size()}) {
        for (const std::size_t bound : {capture.size(), refused + PcapFile::recordHeaderSize + 50}) {
            SCOPED_TRACE(::testing::Message() << chunk << " " << bound);
            Channel<std::string> input;
            const auto leftOut = std::make_shared<LeftOutFrames>();
            auto gated = gateLiveDecode(input, leftOut, bound);
            for (std::size_t at = 0; at < capture.size(); at += chunk) input.send(capture.substr(at, chunk));
            input.finish();
            // Read only once the gate has ended: a read while it still cuts would make room for
            // more than the bound this case holds it to.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!gated.pcap.isTerminated()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::yield();
            }
            std::string given;
            while (auto piece = gated.pcap.receive()) given += *piece;
            EXPECT_TRUE(capture.starts_with(given));
            EXPECT_LE(given.size(), bound);
            EXPECT_GE(given.size(), refused + PcapFile::recordHeaderSize);
            if (bound == capture.size()) {
                EXPECT_EQ(given.size(), capture.size());
            }
            EXPECT_EQ(leftOut->count.load(), 0);
            EXPECT_EQ(gated.numbers->count(), 2);
        }
    }
}

TEST(SensorAnswersTest, AnAnswerAFailureOrTheLimit) {
    const auto clock = std::make_shared<ManualClock>(100);
    EXPECT_TRUE(sensorAnswers(std::make_shared<TestLink>(answering), clock, sensorProbeLimit));
    // A failure is no answer at once: the session clock never moved.
    EXPECT_FALSE(sensorAnswers(std::make_shared<TestLink>(failing), clock, sensorProbeLimit));
    // The timers the first two races left behind end off the caller's thread; one still asleep
    // would be taken for the third race's timer.
    Reaper::shared().drain();

    const auto hanging = std::make_shared<TestLink>(TestLink::hang);
    std::jthread advance([&] {
        clock->waitForSleepers(1);
        clock->advance(sensorProbeLimit);
    });
    EXPECT_FALSE(sensorAnswers(hanging, clock, sensorProbeLimit));
    advance.join();
    // The hanging command is told to end.
    hanging->journal()->awaitEvents(2);
    EXPECT_EQ(hanging->journal()->stopped, 1);
}

TEST(PollSensorTest, PausesProbesAndPostsUntilStopped) {
    const auto clock = std::make_shared<ManualClock>(0);
    Gate hang;
    std::atomic<int> calls{0};
    const auto link = std::make_shared<TestLink>([&](const SensorCommand& command, std::stop_token stop) -> std::string {
        if (++calls == 1) return "1.0\n";
        return TestLink::hang(command, stop);
    });
    Channel<Message> messages;
    auto poll = pollSensor(clock, link, messages.sender());
    clock->waitForSleepers(1);
    EXPECT_EQ(clock->earliestDeadline(), sensorPollPause);
    clock->advance(sensorPollPause);
    const auto first = messages.receive();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::get<Message::SensorAnswered>(first->value).answered);
    // The first probe's timer may still sleep: it must not be taken for the poll's pause.
    Reaper::shared().drain();

    // The second probe hangs; stopped while it probes, the poll posts nothing more.
    clock->waitForSleepers(1);
    clock->advance(sensorPollPause);
    link->journal()->awaitEvents(3);
    poll.request_stop();
    poll.join();
    EXPECT_TRUE(drain(messages).empty());
}

TEST(CheckLostHoldTest, WhatTheHolderLinesSay) {
    const std::string mine = "20260101-090000-00aa";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool fails;
        LostHold expected;
    };
    SensorHolder other{"20260101-080000-0001", "lab", 1767250000, false};
    const Case table[] = {
        {"nothing", {}, false, LostHold::Free{}},
        {"nobody", {"claim held=0"}, false, LostHold::Free{}},
        {"another session",
         {"noise", "claim held=1 session=20260101-080000-0001 host=lab since=1767250000",
          "claim held=1 session=" + mine + " host=mac since=1 recorder=1"},
         false,
         LostHold::Taken{other}},
        {"this session's recorder", {"claim held=1 session=" + mine + " host=mac since=1 recorder=1"}, false,
         LostHold::Recording{}},
        {"this session without the recorder", {"claim held=1 session=" + mine + " host=mac since=1"}, false,
         LostHold::Free{}},
        {"a failure after the holder", {"claim held=1 session=20260101-080000-0001 host=lab since=1767250000"}, true,
         LostHold::Taken{other}},
    };
    const auto clock = std::make_shared<ManualClock>(0);
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const auto link = std::make_shared<TestLink>(answering);
        for (const auto& line : c.lines) link->lineStream.send(line);
        if (c.fails) {
            link->lineStream.finish(std::make_exception_ptr(SensorError::commandFailed("veltrane-radio holder", 1, "")));
        } else {
            link->lineStream.finish();
        }
        EXPECT_EQ(checkLostHold(link, clock, mine), c.expected);
    }

    // A holder that never ends is silent once the probe limit passed. The table's timers must be
    // gone first, or one of them would be taken for this check's.
    Reaper::shared().drain();
    const auto silent = std::make_shared<TestLink>(answering);
    std::jthread advance([&] {
        clock->waitForSleepers(1);
        clock->advance(sensorProbeLimit);
    });
    EXPECT_EQ(checkLostHold(silent, clock, mine), LostHold::Silent{});
    advance.join();
    // Its lines are no longer read.
    EXPECT_TRUE(silent->lineStream.isTerminated() || [&] {
        for (int i = 0; i < 2000 && !silent->lineStream.isTerminated(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return silent->lineStream.isTerminated();
    }());

    std::stop_source caller;
    caller.request_stop();
    EXPECT_EQ(checkLostHold(std::make_shared<TestLink>(answering), clock, mine, caller.get_token()), std::nullopt);
}

TEST(ArmFiltersTest, ArmingsReachTheSensorInTheOrderStarted) {
    Gate firstMayEnd;
    std::atomic<int> calls{0};
    const auto link = std::make_shared<TestLink>([&](const SensorCommand&, std::stop_token stop) {
        if (++calls == 1) firstMayEnd.wait(stop);
        return std::string();
    });
    const auto mark = logMark();
    auto first = armFilters({}, link, "s", std::map<Radio, std::string>{{Radio::capA, "wlan addr1 02:00:00:00:00:01"}});
    link->journal()->awaitEvents(1);
    auto second = armFilters(std::move(first), link, "s",
                             std::map<Radio, std::string>{{Radio::capB, "wlan addr2 02:00:00:00:00:02"}});
    firstMayEnd.open();
    second.join();
    const auto armA = shellLine(SensorCommand::RecordArm{"s", {{Radio::capA, "wlan addr1 02:00:00:00:00:01"}}});
    const auto armB = shellLine(SensorCommand::RecordArm{"s", {{Radio::capB, "wlan addr2 02:00:00:00:00:02"}}});
    EXPECT_EQ(link->journal()->copy(),
              (std::vector<std::string>{"start " + armA, "end " + armA, "start " + armB, "end " + armB}));
    EXPECT_TRUE(LogStore::shared().entriesSince(mark).empty());
}

TEST(ArmFiltersTest, AFailureIsLoggedAndNothingElse) {
    const auto link = std::make_shared<TestLink>(failing);
    const auto mark = logMark();
    armFilters({}, link, "s", std::nullopt).join();
    const auto entries = LogStore::shared().entriesSince(mark);
    std::vector<LogEntry> own;
    for (const auto& entry : entries)
        if (entry.category != "sensor") own.push_back(entry);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].category, "plan");
    EXPECT_EQ(own[0].level, LogLevel::error);
    EXPECT_EQ(own[0].message,
              "the sensor’s filters for a dropped connection: 'sudo veltrane-radio record arm 's'' failed with exit "
              "status 255: ssh: connect to host sensor port 22: Connection refused");
    EXPECT_EQ(link->journal()->copy().size(), 2u); // not retried
}

TEST(LimitFetchTest, CutsTheFetchOffAtTheLimitUnlessStoppedFirst) {
    const auto clock = std::make_shared<ManualClock>(0);
    std::stop_source fetch;
    auto limit = limitFetch(clock, fetch);
    clock->waitForSleepers(1);
    clock->advance(recorderFetchLimit - 1);
    EXPECT_FALSE(fetch.stop_requested());
    clock->advance(1);
    limit.join();
    EXPECT_TRUE(fetch.stop_requested());

    std::stop_source kept;
    auto stopped = limitFetch(clock, kept);
    clock->waitForSleepers(1);
    stopped.request_stop();
    stopped.join();
    EXPECT_FALSE(kept.stop_requested());
}

TEST(ReleaseWithinTest, TheEndGoesOnAtTheReleaseOrTheLimit) {
    const auto clock = std::make_shared<ManualClock>(0);
    const auto released = std::make_shared<TestLink>(answering);
    Channel<std::monostate> done;
    releaseWithin(released, clock, "s", done.sender());
    EXPECT_TRUE(done.receive());
    EXPECT_EQ(released->journal()->copy().front(), "start sudo veltrane-radio release 's'");

    // A release that hangs lets the end go on after the limit, and still ends by its own bound.
    auto control = std::make_shared<RunControl>();
    control->stop();
    const auto base = std::make_shared<TestLink>(TestLink::hang);
    const auto link = std::make_shared<BoundedLink>(base, [](const SensorCommand&) { return 0.3; }, control);
    const auto later = std::make_shared<ManualClock>(0);
    Channel<std::monostate> late;
    releaseWithin(link, later, "s", late.sender());
    later->waitForSleepers(1);
    later->advance(claimReleaseLimit - 0.5);
    EXPECT_EQ(later->earliestDeadline(), claimReleaseLimit);
    later->advance(0.5);
    EXPECT_TRUE(late.receive());
    base->journal()->awaitEvents(2);
    EXPECT_EQ(base->journal()->stopped, 1);
}

TEST(RunFetchTest, PostsTheFetchAndGivesTheSame) {
    const auto link = std::make_shared<TestLink>([](const SensorCommand&, std::stop_token) { return std::string(); });
    Channel<Message> messages;
    auto task = runFetch(link, "s", {}, {}, {}, std::make_shared<ManualClock>(0), 2, false, messages.sender());
    const auto fetch = task.fetch.get();
    task.thread.join();
    EXPECT_EQ(fetch.index, 2u);
    EXPECT_EQ(link->journal()->copy().front(), "start " + shellLine(SensorCommand::RecordList{"s"}));
    const auto posted = drain(messages);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(std::get<Message::Fetched>(posted[0].value).fetch, fetch);
}

} // namespace
} // namespace veltrane
