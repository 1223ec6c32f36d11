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
// One splitter serves one tshark run. feed() may be called from the thread reading tshark's
// output while finish() runs later on another thread.
class JSONPacketSplitter {
public:
    struct State {
        std::string pending;              // bytes not yet given out
        std::size_t scanned = 0;          // start of the first line not yet examined
        std::optional<std::size_t> open;  // offset of the "{" of the packet being collected
    };

    // The packets this chunk completes, in order, each the bytes of one JSON object.
    std::vector<std::string> feed(std::string_view chunk);
    // The packets the held bytes complete; the state is then the initial one.
    std::vector<std::string> finish();

    static std::vector<std::string> extract(State& state);

private:
    std::mutex mutex_;
    State state_;
};

} // namespace veltrane
