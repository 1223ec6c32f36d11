#pragma once

// One captured 802.11 frame as tshark decoded it: the value every stage above the decoder reads.
// The fields-line parser fills everything but `management` and `tim`, which the management merge
// attaches afterwards.

#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/OperatingMode.hpp"
#include "elements/TrafficIndication.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct ManagementBody;

struct Frame {
    // The four frame types, by the type bits of the frame control field.
    enum class Kind { management, control, data, extension };

    // Signal on one receive chain.
    struct ChainSignal {
        std::int64_t antenna = 0; // radiotap antenna index
        std::int64_t dBm = 0;
        friend bool operator==(const ChainSignal&, const ChainSignal&) = default;
    };

    // One per-AID TID info record of a Multi-STA BlockAck.
    struct MultiSTAEntry {
        std::int64_t aid = 0;     // AID11
        std::int64_t ackType = 0; // 0: a starting sequence number and a bitmap follow
        std::int64_t tid = 0;
        std::optional<std::int64_t> start;               // only when ackType is 0
        std::optional<std::vector<std::uint8_t>> bitmap; // only when ackType is 0
        friend bool operator==(const MultiSTAEntry&, const MultiSTAEntry&) = default;
    };

    // What the radio layer tells about how the frame was sent, exactly as tshark prints it: no rate
    // is computed and no code translated here (ehtNSS alone is the printed value plus one).
    struct Rate {
        std::optional<std::int64_t> phy;           // wlan_radio.phy
        std::optional<double> dataRate;            // wlan_radio.data_rate, Mbit/s
        std::optional<std::int64_t> htMCS;         // wlan_radio.11n.mcs_index
        std::optional<std::int64_t> htBandwidth;   // wlan_radio.11n.bandwidth
        std::optional<bool> htShortGI;             // wlan_radio.11n.short_gi
        std::optional<std::int64_t> vhtMCS;        // wlan_radio.11ac.mcs (first user)
        std::optional<std::int64_t> vhtNSS;        // wlan_radio.11ac.nss (first user)
        std::optional<std::int64_t> vhtBandwidth;  // wlan_radio.11ac.bandwidth
        std::optional<bool> vhtShortGI;            // wlan_radio.11ac.short_gi
        std::optional<std::int64_t> hePPDUFormat;  // radiotap.he.data_1.ppdu_format
        std::optional<std::int64_t> heMCS;         // radiotap.he.data_3.data_mcs
        std::optional<std::int64_t> heBandwidthRU; // radiotap.he.data_5.data_bw_ru_allocation
        std::optional<std::int64_t> heGI;          // radiotap.he.data_5.gi
        std::optional<std::int64_t> heNSTS;        // radiotap.he.data_6.nsts
        std::optional<std::int64_t> usigBandwidth; // radiotap.u_sig.common.bw
        std::optional<std::int64_t> usigPPDUType;  // radiotap.u_sig.value.ppdu_type_and_compression_mode
        std::optional<std::int64_t> ehtGI;         // radiotap.eht.data_0.gi
        std::optional<std::int64_t> ehtMCS;        // radiotap.eht.user_info.mcs
        std::optional<std::int64_t> ehtNSS;        // radiotap.eht.user_info.nss plus one

        // Field by field; dataRate as a floating-point number (NaN equals nothing).
        friend bool operator==(const Rate&, const Rate&) = default;
    };

    std::int64_t number = 0;         // frame.number, from 1
    double time = 0;                 // frame.time_epoch, seconds since 1970
    std::int64_t length = 0;         // frame.len, radiotap header included
    std::int64_t capturedLength = 0; // frame.cap_len
    std::optional<std::int64_t> radiotapLength;
    std::optional<std::int64_t> frequency; // MHz, radiotap Channel field
    std::optional<std::int64_t> signal;    // dBm, the combined value
    std::vector<ChainSignal> chainSignals;
    bool badFCS = false;
    bool fcsIncluded = false;
    bool shortPreamble = false;
    std::optional<std::int64_t> ampduReference;
    std::optional<std::int64_t> tsf; // radiotap MAC timestamp, microseconds
    Rate rate;
    std::int64_t typeSubtype = 0; // type * 16 + subtype
    bool retry = false;
    bool powerManagement = false;
    bool moreData = false;
    bool isProtected = false; // frame control Protected Frame ("protected" is a C++ keyword)
    bool order = false;       // frame control +HTC/Order
    std::optional<MACAddress> ra;
    std::optional<MACAddress> ta; // in control frames never a group address
    std::optional<MACAddress> sa;
    std::optional<MACAddress> da;
    std::optional<MACAddress> bssid;
    std::optional<std::int64_t> sequence; // 0-4095
    std::optional<std::int64_t> fragment;
    std::optional<std::int64_t> duration; // Duration/ID
    std::optional<std::int64_t> tid;      // QoS traffic identifier
    bool amsdu = false;
    std::optional<OperatingMode> operatingMode; // from an HE A-Control OM subfield
    std::optional<std::int64_t> blockAckType;
    std::optional<std::int64_t> blockAckTID;
    std::optional<std::int64_t> blockAckStart;               // of the first bitmap
    std::optional<std::vector<std::uint8_t>> blockAckBitmap; // the first bitmap, first byte first
    std::vector<std::int64_t> multiSTAAIDs;                  // in frame order
    std::vector<MultiSTAEntry> multiSTA;                     // in frame order
    std::vector<std::int64_t> triggerAIDs;                   // HE user info fields first, then EHT
    std::optional<std::int64_t> authAlgorithm;
    std::optional<std::int64_t> authSequence;
    std::optional<std::int64_t> statusCode;
    std::optional<std::int64_t> reasonCode;
    std::optional<std::int64_t> category;
    std::optional<std::int64_t> action;
    std::optional<std::int64_t> btmStatus;
    std::optional<std::int64_t> aid;
    std::vector<std::int64_t> akmSuites;
    std::optional<std::int64_t> pmkidCount;
    std::optional<std::int64_t> eapolType;
    std::optional<std::int64_t> keyInfo;
    std::optional<std::int64_t> replayCounter;
    std::optional<std::int64_t> eapCode;
    std::optional<std::int64_t> eapID;
    std::optional<std::int64_t> eapType;
    std::optional<std::int64_t> eapLength;
    // 16 lower-case hex digits: the first 8 bytes of the SHA-256 of the EAP identity; the identity
    // itself is never kept.
    std::optional<std::string> eapIdentityHash;
    // Fixed fields and elements of a management frame, boxed so that copies of a frame share the
    // (large) body; set by the management merge, never by the fields-line parser.
    std::optional<Indirect<ManagementBody>> management;
    std::optional<TrafficIndication> tim; // a beacon's traffic indication map; set like management

    // 0-15 management, 16-31 control, 32-47 data, anything else extension.
    static Kind kindOf(std::int64_t typeSubtype);
    Kind kind() const { return kindOf(typeSubtype); }
    std::int64_t subtype() const { return typeSubtype & 0xF; }
    // Null, QoS Null and the CF variants without data.
    bool isNullData() const;
    // A data frame whose receiver and transmitter are both present and equal.
    bool isSelfAddressed() const;
    // length minus radiotapLength (0 when absent).
    std::int64_t mpduLength() const { return length - radiotapLength.value_or(0); }
    // Body of a protected data frame with payload, after the 8-byte CCMP/GCMP header; not clamped.
    std::optional<std::int64_t> protectedBodyLength() const;
    // Body of a protected management frame, after the security header, less `micLength` bytes.
    std::optional<std::int64_t> managementBodyLength(std::int64_t micLength) const;
    // MIC length in bytes of a pairwise cipher suite type: CCMP-128 8; GCMP-128, GCMP-256, CCMP-256 16.
    static std::optional<std::int64_t> micLength(std::int64_t cipherSuite);

    // All 58 fields; time as a floating-point number; management and tim by their values.
    friend bool operator==(const Frame& a, const Frame& b);
};

// "management", "control", "data", "extension".
std::string_view rawValue(Frame::Kind kind);
std::optional<Frame::Kind> frameKindFromRaw(std::string_view text);

} // namespace veltrane

template <>
struct std::hash<veltrane::Frame::Kind> {
    std::size_t operator()(veltrane::Frame::Kind kind) const noexcept {
        return std::hash<std::string_view>{}(veltrane::rawValue(kind));
    }
};
