#pragma once

// One captured 802.11 frame as tshark decoded it: the value every stage above the decoder reads.
// The fields-line parser fills everything but `management` and `tim`, which the management merge
// attaches afterwards.

#include "decode/base/Compact.hpp"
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
    // is computed and no code translated here (ehtNSS alone is the printed value plus one). The
    // integers are radiotap bit fields of at most 8 bits, so they are kept in 16.
    struct Rate {
        using Code = CompactInteger<std::int16_t>;
        std::optional<double> dataRate;     // wlan_radio.data_rate, Mbit/s
        Code phy;                           // wlan_radio.phy
        Code htMCS;                         // wlan_radio.11n.mcs_index
        Code htBandwidth;                   // wlan_radio.11n.bandwidth
        std::optional<bool> htShortGI;      // wlan_radio.11n.short_gi
        Code vhtMCS;                        // wlan_radio.11ac.mcs (first user)
        Code vhtNSS;                        // wlan_radio.11ac.nss (first user)
        Code vhtBandwidth;                  // wlan_radio.11ac.bandwidth
        std::optional<bool> vhtShortGI;     // wlan_radio.11ac.short_gi
        Code hePPDUFormat;                  // radiotap.he.data_1.ppdu_format
        Code heMCS;                         // radiotap.he.data_3.data_mcs
        Code heBandwidthRU;                 // radiotap.he.data_5.data_bw_ru_allocation
        Code heGI;                          // radiotap.he.data_5.gi
        Code heNSTS;                        // radiotap.he.data_6.nsts
        Code usigBandwidth;                 // radiotap.u_sig.common.bw
        Code usigPPDUType;                  // radiotap.u_sig.value.ppdu_type_and_compression_mode
        Code ehtGI;                         // radiotap.eht.data_0.gi
        Code ehtMCS;                        // radiotap.eht.user_info.mcs
        Code ehtNSS;                        // radiotap.eht.user_info.nss plus one

        // Field by field; dataRate as a floating-point number (NaN equals nothing).
        friend bool operator==(const Rate&, const Rate&) = default;
    };

    // The fixed fields of authentication, (re)association and disconnection frames.
    struct AuthFields {
        std::optional<std::int64_t> authAlgorithm;
        std::optional<std::int64_t> authSequence;
        std::optional<std::int64_t> statusCode;
        std::optional<std::int64_t> reasonCode;
        friend bool operator==(const AuthFields&, const AuthFields&) = default;
    };

    // The EAPOL and EAP header fields.
    struct EAPOLFields {
        std::optional<std::int64_t> eapolType;
        std::optional<std::int64_t> keyInfo;
        std::optional<std::int64_t> replayCounter;
        std::optional<std::int64_t> eapCode;
        std::optional<std::int64_t> eapID;
        std::optional<std::int64_t> eapType;
        std::optional<std::int64_t> eapLength;
        // 16 lower-case hex digits: the first 8 bytes of the SHA-256 of the EAP identity; the
        // identity itself is never kept.
        std::optional<std::string> eapIdentityHash;
        friend bool operator==(const EAPOLFields&, const EAPOLFields&) = default;
    };

    // A replayed recording keeps every frame, so a frame is kept small: integers in the width of
    // their protocol field, and the groups that most frames lack in shared boxes (one pointer when
    // absent; copies of a frame share them).
    using Tiny = CompactInteger<std::int16_t>;  // fields of at most 12 bits, or signed 8
    using Small = CompactInteger<std::int32_t>; // fields of 16 bits
    using Wide = CompactInteger<std::int64_t>;  // fields of 32 or 64 bits

    std::int64_t number = 0;         // frame.number, from 1
    double time = 0;                 // frame.time_epoch, seconds since 1970
    std::int64_t length = 0;         // frame.len, radiotap header included
    std::int64_t capturedLength = 0; // frame.cap_len
    std::int64_t typeSubtype = 0;    // type * 16 + subtype
    Wide ampduReference;
    Wide tsf; // radiotap MAC timestamp, microseconds
    std::vector<ChainSignal> chainSignals;
    Rate rate;
    CompactAddress ra;
    CompactAddress ta; // in control frames never a group address
    CompactAddress sa;
    CompactAddress da;
    CompactAddress bssid;
    Small radiotapLength;
    Small frequency; // MHz, radiotap Channel field
    Small duration;  // Duration/ID
    Small aid;
    Small pmkidCount;
    Small blockAckStart; // of the first bitmap
    Tiny signal;         // dBm, the combined value
    Tiny sequence;       // 0-4095
    Tiny fragment;
    Tiny tid; // QoS traffic identifier
    Tiny blockAckType;
    Tiny blockAckTID;
    Tiny category;
    Tiny action;
    Tiny btmStatus;
    bool badFCS : 1 = false;
    bool fcsIncluded : 1 = false;
    bool shortPreamble : 1 = false;
    bool retry : 1 = false;
    bool powerManagement : 1 = false;
    bool moreData : 1 = false;
    bool isProtected : 1 = false; // frame control Protected Frame ("protected" is a C++ keyword)
    bool order : 1 = false;       // frame control +HTC/Order
    bool amsdu : 1 = false;
    BoxedOptional<OperatingMode> operatingMode;            // from an HE A-Control OM subfield
    BoxedOptional<std::vector<std::uint8_t>> blockAckBitmap; // the first bitmap, first byte first
    SharedList<std::int64_t> multiSTAAIDs;                   // in frame order
    SharedList<MultiSTAEntry> multiSTA;                      // in frame order
    SharedList<std::int64_t> triggerAIDs;                    // HE user info fields first, then EHT
    SharedList<std::int64_t> akmSuites;
    // Fixed fields and elements of a management frame, boxed so that copies of a frame share the
    // (large) body; set by the management merge, never by the fields-line parser.
    std::optional<Indirect<ManagementBody>> management;
    BoxedOptional<TrafficIndication> tim; // a beacon's traffic indication map; set like management

    // The boxed groups: the group, or a shared empty one when the frame has none; and the group to
    // change in place (made, or unshared, first).
    const AuthFields& auth() const { return auth_.empty() ? noAuth() : *auth_.get(); }
    AuthFields& mutableAuth() { return auth_.mutate(); }
    const EAPOLFields& eapol() const { return eapol_.empty() ? noEAPOL() : *eapol_.get(); }
    EAPOLFields& mutableEAPOL() { return eapol_.mutate(); }
    const CowBox<AuthFields>& authBox() const { return auth_; }
    const CowBox<EAPOLFields>& eapolBox() const { return eapol_; }

    // 0-15 management, 16-31 control, 32-47 data, anything else extension. Inline: every stage
    // asks it of every frame.
    static Kind kindOf(std::int64_t typeSubtype) {
        if (typeSubtype >= 0 && typeSubtype <= 15) return Kind::management;
        if (typeSubtype >= 16 && typeSubtype <= 31) return Kind::control;
        if (typeSubtype >= 32 && typeSubtype <= 47) return Kind::data;
        return Kind::extension;
    }
    Kind kind() const { return kindOf(typeSubtype); }
    std::int64_t subtype() const { return typeSubtype & 0xF; }
    // Null, QoS Null and the CF variants without data. Inline, like kindOf.
    bool isNullData() const {
        switch (typeSubtype) {
        case 36: case 37: case 38: case 39: case 44: case 45: case 46: case 47: return true;
        default: return false;
        }
    }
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

private:
    static const AuthFields& noAuth();
    static const EAPOLFields& noEAPOL();
    CowBox<AuthFields> auth_;
    CowBox<EAPOLFields> eapol_;
};

// The empty groups of frames that have none. Constant-initialized and inline: every stage asks a
// frame for its EAPOL fields, and a function-local constant would cost a call and a guard check.
namespace frameGroups {
inline constinit const Frame::AuthFields noAuth{};
inline constinit const Frame::EAPOLFields noEAPOL{};
} // namespace frameGroups

inline const Frame::AuthFields& Frame::noAuth() { return frameGroups::noAuth; }
inline const Frame::EAPOLFields& Frame::noEAPOL() { return frameGroups::noEAPOL; }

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
