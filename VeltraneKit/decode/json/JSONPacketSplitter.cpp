#include "decode/json/JSONPacketSplitter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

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
    const auto complete = [&](std::size_t end) {
        if (end - o > state.longestPacket)
            state.cut.emplace_back(pending.substr(o, std::min(keptOfCut, end - o)));
        else
            packets.emplace_back(pending.substr(o, end - o));
        o = none;
    };

    while (p < pending.size()) {
        const void* found = std::memchr(pending.data() + p, '\n', pending.size() - p);
        if (!found) break;
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - pending.data());
        const auto line = pending.substr(p, lf - p);
        if (std::exchange(state.inLongLine, false)) {
            // the end of a line whose start was passed over: neither opening nor closing
        } else if (isOpeningLine(line)) {
            o = p + 2; // an unfinished packet that was open is dropped
        } else if (o != none && isClosingLine(line)) {
            complete(p + 3);
        }
        p = lf + 1;
    }
    // A closing line still waiting for its line feed completes its packet now; p stays at its
    // start, so when the line feed arrives the line is looked at again and, nothing being open,
    // passed over.
    if (o != none && !state.inLongLine && isClosingLine(pending.substr(p))) complete(p + 3);
    // A packet past the bound is cut now rather than once it closes; its remaining lines, nothing
    // being open, are passed over.
    if (o != none && pending.size() - o > state.longestPacket) {
        state.cut.emplace_back(pending.substr(o, keptOfCut));
        o = none;
    }
    // An unfinished line longer than any opening or closing line cannot be one: it is not kept.
    if (o == none && pending.size() - p > 4) {
        p = pending.size();
        state.inLongLine = true;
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
    auto cut = std::move(state_.cut);
    const auto longest = state_.longestPacket;
    state_ = State{};
    state_.longestPacket = longest;
    state_.cut = std::move(cut);
    return packets;
}

std::vector<std::string> JSONPacketSplitter::takeCut() {
    std::lock_guard lock(mutex_);
    return std::exchange(state_.cut, {});
}

} // namespace veltrane
