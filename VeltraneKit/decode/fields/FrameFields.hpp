#pragma once

// The column sets of tshark's fields mode: each set is an enumeration whose cases, in declaration
// order, are the columns of one output line, left to right, and whose raw value per case is the
// tshark field name. Columns are always found by field name, never by a number written elsewhere.
//
// Also here: cutting a line into its columns, and the conversions from a column's text that every
// reader of such a line shares (a value that is absent or does not convert is absent, never zero).

#include "decode/Frame.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/Error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane {

// Specialised per column set with `static constexpr std::array<std::string_view, N> names`, the
// tshark field name of every case in case order.
template <class C>
struct TsharkColumnNames;

template <class C>
concept TsharkColumns = std::is_enum_v<C> && requires { TsharkColumnNames<C>::names; };

template <TsharkColumns C>
inline constexpr std::size_t columnCount = TsharkColumnNames<C>::names.size();

template <TsharkColumns C>
constexpr std::string_view fieldName(C column) {
    return TsharkColumnNames<C>::names[static_cast<std::size_t>(column)];
}

// The case whose field name is `name`. Asking for a name the set does not hold is a programming
// error: a compile error in a constant expression, std::logic_error otherwise.
template <TsharkColumns C>
constexpr C columnNamed(std::string_view name) {
    const auto& names = TsharkColumnNames<C>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<C>(i);
    throw std::logic_error("no such tshark column");
}

// Every case, in column order.
template <TsharkColumns C>
constexpr std::array<C, columnCount<C>> allColumns() {
    std::array<C, columnCount<C>> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<C>(i);
    return all;
}

// The columns of one `Frame` line.
enum class FrameField : std::uint8_t {
    number, // 0 frame.number
    timeEpoch, // 1 frame.time_epoch
    length, // 2 frame.len
    capturedLength, // 3 frame.cap_len
    radiotapLength, // 4 radiotap.length
    frequency, // 5 radiotap.channel.freq
    signalDBm, // 6 wlan_radio.signal_dbm
    antennaSignals, // 7 radiotap.dbm_antsignal
    antennas, // 8 radiotap.antenna
    macTime, // 9 radiotap.mactime
    badFCS, // 10 radiotap.flags.badfcs
    fcsIncluded, // 11 radiotap.flags.fcs
    shortPreamble, // 12 radiotap.flags.preamble
    ampduReference, // 13 radiotap.ampdu.reference
    phy, // 14 wlan_radio.phy
    dataRate, // 15 wlan_radio.data_rate
    htMCS, // 16 wlan_radio.11n.mcs_index
    htBandwidth, // 17 wlan_radio.11n.bandwidth
    htShortGI, // 18 wlan_radio.11n.short_gi
    vhtMCS, // 19 wlan_radio.11ac.mcs
    vhtNSS, // 20 wlan_radio.11ac.nss
    vhtBandwidth, // 21 wlan_radio.11ac.bandwidth
    vhtShortGI, // 22 wlan_radio.11ac.short_gi
    hePPDUFormat, // 23 radiotap.he.data_1.ppdu_format
    heMCS, // 24 radiotap.he.data_3.data_mcs
    heBandwidthRU, // 25 radiotap.he.data_5.data_bw_ru_allocation
    heGI, // 26 radiotap.he.data_5.gi
    heNSTS, // 27 radiotap.he.data_6.nsts
    usigBandwidth, // 28 radiotap.u_sig.common.bw
    usigPPDUType, // 29 radiotap.u_sig.value.ppdu_type_and_compression_mode
    ehtGI, // 30 radiotap.eht.data_0.gi
    ehtMCS, // 31 radiotap.eht.user_info.mcs
    ehtNSS, // 32 radiotap.eht.user_info.nss
    typeSubtype, // 33 wlan.fc.type_subtype
    retry, // 34 wlan.fc.retry
    powerManagement, // 35 wlan.fc.pwrmgt
    moreData, // 36 wlan.fc.moredata
    protectedFrame, // 37 wlan.fc.protected
    order, // 38 wlan.fc.order
    ra, // 39 wlan.ra
    ta, // 40 wlan.ta
    sa, // 41 wlan.sa
    da, // 42 wlan.da
    bssid, // 43 wlan.bssid
    sequence, // 44 wlan.seq
    fragment, // 45 wlan.frag
    duration, // 46 wlan.duration
    tid, // 47 wlan.qos.tid
    amsdu, // 48 wlan.qos.amsdupresent
    aControlIDs, // 49 wlan.htc.he.a_control.ctrl_id
    omRxNSS, // 50 wlan.htc.he.a_control.om.rx_nss
    omChannelWidth, // 51 wlan.htc.he.a_control.om.channel_width
    blockAckType, // 52 wlan.ba.control.ba_type
    blockAckTID, // 53 wlan.ba.basic.tidinfo
    startingSequence, // 54 wlan.fixed.ssc.sequence
    blockAckBitmap, // 55 wlan.ba.bm
    multiSTAAID, // 56 wlan.ba.multi_sta.aid11
    multiSTAAckType, // 57 wlan.ba.multi_sta.ack_type
    multiSTATID, // 58 wlan.ba.multi_sta.tid
    heTriggerAID, // 59 wlan.trigger.he.user_info.aid12
    ehtTriggerAID, // 60 wlan.trigger.eht.user_info.aid12
    authAlgorithm, // 61 wlan.fixed.auth.alg
    authSequence, // 62 wlan.fixed.auth_seq
    statusCode, // 63 wlan.fixed.status_code
    reasonCode, // 64 wlan.fixed.reason_code
    category, // 65 wlan.fixed.category_code
    actionCode, // 66 wlan.fixed.action_code
    vhtAction, // 67 wlan.vht.action
    heAction, // 68 wlan.he.action
    ehtAction, // 69 wlan.eht.action
    btmStatus, // 70 wlan.fixed.bss_transition_status_code
    aid, // 71 wlan.fixed.aid
    akmSuites, // 72 wlan.rsn.akms.type
    pmkidCount, // 73 wlan.rsn.pmkid.count
    eapolType, // 74 eapol.type
    keyInfo, // 75 wlan_rsna_eapol.keydes.key_info
    replayCounter, // 76 eapol.keydes.replay_counter
    eapCode, // 77 eap.code
    eapID, // 78 eap.id
    eapType, // 79 eap.type
    eapLength, // 80 eap.len
    eapIdentity, // 81 eap.identity
};

template <>
struct TsharkColumnNames<FrameField> {
    static constexpr std::array<std::string_view, 82> names{
        "frame.number",
        "frame.time_epoch",
        "frame.len",
        "frame.cap_len",
        "radiotap.length",
        "radiotap.channel.freq",
        "wlan_radio.signal_dbm",
        "radiotap.dbm_antsignal",
        "radiotap.antenna",
        "radiotap.mactime",
        "radiotap.flags.badfcs",
        "radiotap.flags.fcs",
        "radiotap.flags.preamble",
        "radiotap.ampdu.reference",
        "wlan_radio.phy",
        "wlan_radio.data_rate",
        "wlan_radio.11n.mcs_index",
        "wlan_radio.11n.bandwidth",
        "wlan_radio.11n.short_gi",
        "wlan_radio.11ac.mcs",
        "wlan_radio.11ac.nss",
        "wlan_radio.11ac.bandwidth",
        "wlan_radio.11ac.short_gi",
        "radiotap.he.data_1.ppdu_format",
        "radiotap.he.data_3.data_mcs",
        "radiotap.he.data_5.data_bw_ru_allocation",
        "radiotap.he.data_5.gi",
        "radiotap.he.data_6.nsts",
        "radiotap.u_sig.common.bw",
        "radiotap.u_sig.value.ppdu_type_and_compression_mode",
        "radiotap.eht.data_0.gi",
        "radiotap.eht.user_info.mcs",
        "radiotap.eht.user_info.nss",
        "wlan.fc.type_subtype",
        "wlan.fc.retry",
        "wlan.fc.pwrmgt",
        "wlan.fc.moredata",
        "wlan.fc.protected",
        "wlan.fc.order",
        "wlan.ra",
        "wlan.ta",
        "wlan.sa",
        "wlan.da",
        "wlan.bssid",
        "wlan.seq",
        "wlan.frag",
        "wlan.duration",
        "wlan.qos.tid",
        "wlan.qos.amsdupresent",
        "wlan.htc.he.a_control.ctrl_id",
        "wlan.htc.he.a_control.om.rx_nss",
        "wlan.htc.he.a_control.om.channel_width",
        "wlan.ba.control.ba_type",
        "wlan.ba.basic.tidinfo",
        "wlan.fixed.ssc.sequence",
        "wlan.ba.bm",
        "wlan.ba.multi_sta.aid11",
        "wlan.ba.multi_sta.ack_type",
        "wlan.ba.multi_sta.tid",
        "wlan.trigger.he.user_info.aid12",
        "wlan.trigger.eht.user_info.aid12",
        "wlan.fixed.auth.alg",
        "wlan.fixed.auth_seq",
        "wlan.fixed.status_code",
        "wlan.fixed.reason_code",
        "wlan.fixed.category_code",
        "wlan.fixed.action_code",
        "wlan.vht.action",
        "wlan.he.action",
        "wlan.eht.action",
        "wlan.fixed.bss_transition_status_code",
        "wlan.fixed.aid",
        "wlan.rsn.akms.type",
        "wlan.rsn.pmkid.count",
        "eapol.type",
        "wlan_rsna_eapol.keydes.key_info",
        "eapol.keydes.replay_counter",
        "eap.code",
        "eap.id",
        "eap.type",
        "eap.len",
        "eap.identity",
    };
};

// The columns of the radiotap survey's line. Columns 4 to 22 carry the same fields as FrameField's
// 14 to 32, so one rate reader serves both.
enum class RadiotapField : std::uint8_t {
    typeSubtype, // 0 wlan.fc.type_subtype
    ta, // 1 wlan.ta
    ra, // 2 wlan.ra
    frequency, // 3 radiotap.channel.freq
    phy, // 4 wlan_radio.phy
    dataRate, // 5 wlan_radio.data_rate
    htMCS, // 6 wlan_radio.11n.mcs_index
    htBandwidth, // 7 wlan_radio.11n.bandwidth
    htShortGI, // 8 wlan_radio.11n.short_gi
    vhtMCS, // 9 wlan_radio.11ac.mcs
    vhtNSS, // 10 wlan_radio.11ac.nss
    vhtBandwidth, // 11 wlan_radio.11ac.bandwidth
    vhtShortGI, // 12 wlan_radio.11ac.short_gi
    hePPDUFormat, // 13 radiotap.he.data_1.ppdu_format
    heMCS, // 14 radiotap.he.data_3.data_mcs
    heBandwidthRU, // 15 radiotap.he.data_5.data_bw_ru_allocation
    heGI, // 16 radiotap.he.data_5.gi
    heNSTS, // 17 radiotap.he.data_6.nsts
    usigBandwidth, // 18 radiotap.u_sig.common.bw
    usigPPDUType, // 19 radiotap.u_sig.value.ppdu_type_and_compression_mode
    ehtGI, // 20 radiotap.eht.data_0.gi
    ehtMCS, // 21 radiotap.eht.user_info.mcs
    ehtNSS, // 22 radiotap.eht.user_info.nss
    legacyBlock, // 23 radiotap.present.rate
    htBlock, // 24 radiotap.mcs.known
    vhtBlock, // 25 radiotap.vht.known
    heBlock, // 26 radiotap.he.data_1
    usigBlock, // 27 radiotap.u_sig.common
    ehtBlock, // 28 radiotap.eht.known
    heMCSNotKnown, // 29 radiotap.he.data_3.data_mcs_unknown
    heBandwidthNotKnown, // 30 radiotap.he.data_5.data_bw_ru_allocation_unknown
    heGINotKnown, // 31 radiotap.he.data_5.gi_unknown
    usigBandwidthKnown, // 32 radiotap.u_sig.common.bw_known
    ehtGINotKnown, // 33 radiotap.eht.data_0.gi_not_known
    ehtMCSNotKnown, // 34 radiotap.eht.user_info.mcs_not_known
    ehtNSSNotKnown, // 35 radiotap.eht.user_info.nss_not_known
};

template <>
struct TsharkColumnNames<RadiotapField> {
    static constexpr std::array<std::string_view, 36> names{
        "wlan.fc.type_subtype",
        "wlan.ta",
        "wlan.ra",
        "radiotap.channel.freq",
        "wlan_radio.phy",
        "wlan_radio.data_rate",
        "wlan_radio.11n.mcs_index",
        "wlan_radio.11n.bandwidth",
        "wlan_radio.11n.short_gi",
        "wlan_radio.11ac.mcs",
        "wlan_radio.11ac.nss",
        "wlan_radio.11ac.bandwidth",
        "wlan_radio.11ac.short_gi",
        "radiotap.he.data_1.ppdu_format",
        "radiotap.he.data_3.data_mcs",
        "radiotap.he.data_5.data_bw_ru_allocation",
        "radiotap.he.data_5.gi",
        "radiotap.he.data_6.nsts",
        "radiotap.u_sig.common.bw",
        "radiotap.u_sig.value.ppdu_type_and_compression_mode",
        "radiotap.eht.data_0.gi",
        "radiotap.eht.user_info.mcs",
        "radiotap.eht.user_info.nss",
        "radiotap.present.rate",
        "radiotap.mcs.known",
        "radiotap.vht.known",
        "radiotap.he.data_1",
        "radiotap.u_sig.common",
        "radiotap.eht.known",
        "radiotap.he.data_3.data_mcs_unknown",
        "radiotap.he.data_5.data_bw_ru_allocation_unknown",
        "radiotap.he.data_5.gi_unknown",
        "radiotap.u_sig.common.bw_known",
        "radiotap.eht.data_0.gi_not_known",
        "radiotap.eht.user_info.mcs_not_known",
        "radiotap.eht.user_info.nss_not_known",
    };
};

inline std::string_view rawValue(FrameField column) { return fieldName(column); }
inline std::string_view rawValue(RadiotapField column) { return fieldName(column); }

// A fields line that does not have the form of its column set. It carries no sentence of its own
// for users: the decoder that meets it words the report.
class FrameParseError : public Error {
public:
    enum class Kind { columns, missing };

    // The line did not split into the set's column count.
    static FrameParseError columns(std::size_t expected, std::size_t got);
    // A required column is empty or does not convert; `field` is its tshark field name.
    static FrameParseError missing(std::string_view field);

    Kind kind() const noexcept { return kind_; }
    std::size_t expected() const noexcept { return expected_; }
    std::size_t got() const noexcept { return got_; }
    const std::string& field() const noexcept { return field_; }

    friend bool operator==(const FrameParseError& a, const FrameParseError& b) {
        return a.kind_ == b.kind_ && a.expected_ == b.expected_ && a.got_ == b.got_ && a.field_ == b.field_;
    }

private:
    FrameParseError(Kind kind, std::string message, std::size_t expected, std::size_t got, std::string field);
    Kind kind_;
    std::size_t expected_ = 0;
    std::size_t got_ = 0;
    std::string field_;
};

// One output line cut into the columns of set C; the slices point into the line.
template <TsharkColumns C>
using FieldsLine = std::array<std::string_view, columnCount<C>>;

// Cuts `line` (without its line end) at every tab; nothing is trimmed. A line with k tabs has k + 1
// columns; any count other than the set's throws FrameParseError::columns.
template <TsharkColumns C>
FieldsLine<C> splitFieldsLine(std::string_view line) {
    FieldsLine<C> columns{};
    std::size_t got = 0;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        const auto piece = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (got < columns.size()) columns[got] = piece;
        ++got;
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (got != columns.size()) throw FrameParseError::columns(columns.size(), got);
    return columns;
}

// The tshark arguments of fields mode for set C: read pcap from standard input, flush per frame,
// resolve no names, tab-separated values, every occurrence joined by ",", nothing quoted; then
// "-e" and the field name of every column in order.
template <TsharkColumns C>
std::vector<std::string> fieldsArguments() {
    std::vector<std::string> arguments{"-l", "-n", "-r", "-", "-T", "fields", "-E", "separator=/t", "-E",
                                       "occurrence=a", "-E", "aggregator=,", "-E", "quote=n"};
    for (const auto name : TsharkColumnNames<C>::names) {
        arguments.emplace_back("-e");
        arguments.emplace_back(name);
    }
    return arguments;
}

// Conversions of one column's text. A column is empty when it has no characters; its first value
// is its text up to the first "," (tshark joins the occurrences of a field with ",").
namespace column {

std::string_view firstValue(std::string_view text);
// The first value as decimal (optional leading "+" or "-") or, after "0x", hexadecimal; none when
// empty, when anything else is in it, or beyond the signed 64-bit range.
std::optional<std::int64_t> integer(std::string_view text);
// The first value as a double in the C locale, wholly consumed, no leading white space.
std::optional<double> decimal(std::string_view text);
// A capture time in seconds: the decimal rule, or the form tshark prints for a record whose
// fraction field is a second or more, "<seconds>.(<n> nanosec", read as the seconds plus n ns.
std::optional<double> epochTime(std::string_view text);
// True for a first value "True" or "1"; false for everything else.
bool flag(std::string_view text);
// True for "True"/"1", false for "False"/"0", none for anything else.
std::optional<bool> optionalFlag(std::string_view text);
std::optional<MACAddress> address(std::string_view text);
// Every non-empty ","-piece that converts as an integer, in order.
std::vector<std::int64_t> integerList(std::string_view text);
// The first value without its ":" read as hexadecimal pairs; none when empty, odd or not hex.
std::optional<std::vector<std::uint8_t>> bytes(std::string_view text);
// Every non-empty ","-piece that converts by the bytes rule, in order.
std::vector<std::vector<std::uint8_t>> byteStringList(std::string_view text);
// The first 8 bytes of the SHA-256 of the whole text, as 16 lower-case hex digits; none when empty.
std::optional<std::string> identityDigest(std::string_view text);

// The integer of a column that must have one; otherwise FrameParseError::missing with its name.
template <TsharkColumns C>
std::int64_t requiredInteger(const FieldsLine<C>& line, C which) {
    if (auto value = integer(line[static_cast<std::size_t>(which)])) return *value;
    throw FrameParseError::missing(fieldName(which));
}

// The decimal number of a column that must have one; otherwise FrameParseError::missing.
template <TsharkColumns C>
double requiredDecimal(const FieldsLine<C>& line, C which) {
    if (auto value = decimal(line[static_cast<std::size_t>(which)])) return *value;
    throw FrameParseError::missing(fieldName(which));
}

} // namespace column

// The rate columns of any set that holds all of them, found by field name. Cannot fail on input.
// Instantiated for FrameField and RadiotapField.
template <TsharkColumns C>
Frame::Rate parseRate(const FieldsLine<C>& line);

extern template Frame::Rate parseRate<FrameField>(const FieldsLine<FrameField>&);
extern template Frame::Rate parseRate<RadiotapField>(const FieldsLine<RadiotapField>&);

// One line of the FrameField set (without its line end) as a Frame, `management` and `tim` absent.
// Throws FrameParseError: the column count first, then the first required column that fails, in the
// order frame.number, frame.time_epoch, frame.len, frame.cap_len, wlan.fc.type_subtype.
Frame parseFrameLine(std::string_view line);

} // namespace veltrane
