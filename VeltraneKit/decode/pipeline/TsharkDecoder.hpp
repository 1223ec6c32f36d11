#pragma once

// The real FrameDecoder: tshark in fields mode over the pcap bytes, one Frame per output line and,
// when asked, tshark in JSON mode for the bodies of management frames, merged into the frames.
//
// Threads, for one fields run: the consumer of the frame stream; the fields task, which waits for
// tshark and finishes the stream; and the process runner's reader thread, which calls deliverLines
// chunk by chunk in output order and sends each chunk's frames from there as one batch (after a
// short chunk it lets tshark's output gather for 2 ms, so that a read takes many lines). The
// splitter's lock is held only while a chunk is cut into lines, never while parsing or sending. The frame stream is unbounded:
// a slow consumer never slows tshark down.

#include "decode/DecodeError.hpp"
#include "decode/Frame.hpp"
#include "decode/pipeline/FrameDecoder.hpp"
#include "host/Channel.hpp"
#include "host/ProcessRunner.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

class TsharkDecoder : public FrameDecoder {
public:
    TsharkDecoder(std::string tsharkPath, bool decodesElements)
        : tsharkPath(std::move(tsharkPath)), decodesElements(decodesElements) {}

    std::string tsharkPath;
    bool decodesElements = false;

    // The longest output line read as a frame. A frame's line runs to some tens of KiB at most, one
    // value per element for a frame full of them; a capture made to print far more (a field of many
    // KiB in every frame) has its longer lines left out as unreadable, never held whole.
    static constexpr std::size_t longestLine = 1024 * 1024;

    // decodeFields, or with decodesElements the tee of `pcap` into decodeFields and the management
    // decoder, merged.
    Channel<Frame> decodeFrames(Channel<std::string> pcap,
                                std::shared_ptr<UnreadableLines> unreadable) const override;

    // One fields-mode tshark run over `pcap`. The stream gets every frame in tshark's output order,
    // then ends: with the launch error or the input's failure when run fails; with
    // DecodeError::tsharkFailed when tshark's status is not 0; with the run's first unreadable line
    // when there is no counter; normally otherwise.
    Channel<Frame> decodeFields(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const;

    // One line of tshark's output: a Frame is sent; a line without a decodable frame type is
    // dropped; any other line that does not parse, and a line cut for its length, is counted, or
    // without a counter kept in `failure` (the first one wins; DecodeError::frameTooLong for a cut one).
    static void handleLine(const BoundedLineSplitter::Line& line, std::size_t longestLine,
                           const Channel<Frame>::Sender& frames, const std::shared_ptr<UnreadableLines>& unreadable,
                           FailureBox& failure);

    // Cuts one chunk of standard output into lines and handles each in order.
    static void deliverLines(std::string_view chunk, BoundedLineSplitter& splitter,
                             const Channel<Frame>::Sender& frames, const std::shared_ptr<UnreadableLines>& unreadable,
                             FailureBox& failure);
};

} // namespace veltrane
