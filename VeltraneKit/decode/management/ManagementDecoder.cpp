#include "decode/management/ManagementDecoder.hpp"

#include "decode/TsharkLocation.hpp"
#include "decode/json/JSONNode.hpp"
#include "decode/json/JSONPacketSplitter.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "elements/readers/ManagementBodyReader.hpp"
#include "host/ProcessRunner.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace veltrane {

using Choice = ManagementSelection::Choice;

const std::vector<std::string>& ManagementDecoder::arguments() {
    static const std::vector<std::string> list{"-l", "-n", "-r", "-", "-Y", "wlan.fc.type == 0", "-T", "json",
                                               "--no-duplicate-keys", "-J", "frame wlan.mgt"};
    return list;
}

// The packet's first `count` bytes as text, for the messages about a packet that cannot be read.
static std::string packetStart(std::string_view packet, std::size_t count) {
    return repairedUTF8(packet.substr(0, count));
}

ManagementFrame ManagementDecoder::parsePacket(std::string_view packet) {
    auto top = nlohmann::json::parse(packet);
    const auto unreadable = [&] { return DecodeError::unreadableLine(packetStart(packet, 120)); };
    if (!top.is_object()) throw unreadable();
    const auto source = top.find("_source");
    if (source == top.end() || !source->is_object()) throw unreadable();
    const auto layers = source->find("layers");
    if (layers == source->end() || !layers->is_object()) throw unreadable();

    nlohmann::json frameLayer;
    if (const auto frame = layers->find("frame"); frame != layers->end()) frameLayer = std::move(*frame);
    const auto numbers = JSONNode(std::move(frameLayer)).strings("frame.number");
    const auto number = numbers.empty() ? std::nullopt : JSONNode::parseInteger(numbers.front());
    if (!number) throw unreadable();

    ManagementFrame result{.number = *number, .body = std::nullopt, .tim = std::nullopt};
    if (const auto mgt = layers->find("wlan.mgt"); mgt != layers->end())
        result.body = parseManagementBody(JSONNode(std::move(*mgt)));
    return result;
}

void ManagementDecoder::handlePacket(std::string_view packet, const Channel<ManagementFrame>::Sender& frames,
                                     const std::shared_ptr<UnreadableLines>& unreadable, FailureBox& failure) {
    try {
        frames.send(parsePacket(packet));
        return;
    } catch (...) {
        if (!unreadable) {
            failure.record(std::current_exception());
            return;
        }
    }
    unreadable->note(packetStart(packet, 200));
}

void ManagementDecoder::handleCutPacket(std::string_view head, const std::shared_ptr<UnreadableLines>& unreadable,
                                        FailureBox& failure) {
    const auto text = packetStart(head, JSONPacketSplitter::keptOfCut);
    if (unreadable)
        unreadable->noteTooLong(longestPacket, text);
    else
        failure.record(std::make_exception_ptr(DecodeError::frameTooLong(longestPacket, text)));
}

// The packets a feed or finish gave out, then those it cut.
static void handleAll(const std::vector<std::string>& packets, JSONPacketSplitter& splitter,
                      const Channel<ManagementFrame>::Sender& frames, const std::shared_ptr<UnreadableLines>& unreadable,
                      FailureBox& failure) {
    for (const auto& packet : packets) ManagementDecoder::handlePacket(packet, frames, unreadable, failure);
    for (const auto& head : splitter.takeCut()) ManagementDecoder::handleCutPacket(head, unreadable, failure);
}

namespace {

struct TsharkRun {
    std::string tsharkPath;
    Channel<std::string> forwarded;
    std::shared_ptr<UnreadableLines> unreadable;
    Channel<ManagementFrame>::Sender frames;
};

struct SelectionRun {
    Channel<std::string> pcap;
    Channel<std::string>::Sender forwarded;
    Channel<Choice>::Sender choices;
};

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

// The end of a JSON tshark run that tshark itself ended: the last packets, the log line, then the
// stream's end, the exit status taking precedence over an unreadable packet.
static void finishTshark(const TsharkRun& job, JSONPacketSplitter& splitter, const DataBuffer& errors,
                         FailureBox& failure, int status, bool stopped) {
    handleAll(splitter.finish(), splitter, job.frames, job.unreadable, failure);
    const auto errorText = errors.text();
    logTsharkEnd("JSON", status, errorText, stopped);
    if (status != 0) {
        job.frames.finish(std::make_exception_ptr(DecodeError::tsharkFailed(status, errorText)));
        return;
    }
    if (auto first = failure.first()) {
        job.frames.finish(first);
        return;
    }
    job.frames.finish();
}

// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies.
[[gnu::noinline]] static void runJSONTshark(TsharkRun job, std::stop_token stop) {
    auto splitter = std::make_shared<JSONPacketSplitter>(ManagementDecoder::longestPacket);
    auto errors = std::make_shared<DataBuffer>(keptTsharkErrorBytes);
    auto failure = std::make_shared<FailureBox>();
    int status = 0;
    try {
        status = run(
            job.tsharkPath, ManagementDecoder::arguments(), std::move(job.forwarded), tsharkEnvironment(),
            [splitter, frames = job.frames, unreadable = job.unreadable, failure](std::string_view chunk) {
                handleAll(splitter->feed(chunk), *splitter, frames, unreadable, *failure);
            },
            [errors](std::string_view chunk) { errors->appendWithin(chunk); }, stop);
    } catch (...) {
        // Not started, or the input failed: that error, without the last packets or a log line.
        job.frames.finish(std::current_exception());
        return;
    }
    finishTshark(job, *splitter, *errors, *failure, status, stop.stop_requested());
}

Channel<ManagementFrame> ManagementDecoder::runTshark(Channel<std::string> forwarded,
                                                      std::shared_ptr<UnreadableLines> unreadable) const {
    Channel<ManagementFrame> frames;
    TsharkRun job{tsharkPath, std::move(forwarded), std::move(unreadable), frames.sender()};
    pipeline::startTiedTask(frames, [job = std::move(job)](std::stop_token stop) mutable {
        runJSONTshark(std::move(job), stop);
    });
    return frames;
}

[[gnu::noinline]] static void runSelection(SelectionRun job, std::stop_token stop) {
    ManagementSelection selection;
    try {
        while (auto chunk = job.pcap.receive(stop)) {
            auto output = selection.feed(*chunk);
            if (!output.bytes.empty()) job.forwarded.send(std::move(output.bytes));
            job.choices.sendAll(std::move(output.choices));
        }
    } catch (...) {
        const auto error = std::current_exception();
        job.forwarded.finish(error);
        job.choices.finish(error);
        return;
    }
    // An incomplete file header or record reaches tshark as it is: tshark decides about it. Stopped,
    // nobody waits for it any more.
    if (!stop.stop_requested() && !selection.pending().empty()) job.forwarded.send(selection.pending());
    job.forwarded.finish();
    job.choices.finish();
}

void ManagementDecoder::mergeChoices(Channel<Choice> choices, Channel<ManagementFrame> tsharkFrames,
                                     Channel<ManagementFrame>::Sender output, std::stop_token stop) {
    try {
        std::optional<ManagementFrame> held;
        bool tsharkEnded = false;
        const auto takeNext = [&] {
            if (tsharkEnded) return false;
            auto next = tsharkFrames.receive(stop);
            if (!next) {
                tsharkEnded = true;
                return false;
            }
            held = std::move(*next);
            return true;
        };

        while (auto choice = choices.receive(stop)) {
            if (stop.stop_requested()) return;
            const bool delivered = std::visit(
                Overloaded{
                    [&](ManagementSelection::Decode& decode) {
                        while (!held || held->number < decode.forwarded)
                            if (!takeNext()) break;
                        // tshark ended, or did not print this frame: nothing for this choice.
                        if (!held || held->number != decode.forwarded) return true;
                        if (decode.decode) decode.decode->setValue(held->body);
                        return output.send(ManagementFrame{decode.number, held->body, std::move(decode.tim)});
                    },
                    [&](ManagementSelection::Repeated& repeated) {
                        return output.send(
                            ManagementFrame{repeated.number, repeated.decode->value(), std::move(repeated.tim)});
                    },
                    [&](ManagementSelection::WithoutBody& without) {
                        return output.send(ManagementFrame{without.number, std::nullopt, std::nullopt});
                    },
                    [&](ManagementSelection::Everything&) {
                        while (takeNext())
                            if (!output.send(std::move(*std::exchange(held, std::nullopt)))) return false;
                        return true;
                    },
                },
                *choice);
            // The consumer has gone.
            if (!delivered) return;
        }
        if (stop.stop_requested()) return;
        // tshark's end decides how the output ends: its failure must not be lost.
        while (takeNext()) {
        }
        if (stop.stop_requested()) return;
        output.finish();
    } catch (...) {
        output.finish(std::current_exception());
    }
}

[[gnu::noinline]] static void runMerge(Channel<Choice> choices, Channel<ManagementFrame> tsharkFrames,
                                       Channel<ManagementFrame>::Sender output, std::stop_token stop) {
    ManagementDecoder::mergeChoices(std::move(choices), std::move(tsharkFrames), std::move(output), stop);
}

Channel<ManagementFrame> ManagementDecoder::decode(Channel<std::string> pcap,
                                                   std::shared_ptr<UnreadableLines> unreadable) const {
    Channel<std::string> forwarded;
    Channel<Choice> choices;
    Channel<ManagementFrame> output;

    SelectionRun selection{std::move(pcap), forwarded.sender(), choices.sender()};
    auto tsharkFrames = runTshark(std::move(forwarded), std::move(unreadable));

    // Both tasks end with the output: its consumer gone, nothing upstream is needed any more.
    pipeline::startTiedTask(output, [selection = std::move(selection)](std::stop_token stop) mutable {
        runSelection(std::move(selection), stop);
    });
    pipeline::startTiedTask(output, [choices = std::move(choices), tsharkFrames = std::move(tsharkFrames),
                                     sender = output.sender()](std::stop_token stop) mutable {
        runMerge(std::move(choices), std::move(tsharkFrames), sender, stop);
    });
    return output;
}

} // namespace veltrane
