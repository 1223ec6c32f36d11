#include "decode/pipeline/ManagementMerge.hpp"

#include "decode/base/Indirect.hpp"
#include "decode/pipeline/TiedTask.hpp"

#include <exception>
#include <limits>
#include <optional>

namespace veltrane {

namespace {

// The management frame the merge holds, its body boxed once so that every frame it goes into
// shares it.
struct Held {
    std::int64_t number = 0;
    std::optional<Indirect<ManagementBody>> body;
    std::optional<TrafficIndication> tim;
};

Held hold(ManagementFrame frame) {
    Held held{.number = frame.number, .body = std::nullopt, .tim = std::move(frame.tim)};
    if (frame.body) held.body = Indirect<ManagementBody>(std::move(*frame.body));
    return held;
}

bool isManagement(std::int64_t typeSubtype) { return typeSubtype >= 0 && typeSubtype <= 15; }

} // namespace

// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies.
[[gnu::noinline]] static void merge(Channel<Frame> frames, Channel<ManagementFrame> management,
                                    Channel<Frame>::Sender output, std::stop_token stop) {
    try {
        std::optional<Held> held;
        bool managementEnded = false;
        while (auto frame = frames.receive(stop)) {
            if (isManagement(frame->typeSubtype)) {
                while (!managementEnded
                       && (held ? held->number : std::numeric_limits<std::int64_t>::min()) < frame->number) {
                    auto next = management.receive(stop);
                    if (!next) {
                        held.reset();
                        managementEnded = true;
                        break;
                    }
                    held = hold(std::move(*next));
                }
                if (held && held->number == frame->number) {
                    frame->management = held->body;
                    frame->tim = held->tim;
                }
            }
            // The consumer has gone: nothing more to do.
            if (!output.send(std::move(*frame))) return;
        }
        if (stop.stop_requested()) return;
        // The output ends only once the management decoder has ended too, so that its failure is
        // not lost.
        while (management.receive(stop)) {
        }
        output.finish();
    } catch (...) {
        output.finish(std::current_exception());
    }
}

Channel<Frame> mergeManagement(Channel<Frame> frames, Channel<ManagementFrame> management) {
    Channel<Frame> output;
    pipeline::startTiedTask(output, [frames = std::move(frames), management = std::move(management),
                                     sender = output.sender()](std::stop_token stop) mutable {
        merge(std::move(frames), std::move(management), sender, stop);
    });
    return output;
}

} // namespace veltrane
