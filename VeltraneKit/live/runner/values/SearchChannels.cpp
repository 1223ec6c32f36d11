#include "live/runner/values/SearchChannels.hpp"

#include "sensor/SensorLink.hpp"

#include <array>
#include <charconv>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace veltrane {

// An optional "+" or "-", then decimal digits only. std::from_chars takes the "-" but not the "+".
static std::optional<int> readFrequency(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    // A number no frequency can be has no place in a channel.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::vector<int> readChannelList(std::string_view output) {
    std::vector<int> frequencies;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= output.size(); ++at) {
        const bool lineEnd = at == output.size() || (output[at] == '\n' && (at == 0 || output[at - 1] != '\r'));
        if (!lineEnd) continue;
        if (at > start)
            if (const auto frequency = readFrequency(output.substr(start, at - start))) frequencies.push_back(*frequency);
        start = at + 1;
    }
    return frequencies;
}

std::vector<SweepChannel> sensorChannelList(const SensorLink& link, std::stop_token stop) {
    struct Child {
        std::string output;
        std::exception_ptr error;
        std::jthread task;
    };
    static constexpr std::array<const char*, 3> bands{"2.4", "5", "6-psc"};
    // One stop for the three: by the time a child's failure stops the others, those before it
    // have ended anyway.
    std::stop_source children;
    const std::stop_callback stopAll(stop, [&children] { children.request_stop(); });
    // Declared after the stop, so that leaving early (a task that cannot start) joins every child
    // that did start while the stop still exists.
    std::array<Child, 3> tasks;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        Child& child = tasks[i];
        child.task = std::jthread([&link, &child, band = bands[i], token = children.get_token()] {
            try {
                child.output = link.run(SensorCommand::Channels{band}, token);
            } catch (...) {
                child.error = std::current_exception();
            }
        });
    }

    std::vector<SweepChannel> channels;
    for (auto& child : tasks) {
        child.task.join();
        if (child.error) {
            children.request_stop();
            for (auto& other : tasks)
                if (other.task.joinable()) other.task.join();
            std::rethrow_exception(child.error);
        }
        for (const int frequency : readChannelList(child.output))
            channels.push_back(SweepChannel{frequency, std::nullopt, std::nullopt});
    }
    return channels;
}

std::vector<SweepChannel> unlistedSixGHzChannels(const std::vector<SweepChannel>& list,
                                                 const std::map<MACAddress, BSSEntry>& entries,
                                                 const std::set<int>& sixGHz) {
    std::set<int> listed;
    for (const auto& channel : list) listed.insert(channel.primaryMHz);
    std::set<int> extra;
    for (const auto& [bssid, entry] : entries) {
        if (!entry.channel || entry.channel->band != Band::ghz6) continue;
        const int frequency = entry.channel->primaryMHz;
        if (!listed.contains(frequency) && sixGHz.contains(frequency)) extra.insert(frequency);
    }
    std::vector<SweepChannel> channels;
    for (const int frequency : extra) channels.push_back(SweepChannel{frequency, std::nullopt, std::nullopt});
    return channels;
}

} // namespace veltrane
