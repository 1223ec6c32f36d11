/*
 * Runs the tested tshark over the reference capture in two modes at once and gathers its output
 * for comparison. run() starts the JSON run on a second thread and the fields run on the caller's;
 * both go through runHoldingInput, which sends the capture, keeps the input open, and waits on a
 * Signal. A Count shared with the output handler decides when enough has come out. Only after that
 * verdict is taken is the input finished and the child joined, so the order of these steps carries
 * the meaning of the result.
 */
#include "decode/check/ReferenceCheck.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/check/DecodeComparison.hpp"
#include "decode/check/ModuleResources.hpp"
#include "decode/fields/FrameFields.hpp"
#include "decode/management/ManagementDecoder.hpp"
#include "host/Channel.hpp"
#include "host/IsolatedText.hpp"
#include "host/ProcessRunner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

namespace veltrane::DecodeCheck {

namespace fs = std::filesystem;

// Names at most three fields and counts the rest: five fields give three names and "and 2 more".
// An empty list means the frame was not decoded, so it gets its own wording.
std::string Difference::description() const {
    if (fields.empty()) return fmt::format("frame {} (not decoded)", frame);
    const std::size_t shown = std::min<std::size_t>(fields.size(), 3);
    std::string text = fmt::format("frame {} (", frame);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += fields[i];
    }
    if (fields.size() > 3) text += fmt::format(" and {} more", fields.size() - 3);
    return text + ")";
}

NotBundled::NotBundled()
    : Error(fmt::format("the reference capture ({}) is not beside this program", moduleBundleName)) {}

FileReadError::FileReadError(const fs::path& path, int code)
    : Error(fmt::format("{} could not be read: {}", isolated(path.string()), std::strerror(code))), code_(code) {}

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileReadError(path, errno != 0 ? errno : ENOENT);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileReadError(path, errno != 0 ? errno : EIO);
    return bytes;
}

// Cuts from the first to the last non-blank character, both included: in "\n4.6 \n" these are at 1
// and 3, so 3 characters remain. Text of blanks alone gives an empty string.
static std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

Reference Reference::read(const fs::path& folder) {
    Reference reference;
    reference.pcap = folder / "reference.pcap";
    reference.expected.fields = readWholeFile(folder / "reference-fields.txt");
    reference.expected.management = readWholeFile(folder / "reference-management.json");
    // Trimming drops the file's closing line break, so the version line can be put into a message
    // or compared as it is.
    reference.tshark = trimmed(repairedUTF8(readWholeFile(folder / "reference-tshark.txt")));
    return reference;
}

Reference Reference::fromResources() {
    const auto bundle = moduleResourceBundle();
    if (!bundle) throw NotBundled();
    const auto folder = bundle->resource("Reference");
    if (!folder) throw NotBundled();
    return read(*folder);
}

// The splitter exists only when packets are counted; its presence is what add() later uses to
// choose the mode.
Count::Count(std::optional<std::int64_t> target, bool packets)
    : target_(target), splitter_(packets ? std::make_unique<JSONPacketSplitter>() : nullptr) {}

bool Count::add(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    // Chunks may end in mid packet, so the splitter stays alive between calls and only packets
    // completed by this chunk are added. In the other mode a line counts once its line feed has
    // arrived.
    if (splitter_)
        seen_ += static_cast<std::int64_t>(splitter_->feed(chunk).size());
    else
        seen_ += std::count(chunk.begin(), chunk.end(), '\n');
    // Without a target this stays false, and the wait then ends only with the child, the patience
    // or a stop.
    return target_ && seen_ >= *target_;
}

bool Count::reached() const {
    std::lock_guard lock(mutex_);
    return target_ && seen_ >= *target_;
}

namespace {

// Ends once: the count was reached or the child ended. Waiting for it races the patience.
class Signal {
public:
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    void waitFor(std::chrono::milliseconds patience, std::stop_token stop) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so an end() that came before the wait is not
        // lost. The stop token wakes the wait as well.
        changed_.wait_until(lock, stop, deadline, [this] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool ended_ = false;
};

// Written by the child's thread and read by the caller only after the join, which is why it needs
// no lock.
struct ChildEnd {
    int status = 0;
    std::exception_ptr error;
};

} // namespace

RunResult runHoldingInput(const std::string& capture, const std::vector<std::string>& arguments,
                          const std::string& tsharkPath, std::chrono::milliseconds patience,
                          const std::shared_ptr<Count>& count, std::stop_token stop) {
    Channel<std::string> input;
    input.send(capture); // and left open: tshark must not see the end of its input yet
    auto signal = std::make_shared<Signal>();
    auto out = std::make_shared<DataBuffer>();
    auto err = std::make_shared<DataBuffer>();
    auto end = std::make_shared<ChildEnd>();

    std::jthread child([=](std::stop_token childStop) {
        try {
            end->status = veltrane::run(
                tsharkPath, arguments, input, tsharkEnvironment(),
                [out, count, signal](std::string_view chunk) {
                    out->append(chunk);
                    if (count->add(chunk)) signal->end();
                },
                [err](std::string_view chunk) { err->append(chunk); }, childStop);
        } catch (...) {
            // An exception leaving a thread function would terminate the process, so it is carried
            // over and rethrown by the caller after the join.
            end->error = std::current_exception();
        }
        // Wakes the caller when the child ends or fails before the count is reached; otherwise it
        // would sit out the whole patience.
        signal->end();
    });
    // The child thread has its own stop source, so the caller's request must be passed on.
    // Declared after the thread, the callback is destroyed before it and can't refer to a dead
    // one.
    std::stop_callback forward(stop, [&child] { child.request_stop(); });

    signal->waitFor(patience, stop);
    // Must be read before the input is finished: a tshark that holds its output back releases it
    // at the end of input, and the count would then be reached too.
    const bool handedOut = count->reached();
    input.finish();
    child.join();

    if (end->error) std::rethrow_exception(end->error);
    // Tested before the status, so that a child ended by the stop request is reported as a
    // cancellation and not as a tshark failure.
    if (stop.stop_requested()) throw CancellationError();
    if (end->status != 0) throw DecodeError::tsharkFailed(end->status, err->text());
    return {out->bytes(), handedOut};
}

RunResult runFields(const std::string& capture, const std::string& tsharkPath, std::chrono::milliseconds patience,
                    std::int64_t expected, std::stop_token stop) {
    return runHoldingInput(capture, fieldsArguments<FrameField>(), tsharkPath, patience,
                           std::make_shared<Count>(expected, false), stop);
}

RunResult runManagement(const std::string& capture, const std::string& tsharkPath,
                        std::chrono::milliseconds patience, std::int64_t expected, std::stop_token stop) {
    return runHoldingInput(capture, ManagementDecoder::arguments(), tsharkPath, patience,
                           std::make_shared<Count>(expected, true), stop);
}

Decoded run(const fs::path& pcap, const std::string& tsharkPath, const Output& expected,
            std::chrono::milliseconds patience, std::stop_token stop) {
    const std::string capture = readWholeFile(pcap);
    // Both targets are sizes of maps keyed by frame number, so a number that occurs twice counts
    // once.
    const auto expectedLines = static_cast<std::int64_t>(lines(expected.fields).size());
    const auto expectedPackets = static_cast<std::int64_t>(bodies(expected.management).size());

    RunResult management;
    std::exception_ptr managementError;
    // The thread writes to the two locals above by reference; they are declared first so that they
    // outlive it, and are read only after a join.
    std::jthread json([&](std::stop_token jsonStop) {
        try {
            management = runManagement(capture, tsharkPath, patience, expectedPackets, jsonStop);
        } catch (...) {
            managementError = std::current_exception();
        }
    });
    std::stop_callback forward(stop, [&json] { json.request_stop(); });

    RunResult fields;
    try {
        fields = runFields(capture, tsharkPath, patience, expectedLines, stop);
    } catch (...) {
        // The JSON result is of no use now. Stopping the thread first keeps the join from waiting
        // for its patience to run out.
        json.request_stop();
        json.join();
        throw;
    }
    json.join();
    if (managementError) std::rethrow_exception(managementError);

    Decoded decoded;
    decoded.output = Output{std::move(fields.output), std::move(management.output)};
    if (!fields.handedOut) decoded.heldBack.emplace_back("the field list");
    if (!management.handedOut) decoded.heldBack.emplace_back("the management frames' JSON");
    return decoded;
}

Outcome check(const Reference& reference, const std::string& tsharkPath, std::chrono::milliseconds patience,
              std::stop_token stop) {
    auto decoded = run(reference.pcap, tsharkPath, reference.expected, patience, stop);
    return Outcome{compare(reference.expected, decoded.output), std::move(decoded.heldBack)};
}

} // namespace veltrane::DecodeCheck
