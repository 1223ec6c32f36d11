/*
 * Builds the one SensorSources value of the process from the embedded version and Base64 text,
 * decoding the archive on the first call of carried. The decoder is strict: it returns all the
 * bytes or none, so a damaged text never yields a partial archive.
 */
#include "sensorpackage/SensorSources.hpp"

#include <array>
#include <cstdint>

#include "SensorArchive.inc"

namespace veltrane {

namespace {

constexpr int carriedInterface = 7;
constexpr int carriedMinimum = 1;

constexpr std::array<std::int8_t, 256> base64Values() {
    std::array<std::int8_t, 256> values{};
    // -1 marks a character outside the alphabet. The padding sign is among them, so one found
    // anywhere but in the counted places at the end fails the decoding.
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}

} // namespace

std::optional<std::string> SensorSources::decodeBase64(std::string_view text) {
    static constexpr auto values = base64Values();
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (text.back() == '=') {
        // The text has at least four characters here, so the second to last exists.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            std::int8_t value = 0;
            if (i < digits) {
                value = values[static_cast<unsigned char>(text[at + i])];
                if (value < 0) {
                    return std::nullopt;
                }
            }
            // Padding places shift in zeros, which keeps the real bits at the top of the 24.
            // "TWE=" gives 0x4d6100 and so the two bytes "Ma"; "TWF=" gives 0x4d6140, whose low
            // byte is not zero, and is refused.
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // The bits below the last whole byte must be zero, or the text is not the canonical
        // encoding of any bytes.
        if ((digits == 2 && (group & 0xffff) != 0) || (digits == 3 && (group & 0xff) != 0)) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(group >> 16));
        if (digits > 2) {
            bytes.push_back(static_cast<char>(group >> 8 & 0xff));
        }
        if (digits > 3) {
            bytes.push_back(static_cast<char>(group & 0xff));
        }
    }
    return bytes;
}

const SensorSources& SensorSources::carried() {
    // A function-local static: C++ makes its initialisation safe when several threads ask at once.
    static const SensorSources sources = [] {
        SensorSources made;
        // An empty text leaves the version unset, and SensorFit then judges by the interface
        // alone.
        if (const std::string_view version = SensorArchive::version; !version.empty()) {
            made.version = std::string(version);
        }
        made.interface = carriedInterface;
        made.minimum = carriedMinimum;
        // When decoding gives none, SensorFit reports no sensor as updatable and SensorUpdate::run
        // throws noSources.
        made.archive = decodeBase64(SensorArchive::base64);
        return made;
    }();
    return sources;
}

} // namespace veltrane
