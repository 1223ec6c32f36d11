#pragma once

#include "decode/Frame.hpp"

#include <cstdint>
#include <optional>

namespace veltrane {

// The time in whole microseconds that a frame held the air, from its length and radiotap rate:
// DSSS and HR/DSSS by their preamble and bit rate, OFDM and ERP by 4-µs symbols, HT and VHT by
// their preambles, training fields and symbols. None for HE and EHT, without a positive data
// rate, and for a rate so small that a symbol carries no whole bit.
std::optional<std::int64_t> airtime(const Frame& frame);

} // namespace veltrane
