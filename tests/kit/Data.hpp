#pragma once

// Data frames and what they carry: LLC/SNAP, A-MSDU subframes, EAPOL-Key and EAP packets.

#include "Frame.hpp"

#include <array>
#include <vector>

namespace veltrane::testkit {

// toAP: ToDS, addresses BSSID, station, BSSID. fromAP: FromDS, addresses station, BSSID, BSSID.
// Other layouts: set Frame::addresses and the DS bits directly.
enum class Direction { toAP, fromAP };

Frame data(Direction direction, MACAddress sta, MACAddress bssid, Bytes body);
Frame qosData(Direction direction, MACAddress sta, MACAddress bssid, QoSControl qos, Bytes body);
Frame qosNull(Direction direction, MACAddress sta, MACAddress bssid, std::uint8_t tid = 0);
Frame nullData(Direction direction, MACAddress sta, MACAddress bssid);

// AA AA 03, OUI 00 00 00, EtherType, payload.
Bytes llcSnap(std::uint16_t etherType, std::string_view payload);

struct AmsduSubframe {
    MACAddress da{};
    MACAddress sa{};
    Bytes payload{}; ///< usually llcSnap(...)
};
// Subframes with their big-endian lengths, each but the last padded to 4 bytes. Put the result in
// the body of a QoS data frame whose QoSControl has amsduPresent set.
Bytes amsdu(const std::vector<AmsduSubframe>& subframes);

namespace eapol_type {
inline constexpr std::uint8_t eapPacket = 0, start = 1, logoff = 2, key = 3;
} // namespace eapol_type

// EAPOL header (version, type, big-endian body length) and body.
Bytes eapol(std::uint8_t type, std::string_view body, std::uint8_t version = 2);

// Key Information bits.
namespace key_info {
inline constexpr std::uint16_t versionHmacMd5Rc4 = 1, versionHmacSha1Aes = 2, versionAesCmac = 3;
inline constexpr std::uint16_t pairwise = 0x0008, install = 0x0040, ack = 0x0080, mic = 0x0100, secure = 0x0200,
                               error = 0x0400, request = 0x0800, encryptedKeyData = 0x1000;
} // namespace key_info

struct EapolKey {
    std::uint8_t descriptorType = 2; ///< 2 RSN, 254 WPA
    std::uint16_t keyInfo = 0;
    std::uint16_t keyLength = 16;
    std::uint64_t replayCounter = 0;
    Bytes nonce = Bytes(32, '\0');
    Bytes iv = Bytes(16, '\0');
    Bytes rsc = Bytes(8, '\0');
    Bytes mic = Bytes(16, '\0'); ///< 16 bytes for most AKMs, 24 for Suite B 192, none for FILS
    Bytes keyData{};
};
// The key descriptor (body of an EAPOL-Key packet).
Bytes eapolKeyBody(const EapolKey& key);
// The EAPOL packet around it.
Bytes eapolKey(const EapolKey& key, std::uint8_t eapolVersion = 2);

// Message n (1..4) of the 4-way handshake with the key information bits that message carries
// (descriptor version `version`); messages 2-4 get a non-zero MIC, message 1 and 3 a key nonce,
// message 2 a supplicant nonce (both filled from `nonceByte`).
EapolKey fourWayMessage(int n, std::uint64_t replayCounter, std::uint8_t nonceByte = 0x11,
                        std::uint16_t version = key_info::versionHmacSha1Aes, Bytes keyData = {});

namespace eap_code {
inline constexpr std::uint8_t request = 1, response = 2, success = 3, failure = 4;
} // namespace eap_code

struct Eap {
    std::uint8_t code = eap_code::request;
    std::uint8_t id = 0;
    std::optional<std::uint8_t> type{}; ///< requests and responses carry one (1 identity)
    Bytes data{};
};
// Code, id, big-endian length of the whole packet, type and data.
Bytes eapBytes(const Eap& eap);
Eap eapIdentityRequest(std::uint8_t id);
Eap eapIdentityResponse(std::uint8_t id, std::string_view identity);
Eap eapSuccess(std::uint8_t id);
Eap eapFailure(std::uint8_t id);
// The EAP packet inside an EAPOL packet of type 0.
Bytes eapolEap(const Eap& eap, std::uint8_t eapolVersion = 2);

// A QoS data frame (TID 7 by default, as stations send EAPOL) or a plain data frame carrying an
// EAPOL packet behind LLC/SNAP 888e.
Frame eapolFrame(Direction direction, MACAddress sta, MACAddress bssid, std::string_view eapolPacket, bool qos = true);

} // namespace veltrane::testkit
