/*
 * Fills a Frame::Rate from one line of tshark fields, for either of two column sets. Each column
 * is found by its name during compilation, so reading a line costs only an index per field.
 * Nothing is kept between lines.
 */
#include "decode/fields/FrameFields.hpp"

#include <cstdint>
#include <limits>

namespace veltrane {

// Evaluated while compiling: a column set without one of the rate fields does not build.
template <TsharkColumns C>
consteval C rateColumn(std::string_view name) {
    return columnNamed<C>(name);
}

// Reads by name and not by position, so the two column sets may order their fields differently.
// Only ehtNSS is altered: a printed 1 is kept as 2, a missing value stays missing, and the largest
// 64-bit integer is left out because adding one would overflow.
template <TsharkColumns C>
Frame::Rate parseRate(const FieldsLine<C>& line) {
    const auto at = [&line](C which) { return line[static_cast<std::size_t>(which)]; };
    const auto integer = [&](C which) { return column::integer(at(which)); };
    Frame::Rate rate;
    rate.phy = integer(rateColumn<C>("wlan_radio.phy"));
    rate.dataRate = column::decimal(at(rateColumn<C>("wlan_radio.data_rate")));
    rate.htMCS = integer(rateColumn<C>("wlan_radio.11n.mcs_index"));
    rate.htBandwidth = integer(rateColumn<C>("wlan_radio.11n.bandwidth"));
    rate.htShortGI = column::optionalFlag(at(rateColumn<C>("wlan_radio.11n.short_gi")));
    rate.vhtMCS = integer(rateColumn<C>("wlan_radio.11ac.mcs"));
    rate.vhtNSS = integer(rateColumn<C>("wlan_radio.11ac.nss"));
    rate.vhtBandwidth = integer(rateColumn<C>("wlan_radio.11ac.bandwidth"));
    rate.vhtShortGI = column::optionalFlag(at(rateColumn<C>("wlan_radio.11ac.short_gi")));
    rate.hePPDUFormat = integer(rateColumn<C>("radiotap.he.data_1.ppdu_format"));
    rate.heMCS = integer(rateColumn<C>("radiotap.he.data_3.data_mcs"));
    rate.heBandwidthRU = integer(rateColumn<C>("radiotap.he.data_5.data_bw_ru_allocation"));
    rate.heGI = integer(rateColumn<C>("radiotap.he.data_5.gi"));
    rate.heNSTS = integer(rateColumn<C>("radiotap.he.data_6.nsts"));
    rate.usigBandwidth = integer(rateColumn<C>("radiotap.u_sig.common.bw"));
    rate.usigPPDUType = integer(rateColumn<C>("radiotap.u_sig.value.ppdu_type_and_compression_mode"));
    rate.ehtGI = integer(rateColumn<C>("radiotap.eht.data_0.gi"));
    rate.ehtMCS = integer(rateColumn<C>("radiotap.eht.user_info.mcs"));
    // The radiotap EHT user field counts spatial streams from 0.
    if (auto nss = integer(rateColumn<C>("radiotap.eht.user_info.nss")); nss && *nss < std::numeric_limits<std::int64_t>::max())
        rate.ehtNSS = *nss + 1;
    return rate;
}

// The template's body is visible only in this source file, so a further column set needs its own
// line here, or its callers fail to link.
template Frame::Rate parseRate<FrameField>(const FieldsLine<FrameField>&);
template Frame::Rate parseRate<RadiotapField>(const FieldsLine<RadiotapField>&);

} // namespace veltrane
