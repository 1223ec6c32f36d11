#include "decode/pipeline/ManagementMerge.hpp"

#include "decode/base/Indirect.hpp"
#include "elements/ManagementBody.hpp"
#include "decode/pipeline/TiedTask.hpp"

#include <array>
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

// The last body and traffic indication of a few transmitters. A BSS sends the same body beacon
// after beacon, and a loaded recording keeps every beacon: a frame whose body (or traffic
// indication) equals the last one of its transmitter shares that box rather than holding a copy.
// Sharing changes no value, since a box is copied before any change; the slots bound what is kept.
class RecentBodies {
public:
    void share(Frame& frame) {
        if (!frame.ta) return;
        auto& slot = slots_[static_cast<std::size_t>(frame.ta->rawValue() * 0x9E3779B97F4A7C15ull >> 60)];
        if (slot.ta != *frame.ta) {
            slot = Slot{*frame.ta, frame.management, frame.tim};
            return;
        }
        if (frame.management) {
            if (slot.body && **slot.body == **frame.management)
                frame.management = slot.body;
            else
                slot.body = frame.management;
        }
        if (frame.tim) {
            if (slot.tim && *slot.tim == *frame.tim)
                frame.tim = slot.tim;
            else
                slot.tim = frame.tim;
        }
    }

private:
    struct Slot {
        std::optional<MACAddress> ta;
        std::optional<Indirect<ManagementBody>> body;
        BoxedOptional<TrafficIndication> tim;
    };
    std::array<Slot, 16> slots_;
};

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
        RecentBodies recent;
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
                    recent.share(frame);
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
