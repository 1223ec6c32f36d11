#include "decode/pipeline/TsharkDecoder.hpp"

#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/management/ManagementDecoder.hpp"
#include "decode/pipeline/ManagementMerge.hpp"
#include "decode/pipeline/StreamTee.hpp"
#include "decode/pipeline/TiedTask.hpp"

#include <chrono>
#include <exception>
#include <thread>
#include <optional>
#include <vector>

namespace veltrane {

// The frame of one line, or none when the line is dropped (counted, or kept as the run's failure).
static std::optional<Frame> readLine(const BoundedLineSplitter::Line& cutLine, std::size_t longestLine,
                                     const std::shared_ptr<UnreadableLines>& unreadable, FailureBox& failure) {
    const std::string_view line = cutLine.text;
    if (cutLine.cut) {
        if (unreadable)
            unreadable->noteTooLong(longestLine, line);
        else
            failure.record(std::make_exception_ptr(DecodeError::frameTooLong(longestLine, cutLine.text)));
        return std::nullopt;
    }
    try {
        return parseFrameLine(line);
    } catch (const FrameParseError& error) {
        // Lines of frames tshark could not type (a record too short for a frame control field)
        // carry nothing the analyses could use.
        if (error.kind() == FrameParseError::Kind::missing
            && error.field() == fieldName(FrameField::typeSubtype))
            return std::nullopt;
    }
    if (unreadable) {
        unreadable->note(line);
        return std::nullopt;
    }
    failure.record(std::make_exception_ptr(DecodeError::unreadableLine(std::string(line))));
    return std::nullopt;
}

void TsharkDecoder::handleLine(const BoundedLineSplitter::Line& line, std::size_t longestLine,
                               const Channel<Frame>::Sender& frames, const std::shared_ptr<UnreadableLines>& unreadable,
                               FailureBox& failure) {
    if (auto frame = readLine(line, longestLine, unreadable, failure)) frames.send(std::move(*frame));
}

void TsharkDecoder::deliverLines(std::string_view chunk, BoundedLineSplitter& splitter,
                                 const Channel<Frame>::Sender& frames,
                                 const std::shared_ptr<UnreadableLines>& unreadable, FailureBox& failure) {
    // The chunk's frames are parsed first and handed over in one batch: a consumer that keeps up
    // then wakes once a chunk rather than once a frame, which at tens of thousands of frames a
    // second is most of the decoder's own cost.
    const auto lines = splitter.feed(chunk);
    std::vector<Frame> parsed;
    parsed.reserve(lines.size());
    for (const auto& line : lines)
        if (auto frame = readLine(line, splitter.longestLine(), unreadable, failure)) parsed.push_back(std::move(*frame));
    frames.sendAll(std::move(parsed));
}

// tshark flushes every line (-l), so a reader that keeps up would wake, read and hand over once a
// frame. After a short chunk the reader lets the output gather for a moment instead: the next read
// takes many lines, frames are late by at most that moment, and tshark never waits for us (its
// pipe holds far more than it writes in that time).
static void gatherOutput(std::size_t chunkSize) {
    constexpr std::size_t fullChunk = 16 * 1024;
    if (chunkSize < fullChunk) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

namespace {

struct FieldsRun {
    std::string tsharkPath;
    Channel<std::string> pcap;
    std::shared_ptr<UnreadableLines> unreadable;
    Channel<Frame>::Sender frames;
};

} // namespace

// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies.
[[gnu::noinline]] static void runFields(FieldsRun job, std::stop_token stop) {
    auto splitter = std::make_shared<BoundedLineSplitter>(TsharkDecoder::longestLine);
    auto errors = std::make_shared<DataBuffer>(keptTsharkErrorBytes);
    auto failure = std::make_shared<FailureBox>();
    int status = 0;
    try {
        status = run(
            job.tsharkPath, fieldsArguments<FrameField>(), std::move(job.pcap), tsharkEnvironment(),
            [splitter, frames = job.frames, unreadable = job.unreadable, failure](std::string_view chunk) {
                TsharkDecoder::deliverLines(chunk, *splitter, frames, unreadable, *failure);
                gatherOutput(chunk.size());
            },
            [errors](std::string_view chunk) { errors->appendWithin(chunk); }, stop);
    } catch (...) {
        job.frames.finish(std::current_exception());
        return;
    }
    for (const auto& line : splitter->finish())
        TsharkDecoder::handleLine(line, splitter->longestLine(), job.frames, job.unreadable, *failure);
    const auto errorText = errors->text();
    logTsharkEnd("fields", status, errorText, stop.stop_requested());
    if (status != 0) {
        job.frames.finish(std::make_exception_ptr(DecodeError::tsharkFailed(status, errorText)));
        return;
    }
    if (auto first = failure->first()) {
        job.frames.finish(first);
        return;
    }
    job.frames.finish();
}

Channel<Frame> TsharkDecoder::decodeFields(Channel<std::string> pcap,
                                           std::shared_ptr<UnreadableLines> unreadable) const {
    Channel<Frame> frames;
    FieldsRun job{tsharkPath, std::move(pcap), std::move(unreadable), frames.sender()};
    pipeline::startTiedTask(frames, [job = std::move(job)](std::stop_token stop) mutable {
        runFields(std::move(job), stop);
    });
    return frames;
}

Channel<Frame> TsharkDecoder::decodeFrames(Channel<std::string> pcap,
                                           std::shared_ptr<UnreadableLines> unreadable) const {
    if (!decodesElements) return decodeFields(std::move(pcap), std::move(unreadable));
    auto branches = teeStream(std::move(pcap));
    auto frames = decodeFields(std::move(branches.first), unreadable);
    auto management = ManagementDecoder{tsharkPath}.decode(std::move(branches.second), unreadable);
    return mergeManagement(std::move(frames), std::move(management));
}

} // namespace veltrane
