/*
 * Turns the decoded fields of one element node into the matching part of an Elements value.
 * Top-level fields are assigned directly, while the rarer ones go through updateDetails. Readers
 * differ when a field is absent: some return early and leave what an earlier element stored,
 * others store a default or an empty value over it. The two channel switch readers also look at
 * the announcement already stored, so their result depends on the order of the calls.
 */
#include "elements/readers/BasicReader.hpp"

#include "elements/readers/ReaderSupport.hpp"

namespace veltrane {

using namespace readers;

void readSSID(const JSONNode& node, Elements& elements) {
    // A wildcard SSID carries no octets: the SSID is then present and empty.
    const auto octets = node.bytes("wlan.ssid").value_or(std::string());
    elements.ssid = SSID{std::vector<std::uint8_t>(octets.begin(), octets.end())};
}

// Each octet is the rate in 500 kb/s units with the basic-rate flag in bit 7.
static std::vector<SupportedRate> rates(const JSONNode& node, const std::string& field) {
    std::vector<SupportedRate> out;
    // The octet 0x82 gives rate 2 (1 Mb/s) with the basic flag set; 0x0C gives rate 12 (6 Mb/s)
    // with it clear.
    for (const auto value : node.ints(field)) out.push_back(SupportedRate{value & 0x7F, (value & 0x80) != 0});
    return out;
}

void readSupportedRates(const JSONNode& node, Elements& elements) {
    auto list = rates(node, "wlan.supported_rates");
    // The callback moves the list out, so it can deliver the rates only once.
    elements.updateDetails([&](ElementDetails& details) { details.supportedRates = std::move(list); });
}

void readExtendedSupportedRates(const JSONNode& node, Elements& elements) {
    auto list = rates(node, "wlan.extended_supported_rates");
    elements.updateDetails([&](ElementDetails& details) { details.extendedRates = std::move(list); });
}

void readDSParameterSet(const JSONNode& node, Elements& elements) {
    elements.dsChannel = node.integer("wlan.ds.current_channel");
}

void readTIM(const JSONNode& node, Elements& elements) {
    const auto period = node.integer("wlan.tim.dtim_period");
    // Assigned even when the period did not read, so such a TIM clears the period of an earlier
    // one.
    elements.updateDetails([&](ElementDetails& details) { details.dtimPeriod = period; });
}

void readCountry(const JSONNode& node, Elements& elements) {
    const auto codes = node.strings("wlan.country_info.code");
    // Without a code an earlier country stays in place. With several codes the first one is used,
    // and a missing environment becomes 0.
    if (codes.empty()) return;
    elements.country = Country{codes.front(), integerOr(node, "wlan.country_info.environment", 0)};
}

void readBSSLoad(const JSONNode& node, Elements& elements) {
    // A missing counter is stored as 0 and cannot be told from a reported 0. The values are
    // positional and must follow the member order of BSSLoad.
    elements.bssLoad = BSSLoad{integerOr(node, "wlan.qbss.scount", 0), integerOr(node, "wlan.qbss.cu", 0),
                               integerOr(node, "wlan.qbss.adc", 0)};
}

void readPowerCapability(const JSONNode& node, Elements& elements) {
    const auto minimum = node.integer("wlan.powercap.min");
    const auto maximum = node.integer("wlan.powercap.max");
    // Half a range is of no use, so both limits must read or nothing is changed.
    if (!minimum || !maximum) return;
    elements.powerCapability = PowerCapability{*minimum, *maximum};
}

void readTPCReport(const JSONNode& node, Elements& elements) {
    const auto power = node.integer("wlan.tpcrep.trsmt_pow");
    if (!power) return;
    elements.updateDetails([&](ElementDetails& details) { details.tpcReport = TPCReport{*power}; });
}

// An absent type is ignored as well, because an empty optional never equals 3.
void readTimeoutInterval(const JSONNode& node, Elements& elements) {
    // Type 3 is the association comeback time; the other types time key lifetimes.
    if (node.integer("wlan.timeout_int.type") != 3) return;
    const auto value = node.integer("wlan.timeout_int.value");
    if (!value) return;
    elements.updateDetails([&](ElementDetails& details) { details.associationComeback = *value; });
}

void readSupportedChannels(const JSONNode& node, Elements& elements) {
    std::vector<ChannelRange> ranges;
    for (const auto& subband : node.children("wlan.supchan")) {
        const auto first = subband.integer("wlan.supchan.first");
        const auto count = subband.integer("wlan.supchan.range");
        // A subband lacking either number is skipped and the others are kept.
        if (first && count) ranges.push_back(ChannelRange{*first, *count});
    }
    // Assigned even when no subband was readable, which replaces the list of an earlier element.
    elements.supportedChannels = std::move(ranges);
}

// A later announcement replaces an earlier one of the same frame but keeps what only the other
// kind carries: the operating class of an extended announcement, the mode of a basic one.
void readChannelSwitch(const JSONNode& node, Elements& elements) {
    // The new channel is the one required field; without it an earlier announcement is left
    // untouched.
    const auto channel = node.integer("wlan.csa.new_channel_number");
    if (!channel) return;
    ChannelSwitch change;
    change.mode = integerOr(node, "wlan.csa.channel_switch_mode", 0);
    change.channel = *channel;
    // After an extended announcement with operating class 115, a basic one for channel 36 leaves
    // channel 36 with class 115. This must be read before the assignment at the end replaces the
    // stored value.
    change.operatingClass = elements.channelSwitch ? elements.channelSwitch->operatingClass : std::nullopt;
    // Unlike the operating class, the count is not carried over: if it is absent here, the earlier
    // count is lost.
    change.count = node.integer("wlan.csa.channel_switch.count");
    elements.channelSwitch = change;
}

void readExtendedChannelSwitch(const JSONNode& node, Elements& elements) {
    const auto channel = node.integer("wlan.fixed.extchansw.new.channumber");
    if (!channel) return;
    ChannelSwitch change;
    // A mode in this node wins even when it is 0. After a basic announcement with mode 1, an
    // extended one without a mode keeps 1, while one with mode 0 gives 0.
    if (const auto mode = node.integer("wlan.fixed.extchansw.switchmode"))
        change.mode = *mode;
    else
        change.mode = elements.channelSwitch ? elements.channelSwitch->mode : 0;
    change.channel = *channel;
    change.operatingClass = node.integer("wlan.fixed.extchansw.new.opeclass");
    change.count = node.integer("wlan.extchansw.switchcount");
    elements.channelSwitch = change;
}

void readERP(const JSONNode& node, Elements& elements) {
    const ERPInformation erp{flag(node, "wlan.erp_info.erp_present"), flag(node, "wlan.erp_info.use_protection"),
                             flag(node, "wlan.erp_info.barker_preamble_mode")};
    elements.updateDetails([&](ElementDetails& details) { details.erp = erp; });
}

void readSupportedOperatingClasses(const JSONNode& node, Elements& elements) {
    // An unreadable field stores none over any earlier class.
    elements.currentOperatingClass = node.integer("wlan.supopeclass.current");
}

void readRMCapabilities(const JSONNode& node, Elements& elements) {
    RMCapabilities rm;
    // The field names carry the bit position, and b2 and b3 are not used here.
    rm.linkMeasurement = flag(node, "wlan.rmcap.b0");
    rm.neighborReport = flag(node, "wlan.rmcap.b1");
    rm.beaconPassive = flag(node, "wlan.rmcap.b4");
    rm.beaconActive = flag(node, "wlan.rmcap.b5");
    rm.beaconTable = flag(node, "wlan.rmcap.b6");
    elements.rmCapabilities = rm;
}

void readExtendedCapabilities(const JSONNode& node, Elements& elements) {
    // Bit 19, BSS transition management; a shorter element has no such field and gives false.
    elements.extendedCapabilities = ExtendedCapabilities{flag(node, "wlan.extcap.b19")};
}

} // namespace veltrane
