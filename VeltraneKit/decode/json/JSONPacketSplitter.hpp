#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Cuts tshark's pretty-printed JSON array into one text per packet while it is still arriving,
// without parsing JSON. It relies on the indentation alone: a packet opens on a line that is
// exactly two spaces and "{", and closes on a line that is two spaces and "}" (or "},"); a JSON
// string cannot hold a raw line feed, so nothing inside a packet can look like those lines.
//
// A packet longer than the splitter's bound is not collected past it: its first bytes are put aside
// (takeCut) and the rest of it passed over as it arrives. Outside a packet only the line being read
// is held, and of a line too long to be an opening or closing one, nothing.
//
// One splitter serves one tshark run. feed() may be called from the thread reading tshark's
// output while finish() runs later on another thread.
class JSONPacketSplitter {
public:
    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1);
    // What is kept of a packet cut for its length.
    static constexpr std::size_t keptOfCut = 256;

    struct State {
        std::string pending;              // bytes not yet given out
        std::size_t scanned = 0;          // start of the first line not yet examined
        std::optional<std::size_t> open;  // offset of the "{" of the packet being collected
        std::size_t longestPacket = unlimited;
        bool inLongLine = false;          // the line being read had its start passed over
        std::vector<std::string> cut;     // the heads of packets cut since the last takeCut
    };

    explicit JSONPacketSplitter(std::size_t longestPacket = unlimited) { state_.longestPacket = longestPacket; }

    std::size_t longestPacket() const noexcept { return state_.longestPacket; }

    // The packets this chunk completes, in order, each the bytes of one JSON object.
    std::vector<std::string> feed(std::string_view chunk);
    // The packets the held bytes complete; the state is then the initial one (its bound kept).
    std::vector<std::string> finish();
    // The first bytes of each packet cut for its length since the last call, in order.
    std::vector<std::string> takeCut();

    static std::vector<std::string> extract(State& state);

private:
    std::mutex mutex_;
    State state_;
};

} // namespace veltrane
