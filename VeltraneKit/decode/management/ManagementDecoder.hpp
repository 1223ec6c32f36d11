#pragma once

// The bodies of a capture's management frames, decoded by a second tshark in JSON mode. That tshark
// sees only what the selection passes it (management frames, each distinct beacon or probe
// response body once); the merge of its answers with the selection's choices gives every
// management frame under its own capture number.
//
// Threads, for one decode: the selection task reads the pcap stream and feeds the forwarded-bytes
// and choice streams; the tshark task waits for the JSON tshark, whose standard output the process
// runner's reader thread cuts into packets (under the splitter's mutex) and parses outside it,
// sending frames from there; the merge task reads the choices and tshark's frames in turn and feeds
// the output. Every stream is unbounded, so nothing waits on a slow consumer. When the output ends
// (finished, or its consumer gone) the selection and merge tasks are stopped; the merge's end
// releases tshark's frame stream, which stops the tshark task, and the runner terminates tshark.

#include "decode/DecodeError.hpp"
#include "decode/management/ManagementFrame.hpp"
#include "decode/management/ManagementSelection.hpp"
#include "host/Channel.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct ManagementDecoder {
    std::string tsharkPath; // the same tshark as the fields decoder's

    // The longest JSON packet read. A management frame's packet is some KiB, a frame full of elements
    // a few MiB; a longer one is left out as unreadable, cut as it arrives.
    static constexpr std::size_t longestPacket = 8 * 1024 * 1024;

    // The JSON tshark's arguments: flush per packet, no name resolution, the capture on standard
    // input, management frames only, as a JSON array with repeated keys merged, only the frame and
    // wlan.mgt trees.
    static const std::vector<std::string>& arguments();

    // Returns at once. One frame per management frame of `pcap`, in increasing number; the stream
    // ends normally once the input has ended and tshark has exited with status 0 having printed
    // every packet, or with the input's failure, the launch error, DecodeError::tsharkFailed, or
    // without `unreadable` the first packet that could not be read.
    Channel<ManagementFrame> decode(Channel<std::string> pcap, std::shared_ptr<UnreadableLines> unreadable) const;

    // The JSON tshark over `forwarded`: its frames with tshark's own numbers and no tim.
    Channel<ManagementFrame> runTshark(Channel<std::string> forwarded,
                                       std::shared_ptr<UnreadableLines> unreadable) const;

    // One packet of tshark's JSON output: numbered by its frame.number, its body read from its
    // wlan.mgt layer when it has one, tim absent. Throws the JSON parser's error, or
    // DecodeError::unreadableLine (the packet's first 120 bytes) for a packet without the
    // _source/layers objects or without an integer frame.number.
    static ManagementFrame parsePacket(std::string_view packet);

    // Parses and sends one packet; a packet that cannot be read is counted by `unreadable`, or
    // without one recorded in `failure` (the first one wins).
    static void handlePacket(std::string_view packet, const Channel<ManagementFrame>::Sender& frames,
                             const std::shared_ptr<UnreadableLines>& unreadable, FailureBox& failure);
    // A packet cut for its length (its head): counted by `unreadable`, or without one recorded in
    // `failure` as DecodeError::frameTooLong.
    static void handleCutPacket(std::string_view head, const std::shared_ptr<UnreadableLines>& unreadable,
                                FailureBox& failure);

    // Turns the selection's choices into frames: a decode takes tshark's frame of its forwarded
    // number (and fills its cache entry), a repeat takes its cache entry's body, pass-through takes
    // tshark's frames as they are.
    static void mergeChoices(Channel<ManagementSelection::Choice> choices, Channel<ManagementFrame> tsharkFrames,
                             Channel<ManagementFrame>::Sender output, std::stop_token stop);
};

} // namespace veltrane
