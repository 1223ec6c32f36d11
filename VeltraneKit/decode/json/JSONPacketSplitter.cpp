#include "decode/json/JSONPacketSplitter.hpp"

#include <cstring>

namespace veltrane {

static bool isOpeningLine(std::string_view line) { return line == "  {"; }
static bool isClosingLine(std::string_view line) { return line == "  }" || line == "  },"; }

std::vector<std::string> JSONPacketSplitter::extract(State& state) {
    std::vector<std::string> packets;
    // npos stands for "no packet open" inside the loop.
    constexpr auto none = std::string_view::npos;
    const std::string_view pending = state.pending;
    std::size_t p = state.scanned;
    std::size_t o = state.open.value_or(none);

    while (p < pending.size()) {
        const void* found = std::memchr(pending.data() + p, '\n', pending.size() - p);
        if (!found) break;
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - pending.data());
        const auto line = pending.substr(p, lf - p);
        if (isOpeningLine(line)) {
            o = p + 2; // an unfinished packet that was open is dropped
        } else if (o != none && isClosingLine(line)) {
            packets.emplace_back(pending.substr(o, p + 3 - o));
            o = none;
        }
        p = lf + 1;
    }
    // A closing line still waiting for its line feed completes its packet now; p stays at its
    // start, so when the line feed arrives the line is looked at again and, nothing being open,
    // passed over.
    if (o != none && isClosingLine(pending.substr(p))) {
        packets.emplace_back(pending.substr(o, p + 3 - o));
        o = none;
    }

    const std::size_t drop = o != none ? o : p;
    state.pending.erase(0, drop);
    state.scanned = p - drop;
    state.open = o != none ? std::optional<std::size_t>(o - drop) : std::nullopt;
    return packets;
}

std::vector<std::string> JSONPacketSplitter::feed(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    state_.pending.append(chunk);
    return extract(state_);
}

std::vector<std::string> JSONPacketSplitter::finish() {
    std::lock_guard lock(mutex_);
    auto packets = extract(state_);
    state_ = State{};
    return packets;
}

} // namespace veltrane
