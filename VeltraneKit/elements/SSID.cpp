#include "elements/SSID.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace veltrane {

static void appendScalar(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Calls `emit` with each scalar of the UTF-8 octets; every maximal ill-formed subsequence becomes
// one U+FFFD, the replacement the Unicode standard recommends (an overlong lead, a surrogate or a
// truncated sequence is cut where it stops being a valid prefix).
template <typename Emit>
static void decodeUTF8(std::span<const unsigned char> in, Emit&& emit) {
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            emit(char32_t{lead});
            ++i;
            continue;
        }
        int length = 0;
        char32_t scalar = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second octet
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;  // no overlong forms
            if (lead == 0xED) high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
            if (lead == 0xF0) low = 0x90;  // no overlong forms
            if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
        } else {
            emit(char32_t{0xFFFD});
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 1; k < length; ++k, ++j) {
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (j >= in.size() || in[j] < lo || in[j] > hi) {
                valid = false;
                break;
            }
            scalar = (scalar << 6) | (in[j] & 0x3F);
        }
        emit(valid ? scalar : char32_t{0xFFFD});
        i = j;
    }
}

static bool isControl(char32_t scalar) { return scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F); }

bool SSID::isHidden() const {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t octet) { return octet == 0; });
}

std::string SSID::string() const {
    std::string out;
    out.reserve(bytes.size());
    decodeUTF8(std::span<const unsigned char>{bytes.data(), bytes.size()}, [&out](char32_t scalar) { appendScalar(out, scalar); });
    return out;
}

std::string SSID::text() const {
    if (isHidden()) return "hidden";
    return escaped(string());
}

std::string SSID::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::span<const unsigned char> octets{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    decodeUTF8(octets, [&out](char32_t scalar) {
        if (isControl(scalar))
            out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(scalar));
        else
            appendScalar(out, scalar);
    });
    return out;
}

} // namespace veltrane
