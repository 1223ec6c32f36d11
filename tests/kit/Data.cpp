#include "Data.hpp"

#include <stdexcept>

namespace veltrane::testkit {

static Frame dataFrame(std::uint8_t subtype, Direction direction, MACAddress sta, MACAddress bssid, Bytes body)
{
    Frame f(FrameType::data, subtype);
    if (direction == Direction::toAP) {
        f.toDS();
        f.addresses = {bssid, sta, bssid};
    } else {
        f.fromDS();
        f.addresses = {sta, bssid, bssid};
    }
    f.seq(0);
    f.body = std::move(body);
    return f;
}

Frame data(Direction direction, MACAddress sta, MACAddress bssid, Bytes body)
{
    return dataFrame(dataSub::data, direction, sta, bssid, std::move(body));
}

Frame qosData(Direction direction, MACAddress sta, MACAddress bssid, QoSControl qos, Bytes body)
{
    Frame f = dataFrame(dataSub::qosData, direction, sta, bssid, std::move(body));
    f.qos = qos;
    return f;
}

Frame qosNull(Direction direction, MACAddress sta, MACAddress bssid, std::uint8_t tid)
{
    Frame f = dataFrame(dataSub::qosNull, direction, sta, bssid, {});
    f.qos = QoSControl{.tid = tid};
    return f;
}

Frame nullData(Direction direction, MACAddress sta, MACAddress bssid)
{
    return dataFrame(dataSub::null, direction, sta, bssid, {});
}

Bytes llcSnap(std::uint16_t etherType, std::string_view payload)
{
    return ByteWriter().u8(0xAA).u8(0xAA).u8(0x03).u8(0).u8(0).u8(0).u16be(etherType).bytes(payload).take();
}

Bytes amsdu(const std::vector<AmsduSubframe>& subframes)
{
    ByteWriter w;
    for (std::size_t i = 0; i < subframes.size(); ++i) {
        const auto& s = subframes[i];
        std::size_t start = w.size();
        w.mac(s.da).mac(s.sa).u16be(static_cast<std::uint16_t>(s.payload.size())).bytes(s.payload);
        if (i + 1 < subframes.size())
            while ((w.size() - start) % 4 != 0)
                w.u8(0);
    }
    return w.take();
}

Bytes eapol(std::uint8_t type, std::string_view body, std::uint8_t version)
{
    return ByteWriter().u8(version).u8(type).u16be(static_cast<std::uint16_t>(body.size())).bytes(body).take();
}

static void requireSize(const Bytes& field, std::size_t size, const char* what)
{
    if (field.size() != size)
        throw std::invalid_argument(std::string("EAPOL-Key ") + what + " of the wrong size");
}

Bytes eapolKeyBody(const EapolKey& k)
{
    requireSize(k.nonce, 32, "nonce");
    requireSize(k.iv, 16, "IV");
    requireSize(k.rsc, 8, "RSC");
    return ByteWriter()
        .u8(k.descriptorType)
        .u16be(k.keyInfo)
        .u16be(k.keyLength)
        .u64be(k.replayCounter)
        .bytes(k.nonce)
        .bytes(k.iv)
        .bytes(k.rsc)
        .zeros(8)
        .bytes(k.mic)
        .u16be(static_cast<std::uint16_t>(k.keyData.size()))
        .bytes(k.keyData)
        .take();
}

Bytes eapolKey(const EapolKey& key, std::uint8_t eapolVersion)
{
    return eapol(eapol_type::key, eapolKeyBody(key), eapolVersion);
}

EapolKey fourWayMessage(int n, std::uint64_t replayCounter, std::uint8_t nonceByte, std::uint16_t version, Bytes keyData)
{
    using namespace key_info;
    EapolKey k;
    k.replayCounter = replayCounter;
    k.keyData = std::move(keyData);
    Bytes nonce(32, static_cast<char>(nonceByte));
    Bytes mic(16, '\x5A');
    switch (n) {
    case 1:
        k.keyInfo = version | pairwise | ack;
        k.nonce = nonce;
        break;
    case 2:
        k.keyInfo = version | pairwise | key_info::mic;
        k.keyLength = 0;
        k.nonce = nonce;
        k.mic = mic;
        break;
    case 3:
        k.keyInfo = version | pairwise | install | ack | key_info::mic | secure | encryptedKeyData;
        k.nonce = nonce;
        k.mic = mic;
        break;
    case 4:
        k.keyInfo = version | pairwise | key_info::mic | secure;
        k.keyLength = 0;
        k.mic = mic;
        break;
    default: throw std::invalid_argument("the 4-way handshake has messages 1 to 4");
    }
    return k;
}

Bytes eapBytes(const Eap& e)
{
    std::size_t length = 4 + (e.type ? 1 : 0) + e.data.size();
    ByteWriter w;
    w.u8(e.code).u8(e.id).u16be(static_cast<std::uint16_t>(length));
    if (e.type)
        w.u8(*e.type);
    w.bytes(e.data);
    return w.take();
}

Eap eapIdentityRequest(std::uint8_t id) { return {eap_code::request, id, 1, {}}; }
Eap eapIdentityResponse(std::uint8_t id, std::string_view identity) { return {eap_code::response, id, 1, Bytes(identity)}; }
Eap eapSuccess(std::uint8_t id) { return {eap_code::success, id, std::nullopt, {}}; }
Eap eapFailure(std::uint8_t id) { return {eap_code::failure, id, std::nullopt, {}}; }

Bytes eapolEap(const Eap& eap, std::uint8_t eapolVersion)
{
    return eapol(eapol_type::eapPacket, eapBytes(eap), eapolVersion);
}

Frame eapolFrame(Direction direction, MACAddress sta, MACAddress bssid, std::string_view eapolPacket, bool qos)
{
    Bytes body = llcSnap(0x888E, eapolPacket);
    if (qos)
        return qosData(direction, sta, bssid, QoSControl{.tid = 7}, std::move(body));
    return data(direction, sta, bssid, std::move(body));
}

} // namespace veltrane::testkit
