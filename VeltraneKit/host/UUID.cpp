#include "host/UUID.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>

namespace veltrane {

std::string newUUID() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // the variant of the standard
    std::string text;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
        text += fmt::format("{:02X}", bytes[k]);
    }
    return text;
}

} // namespace veltrane
