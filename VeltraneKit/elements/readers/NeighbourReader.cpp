/*
 * Reads what an AP says about other APs and about transmit power limits. The Neighbor Report and
 * Transmit Power Envelope parsers give nothing when their key field is unreadable, whereas the
 * reduced report gives a list that may be empty. Powers are converted here from half-dB steps, so
 * callers get dBm or dBm/MHz as doubles.
 */
#include "elements/readers/NeighbourReader.hpp"

#include "elements/readers/ReaderSupport.hpp"

#include <array>

namespace veltrane {

using namespace readers;

std::optional<NeighborReport> parseNeighborReport(const JSONNode& node) {
    const auto bssid = macAddress(node, "wlan.nreport.bssid");
    // The BSSID is the one required field. The other numbers become 0 when missing, but the
    // preference stays optional, so a stated preference of 0 differs from none.
    if (!bssid) return std::nullopt;
    return NeighborReport{*bssid, integerOr(node, "wlan.nreport.bssid.info", 0),
                          integerOr(node, "wlan.nreport.opeclass", 0), integerOr(node, "wlan.nreport.channumber", 0),
                          node.integer("wlan.nreport.subelem.bss_trn_can_pref")};
}

// The PSD subfield counts in 0.5 dBm/MHz steps; 127 says no limit is given.
static std::optional<double> psdLimit(const JSONNode& tbtt) {
    const auto raw = tbtt.integer("wlan.rnr.tbtt_info.psd_subfield");
    if (!raw || *raw == 127) return std::nullopt;
    // A raw 46 gives 23.0 dBm/MHz, a raw -2 gives -1.0.
    return static_cast<double>(*raw) * 0.5;
}

static std::optional<ReducedNeighbor::MLDParameters> mldParameters(const JSONNode& tbtt) {
    // The link ID decides whether there are parameters at all. An unreadable MLD ID does not equal
    // 255, so link 15 is then still returned, with MLD ID 0.
    const auto link = tbtt.integer("wlan.rnr.tbtt_info.mld_parameters.link_id");
    if (!link) return std::nullopt;
    // MLD ID 255 with link ID 15: the reported AP is affiliated with no AP MLD.
    if (tbtt.integer("wlan.rnr.tbtt_info.mld_parameters.mld_id") == 255 && *link == 15) return std::nullopt;
    return ReducedNeighbor::MLDParameters{integerOr(tbtt, "wlan.rnr.tbtt_info.mld_parameters.mld_id", 0), *link,
                                          integerOr(tbtt, "wlan.rnr.tbtt_info.mld_parameters.bss_params_change_count",
                                                    0)};
}

std::vector<ReducedNeighbor> parseReducedNeighbors(const JSONNode& node) {
    std::vector<ReducedNeighbor> neighbors;
    // The operating class and channel stand once per outer node and hold for every TBTT entry
    // below it, so they are copied into each. An outer node with three entries gives three
    // neighbors; one without entries gives none.
    for (const auto& ap : node.nodesContaining("wlan.rnr.tbtt_info.operating_class")) {
        const auto operatingClass = integerOr(ap, "wlan.rnr.tbtt_info.operating_class", 0);
        const auto channel = integerOr(ap, "wlan.rnr.tbtt_info.channel_num", 0);
        for (const auto& tbtt : ap.nodesContaining("wlan.rnr.tbtt_info.tbtt_offset")) {
            ReducedNeighbor neighbor;
            neighbor.operatingClass = operatingClass;
            neighbor.channel = channel;
            // An entry is kept without a BSSID, so users of the list must check it.
            neighbor.bssid = macAddress(tbtt, "wlan.rnr.tbtt_info.bssid");
            neighbor.shortSSID = tbtt.integer("wlan.rnr.tbtt_info.sh_ssid");
            neighbor.sameSSID = flag(tbtt, "wlan.rnr.tbtt_info.bss_parameters.same_ssid");
            neighbor.multipleBSSID = flag(tbtt, "wlan.rnr.tbtt_info.bss_parameters.multiple_bssid");
            neighbor.transmittedBSSID = flag(tbtt, "wlan.rnr.tbtt_info.bss_parameters.transmitted_bssid");
            neighbor.colocatedAP = flag(tbtt, "wlan.rnr.tbtt_info.bss_parameters.colocated_ap");
            neighbor.psd = psdLimit(tbtt);
            neighbor.mld = mldParameters(tbtt);
            neighbors.push_back(std::move(neighbor));
        }
    }
    return neighbors;
}

// The EIRP limits by bandwidth, 20 MHz first.
static constexpr std::array<const char*, 5> eirpFields{"wlan.vht.tpe.pwr_constr_20", "wlan.vht.tpe.pwr_constr_40",
                                                       "wlan.vht.tpe.pwr_constr_80", "wlan.vht.tpe.pwr_constr_160",
                                                       "wlan.vht.tpe.pwr_constr_320"};

std::optional<TransmitPowerEnvelope> parseTransmitPowerEnvelope(const JSONNode& node) {
    const auto interpretation = node.integer("wlan.vht.tpe.pwr_info.unit");
    if (!interpretation) return std::nullopt;
    std::vector<std::int64_t> raw;
    // Interpretations 1 and 3 state power spectral density, the others EIRP; the two kinds sit in
    // different fields.
    if (*interpretation == 1 || *interpretation == 3) {
        // The values of both fields form one list, those of max_tx_psd first.
        raw = node.ints("wlan.vht.tpe.max_tx_psd");
        const auto more = node.ints("wlan.vht.tpe.psd");
        raw.insert(raw.end(), more.begin(), more.end());
    } else {
        // A bandwidth that does not read is left out without a placeholder, so the list can be
        // shorter than the table of fields.
        for (const char* field : eirpFields)
            if (const auto value = node.integer(field)) raw.push_back(*value);
    }
    TransmitPowerEnvelope envelope;
    envelope.interpretation = *interpretation;
    envelope.category = integerOr(node, "wlan.vht.tpe.pwr_info.category", 0);
    // The fields count in half-dB steps.
    for (const auto value : raw) envelope.values.push_back(static_cast<double>(value) * 0.5);
    return envelope;
}

} // namespace veltrane
