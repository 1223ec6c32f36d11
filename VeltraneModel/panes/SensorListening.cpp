#include "panes/SensorListening.hpp"

namespace veltrane {

std::set<MACAddress> SensorListening::filterAddresses(std::string_view filter) {
    static constexpr std::string_view word = "addr2 ";
    static constexpr std::size_t addressLength = 17; // "aa:bb:cc:dd:ee:ff"
    std::set<MACAddress> addresses;
    for (auto at = filter.find(word); at != std::string_view::npos; at = filter.find(word, at + 1)) {
        const auto text = filter.substr(at + word.size(), addressLength);
        if (const auto address = MACAddress::parse(text)) addresses.insert(*address);
    }
    return addresses;
}

} // namespace veltrane
