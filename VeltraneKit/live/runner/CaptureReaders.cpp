/*
 * Runs the reader threads that turn a sensor's streams into messages for the runner's loop. A
 * capture's bytes pass the gate and then the decoder, and its frames are posted in batches, while
 * a second thread posts the status lines beside them. A sweep needs one thread, which posts the
 * lines that parse as hops. Both readers cancel their input when they finish, for whatever reason,
 * and report a failure as text in their closing message.
 */
#include "live/runner/CaptureReaders.hpp"

#include "decode/pipeline/TsharkDecoder.hpp"
#include "live/runner/DecodeGate.hpp"

#include <exception>
#include <stop_token>
#include <utility>

namespace veltrane {

using Message = LiveSession::Message;

namespace {

// The number of the frame that the decoder numbered `stream` (from 1): its record in the radio's
// recorded file when the stream is recorded and the numbering knows the frame, else its own.
std::int64_t recordedNumber(std::int64_t stream, const RecordNumbers* numbers) {
    if (!numbers) return stream;
    return numbers->recordNumber(stream).value_or(stream);
}

} // namespace

std::jthread readCapture(CaptureStream stream, Channel<Message>::Sender post, Radio radio, std::int64_t generation,
                         std::shared_ptr<const TsharkDecoder> decoder, std::shared_ptr<UnreadableLines> unreadable,
                         std::shared_ptr<LeftOutFrames> leftOut) {
    return std::jthread([stream = std::move(stream), post = std::move(post), radio, generation,
                         decoder = std::move(decoder), unreadable = std::move(unreadable),
                         leftOut = std::move(leftOut)](std::stop_token stop) {
        std::jthread statuses([status = stream.status, post, radio, generation](std::stop_token stopped) {
            while (post.awaitBelow(readerUnread, stopped)) {
                auto line = status.receive(stopped);
                if (!line || !post.send(Message::Status{radio, std::move(*line), generation})) break;
            }
            status.cancel();
        });
        // A stopped reader stops its status reader too, whose lines may go on after the frames.
        const std::stop_callback cascade(stop, [source = statuses.get_stop_source()]() mutable {
            source.request_stop();
        });

        std::optional<std::string> error;
        try {
            auto gated = gateLiveDecode(stream.pcap, leftOut);
            const auto passed = gated.numbers;
            auto frames = decoder->decodeFrames(std::move(gated.pcap), unreadable);
            for (auto batch = frames.receiveAll(stop); !batch.empty(); batch = frames.receiveAll(stop)) {
                for (auto& frame : batch) {
                    if (post.backlog().items >= liveFramesBehind) {
                        // Relaxed order is enough: this is a bare count that the gate also adds
                        // to, and no other data is published through it.
                        leftOut->count.fetch_add(1, std::memory_order_relaxed);
                        continue;
                    }
                    // Two steps lead back to the recording. If the gate left out record 3, the
                    // decoder's frame 3 is the capture's record 4, kept as `decoded`; if the
                    // recorded file already held 100 records, `number` becomes 104.
                    const std::int64_t decoded = passed->recordNumber(frame.number).value_or(frame.number);
                    frame.number = recordedNumber(decoded, stream.numbers.get());
                    post.send(Message::Frame{radio, std::move(frame), decoded, generation});
                }
            }
            frames.cancel();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Ends the capture on the sensor, whether its bytes ended, failed to decode or were stopped.
        stream.pcap.cancel();
        post.send(Message::Ended{radio, generation, std::move(error)});
        // Joined by hand because the jthread's destructor would request a stop first and could cut
        // off status lines still to come. Such lines may therefore be posted after `Ended`. A stop
        // of this reader still reaches the status thread during the wait, through `cascade`.
        statuses.join();
    });
}

std::jthread readSweep(Channel<std::string> lines, Channel<Message>::Sender post, Radio radio,
                       std::int64_t generation) {
    return std::jthread([lines = std::move(lines), post = std::move(post), radio, generation](std::stop_token stop) {
        std::optional<std::string> error;
        try {
            while (post.awaitBelow(readerUnread, stop)) {
                auto line = lines.receive(stop);
                if (!line) break;
                if (auto hop = SweepHop::parse(*line)) post.send(Message::Hop{std::move(*hop)});
            }
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        lines.cancel();
        // Unlike a capture, a stopped sweep ends silently; `SweepEnded` tells the loop that the
        // sweep ended by itself or failed.
        if (stop.stop_requested()) return;
        post.send(Message::SweepEnded{radio, generation, std::move(error)});
    });
}

} // namespace veltrane
