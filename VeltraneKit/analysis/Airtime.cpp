#include "analysis/Airtime.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// HT-LTF/VHT-LTF training fields for a number of space-time streams.
static double trainingFields(std::int64_t streams) {
    switch (streams) {
    case 1: return 1;
    case 2: return 2;
    case 3: case 4: return 4;
    case 5: case 6: return 6;
    default: return 8;
    }
}

// Data bits per symbol, rounded half away from zero; none when that is not a whole positive
// number of bits (a rate too small or not finite).
static std::optional<double> bitsPerSymbol(double symbolMicroseconds, double rate) {
    const double bits = std::round(symbolMicroseconds * rate);
    if (!std::isfinite(bits) || bits < 1) return std::nullopt;
    return bits;
}

// HT and VHT: service field, data and tail bits in symbols of `bits` bits each.
static double dataMicroseconds(double bits, double length, double encoders, bool shortGI) {
    const double symbols = std::ceil((16 + 8 * length + 6 * encoders) / bits);
    return shortGI ? 4 * std::ceil(0.9 * symbols) : 4 * symbols;
}

std::optional<std::int64_t> airtime(const Frame& frame) {
    const auto& rate = frame.rate;
    if (!rate.phy || *rate.phy < 3 || *rate.phy > 8 || !rate.dataRate || !(*rate.dataRate > 0)) return std::nullopt;
    const double mbps = *rate.dataRate;
    // Bytes on the air: the MPDU and its FCS, which the capture may have left out.
    const double length = static_cast<double>(frame.length) - static_cast<double>(frame.radiotapLength.value_or(0)) +
                          (frame.fcsIncluded ? 0 : 4);
    // OFDM in 2.4 GHz ends with a 6-µs signal extension.
    const double extension = !frame.frequency || *frame.frequency < 3000 ? 6 : 0;

    double microseconds = 0;
    if (*rate.phy <= 6) {
        if (mbps == 1 || mbps == 2 || mbps == 5.5 || mbps == 11) {
            microseconds = (frame.shortPreamble ? 96 : 192) + std::ceil(8 * length / mbps);
        } else {
            const auto bits = bitsPerSymbol(4, mbps);
            if (!bits) return std::nullopt;
            microseconds = 20 + 4 * std::ceil((8 * length + 22) / *bits) + extension;
        }
    } else if (*rate.phy == 7) {
        const auto streams = rate.htMCS ? std::min<std::int64_t>(*rate.htMCS / 8 + 1, 4) : 1;
        const double encoders = std::max(1.0, std::ceil(mbps / 300));
        const bool shortGI = rate.htShortGI.value_or(false);
        const auto bits = bitsPerSymbol(shortGI ? 3.6 : 4.0, mbps);
        if (!bits) return std::nullopt;
        microseconds = 32 + 4 * trainingFields(streams) + dataMicroseconds(*bits, length, encoders, shortGI) + extension;
    } else {
        const auto streams = rate.vhtNSS.value_or(1);
        const double encoders = std::max(1.0, std::ceil(mbps / 600));
        const bool shortGI = rate.vhtShortGI.value_or(false);
        const auto bits = bitsPerSymbol(shortGI ? 3.6 : 4.0, mbps);
        if (!bits) return std::nullopt;
        microseconds = 36 + 4 * trainingFields(streams) + dataMicroseconds(*bits, length, encoders, shortGI);
    }
    // Only a corrupt length leaves the integer range.
    if (!std::isfinite(microseconds) || std::fabs(microseconds) >= 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(microseconds);
}

} // namespace veltrane
