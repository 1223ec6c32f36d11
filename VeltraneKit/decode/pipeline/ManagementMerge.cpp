#include "decode/pipeline/ManagementMerge.hpp"

#include "decode/base/Indirect.hpp"
#include "decode/pipeline/TiedTask.hpp"

#include <iterator>
#include <exception>
#include <utility>
#include <vector>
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
    // Frames come and go in the batches the fields decoder hands over: of the current batch, `done`
    // are merged and `sent` of those handed on.
    std::vector<Frame> batch;
    std::size_t done = 0;
    std::size_t sent = 0;
    const auto handOn = [&](std::size_t upTo) {
        if (upTo == sent) return true;
        std::vector<Frame> part(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(sent)),
                                std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(upTo)));
        sent = upTo;
        return output.sendAll(std::move(part));
    };
    try {
        std::optional<Held> held;
        bool managementEnded = false;
        for (batch = frames.receiveAll(stop); !batch.empty(); batch = frames.receiveAll(stop)) {
            for (done = 0, sent = 0; done < batch.size(); ++done) {
                auto& frame = batch[done];
                if (!isManagement(frame.typeSubtype)) continue;
                const auto behind = [&] {
                    return !managementEnded
                           && (held ? held->number : std::numeric_limits<std::int64_t>::min()) < frame.number;
                };
                // The frames before this one do not wait for the management decoder.
                if (behind() && !handOn(done)) return;
                while (behind()) {
                    auto next = management.receive(stop);
                    if (!next) {
                        held.reset();
                        managementEnded = true;
                        break;
                    }
                    held = hold(std::move(*next));
                }
                if (held && held->number == frame.number) {
                    frame.management = held->body;
                    frame.tim = held->tim;
                }
            }
            // The consumer has gone: nothing more to do.
            if (!handOn(batch.size())) return;
            batch.clear();
            done = sent = 0;
        }
        if (stop.stop_requested()) return;
        // The output ends only once the management decoder has ended too, so that its failure is
        // not lost.
        while (management.receive(stop)) {
        }
        output.finish();
    } catch (...) {
        // The frames before the failure are delivered first.
        handOn(done);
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
