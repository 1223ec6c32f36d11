#include "Elements.hpp"

#include <stdexcept>

namespace veltrane::testkit {

Bytes Element::bytes() const
{
    if (body.size() > 255)
        throw std::length_error("element body over 255 bytes");
    return ByteWriter().u8(id).u8(static_cast<std::uint8_t>(body.size())).bytes(body).take();
}

Bytes serialize(const Elements& elements)
{
    Bytes out;
    for (const auto& e : elements)
        out += e.bytes();
    return out;
}

Element extension(std::uint8_t extensionID, std::string_view body)
{
    return {element_id::extension, ByteWriter().u8(extensionID).bytes(body).take()};
}

static ByteWriter& suiteTo(ByteWriter& w, Suite s)
{
    return w.u8((s.oui >> 16) & 0xFF).u8((s.oui >> 8) & 0xFF).u8(s.oui & 0xFF).u8(s.type);
}

Element ssid(std::string_view text) { return {element_id::ssid, Bytes(text)}; }

static Bytes rateBytes(const std::vector<std::uint8_t>& rates) { return Bytes(rates.begin(), rates.end()); }

Element supportedRates(const std::vector<std::uint8_t>& rates) { return {element_id::supportedRates, rateBytes(rates)}; }

Element extendedSupportedRates(const std::vector<std::uint8_t>& rates)
{
    return {element_id::extendedSupportedRates, rateBytes(rates)};
}

Element dsParameter(std::uint8_t channel) { return {element_id::dsParameter, ByteWriter().u8(channel).take()}; }

Element tim(const Tim& t)
{
    return {element_id::tim,
            ByteWriter().u8(t.dtimCount).u8(t.dtimPeriod).u8(t.bitmapControl).bytes(t.partialVirtualBitmap).take()};
}

Tim timFor(std::uint8_t dtimCount, std::uint8_t dtimPeriod, bool multicast, const std::vector<std::uint16_t>& aids)
{
    Tim t{dtimCount, dtimPeriod, static_cast<std::uint8_t>(multicast), Bytes(1, '\0')};
    if (aids.empty())
        return t;
    Bytes full(251, '\0');
    std::size_t low = full.size(), high = 0;
    for (auto aid : aids) {
        if (aid == 0 || aid > 2007)
            throw std::out_of_range("AID outside 1..2007");
        std::size_t byte = aid / 8;
        full[byte] = static_cast<char>(full[byte] | 1 << (aid % 8));
        low = std::min(low, byte);
        high = std::max(high, byte);
    }
    // The bitmap offset counts pairs of bytes, so the partial bitmap starts at an even byte.
    std::size_t start = low & ~std::size_t{1};
    t.bitmapControl = static_cast<std::uint8_t>(t.bitmapControl | start);
    t.partialVirtualBitmap = full.substr(start, high - start + 1);
    return t;
}

Element country(std::string_view code, const std::vector<CountryTriplet>& triplets)
{
    ByteWriter w;
    Bytes text(code.substr(0, 3));
    text.resize(3, ' ');
    w.bytes(text);
    for (const auto& t : triplets)
        w.u8(t.firstChannel).u8(t.channelCount).u8(static_cast<std::uint8_t>(t.maxPowerDBm));
    w.align(2);
    return {element_id::country, w.take()};
}

Element bssLoad(std::uint16_t stationCount, std::uint8_t channelUtilization, std::uint16_t availableCapacity)
{
    return {element_id::bssLoad, ByteWriter().u16le(stationCount).u8(channelUtilization).u16le(availableCapacity).take()};
}

Element powerConstraint(std::uint8_t dB) { return {element_id::powerConstraint, ByteWriter().u8(dB).take()}; }

Element rsn(const Rsn& r)
{
    ByteWriter w;
    w.u16le(r.version);
    suiteTo(w, r.groupCipher);
    w.u16le(static_cast<std::uint16_t>(r.pairwise.size()));
    for (auto s : r.pairwise)
        suiteTo(w, s);
    w.u16le(static_cast<std::uint16_t>(r.akms.size()));
    for (auto s : r.akms)
        suiteTo(w, s);
    bool needPmkids = !r.pmkids.empty() || r.groupManagementCipher;
    if (r.capabilities || needPmkids)
        w.u16le(r.capabilities.value_or(0));
    if (needPmkids) {
        w.u16le(static_cast<std::uint16_t>(r.pmkids.size()));
        for (const auto& p : r.pmkids)
            w.bytes(p);
    }
    if (r.groupManagementCipher)
        suiteTo(w, *r.groupManagementCipher);
    return {element_id::rsn, w.take()};
}

Element mobilityDomain(std::uint16_t mdid, std::uint8_t ftCapabilityAndPolicy)
{
    return {element_id::mobilityDomain, ByteWriter().u16le(mdid).u8(ftCapabilityAndPolicy).take()};
}

Element fastTransition(const FtElement& ft)
{
    ByteWriter w;
    w.u16le(ft.micControl).bytes(ft.mic).bytes(ft.anonce).bytes(ft.snonce);
    if (ft.r1khID)
        w.u8(1).u8(static_cast<std::uint8_t>(ft.r1khID->size())).bytes(*ft.r1khID);
    if (ft.r0khID)
        w.u8(3).u8(static_cast<std::uint8_t>(ft.r0khID->size())).bytes(*ft.r0khID);
    w.bytes(ft.otherSubelements);
    return {element_id::fastTransition, w.take()};
}

Element htCapabilities(const HtCapabilities& ht)
{
    ByteWriter w;
    w.u16le(ht.info).u8(ht.ampduParameters);
    for (auto b : ht.rxMcsBitmask)
        w.u8(b);
    w.u16le(ht.rxHighestRate).u8(ht.txParameters).zeros(3);
    w.u16le(ht.extended).u32le(ht.txBeamforming).u8(ht.asel);
    return {element_id::htCapabilities, w.take()};
}

Element htOperation(const HtOperation& ht)
{
    ByteWriter w;
    w.u8(ht.primaryChannel)
        .u8(static_cast<std::uint8_t>((ht.secondaryChannelOffset & 0x3) | ht.anyChannelWidth << 2))
        .u16le(ht.htProtection & 0x3)
        .u16le(0);
    for (auto b : ht.basicMcsSet)
        w.u8(b);
    return {element_id::htOperation, w.take()};
}

Element vhtCapabilities(const VhtCapabilities& vht)
{
    return {element_id::vhtCapabilities, ByteWriter()
                                             .u32le(vht.info)
                                             .u16le(vht.rxMcsMap)
                                             .u16le(vht.rxHighest)
                                             .u16le(vht.txMcsMap)
                                             .u16le(vht.txHighest)
                                             .take()};
}

Element vhtOperation(const VhtOperation& vht)
{
    return {element_id::vhtOperation, ByteWriter()
                                          .u8(vht.channelWidth)
                                          .u8(vht.centerSegment0)
                                          .u8(vht.centerSegment1)
                                          .u16le(vht.basicMcsMap)
                                          .take()};
}

Element heCapabilities(const HeCapabilities& he)
{
    ByteWriter w;
    for (auto b : he.mac)
        w.u8(b);
    for (auto b : he.phy)
        w.u8(b);
    w.u16le(he.rxMcs80).u16le(he.txMcs80);
    if (he.phy[0] & 0x08)
        w.u16le(he.rxMcs160).u16le(he.txMcs160);
    if (he.phy[0] & 0x10)
        w.u16le(he.rxMcs8080).u16le(he.txMcs8080);
    if (he.phy[6] & 0x80)
        w.bytes(he.ppeThresholds);
    return extension(extension_id::heCapabilities, w.data());
}

Element heOperation(const HeOperation& he)
{
    std::uint32_t params = (he.defaultPEDuration & 0x7u) | std::uint32_t(he.twtRequired) << 3
        | (he.txopDurationRtsThreshold & 0x3FFu) << 4 | std::uint32_t(he.vhtOperation.has_value()) << 14
        | std::uint32_t(he.maxCohostedBssidIndicator.has_value()) << 15 | std::uint32_t(he.erSuDisable) << 16
        | std::uint32_t(he.sixGhz.has_value()) << 17;
    ByteWriter w;
    w.u24le(params).u8(he.bssColor).u16le(he.basicMcs);
    if (he.vhtOperation)
        for (auto b : *he.vhtOperation)
            w.u8(b);
    if (he.maxCohostedBssidIndicator)
        w.u8(*he.maxCohostedBssidIndicator);
    if (he.sixGhz)
        w.u8(he.sixGhz->primaryChannel)
            .u8(he.sixGhz->control)
            .u8(he.sixGhz->centerSegment0)
            .u8(he.sixGhz->centerSegment1)
            .u8(he.sixGhz->minimumRate);
    return extension(extension_id::heOperation, w.data());
}

Element ehtCapabilities(const EhtCapabilities& eht)
{
    ByteWriter w;
    for (auto b : eht.mac)
        w.u8(b);
    for (auto b : eht.phy)
        w.u8(b);
    w.bytes(eht.mcsNss).bytes(eht.ppeThresholds);
    return extension(extension_id::ehtCapabilities, w.data());
}

Element ehtOperation(const EhtOperation& eht)
{
    std::uint8_t params = eht.parameters & 0xFC;
    if (eht.info) {
        params |= 0x01;
        if (eht.info->disabledSubchannels)
            params |= 0x02;
    }
    ByteWriter w;
    w.u8(params).u32le(eht.basicMcsNss);
    if (eht.info) {
        w.u8(eht.info->control).u8(eht.info->ccfs0).u8(eht.info->ccfs1);
        if (eht.info->disabledSubchannels)
            w.u16le(*eht.info->disabledSubchannels);
    }
    return extension(extension_id::ehtOperation, w.data());
}

Element extendedCapabilities(const std::vector<unsigned>& bits, std::size_t minimumLength)
{
    Bytes body(minimumLength, '\0');
    for (auto bit : bits) {
        if (bit / 8 >= body.size())
            body.resize(bit / 8 + 1, '\0');
        body[bit / 8] = static_cast<char>(body[bit / 8] | 1 << (bit % 8));
    }
    return {element_id::extendedCapabilities, body};
}

Element rmEnabledCapabilities(const std::array<std::uint8_t, 5>& capabilities)
{
    return {element_id::rmEnabledCapabilities, Bytes(capabilities.begin(), capabilities.end())};
}

Element neighborReport(const NeighborReport& r)
{
    ByteWriter w;
    w.mac(r.bssid).u32le(r.bssidInfo).u8(r.operatingClass).u8(r.channel).u8(r.phyType);
    for (const auto& s : r.subelements)
        w.u8(s.id).u8(static_cast<std::uint8_t>(s.body.size())).bytes(s.body);
    return {element_id::neighborReport, w.take()};
}

Subelement candidatePreference(std::uint8_t preference) { return {3, Bytes(1, static_cast<char>(preference))}; }

static Bytes tbttBytes(const TbttInfo& t)
{
    ByteWriter w;
    w.u8(t.tbttOffset);
    if (t.bssid)
        w.mac(*t.bssid);
    if (t.shortSsid)
        w.u32le(*t.shortSsid);
    if (t.bssParameters)
        w.u8(*t.bssParameters);
    if (t.psd20MHz)
        w.u8(static_cast<std::uint8_t>(*t.psd20MHz));
    if (t.mldParameters)
        for (auto b : *t.mldParameters)
            w.u8(b);
    return w.take();
}

Element reducedNeighborReport(const std::vector<NeighborApInfo>& aps)
{
    ByteWriter w;
    for (const auto& ap : aps) {
        if (ap.tbtts.empty() || ap.tbtts.size() > 16)
            throw std::invalid_argument("a neighbour AP holds 1..16 TBTT information fields");
        Bytes sets;
        std::size_t length = tbttBytes(ap.tbtts.front()).size();
        for (const auto& t : ap.tbtts) {
            Bytes one = tbttBytes(t);
            if (one.size() != length)
                throw std::invalid_argument("TBTT information fields of one AP differ in layout");
            sets += one;
        }
        std::uint16_t header = static_cast<std::uint16_t>((ap.fieldType & 0x3) | ap.filtered << 2
                                                          | (ap.tbtts.size() - 1) << 4 | length << 8);
        w.u16le(header).u8(ap.operatingClass).u8(ap.channel).bytes(sets);
    }
    return {element_id::reducedNeighborReport, w.take()};
}

Element transmitPowerEnvelope(std::uint8_t information, const std::vector<std::int8_t>& values)
{
    ByteWriter w;
    w.u8(information);
    for (auto v : values)
        w.u8(static_cast<std::uint8_t>(v));
    return {element_id::transmitPowerEnvelope, w.take()};
}

Element nontransmittedBssidCapability(std::uint16_t capability)
{
    return {element_id::nontransmittedBssidCapability, ByteWriter().u16le(capability).take()};
}

Element multipleBssidIndex(std::uint8_t index, std::optional<std::uint8_t> dtimPeriod, std::optional<std::uint8_t> dtimCount)
{
    ByteWriter w;
    w.u8(index);
    if (dtimPeriod)
        w.u8(*dtimPeriod).u8(dtimCount.value_or(0));
    return {element_id::multipleBssidIndex, w.take()};
}

Element nonInheritance(const std::vector<std::uint8_t>& ids, const std::vector<std::uint8_t>& extensionIDs)
{
    ByteWriter w;
    w.u8(static_cast<std::uint8_t>(ids.size())).bytes(Bytes(ids.begin(), ids.end()));
    w.u8(static_cast<std::uint8_t>(extensionIDs.size())).bytes(Bytes(extensionIDs.begin(), extensionIDs.end()));
    return extension(extension_id::nonInheritance, w.data());
}

Element multipleBssid(std::uint8_t maxBssidIndicator, const std::vector<Elements>& profiles)
{
    ByteWriter w;
    w.u8(maxBssidIndicator);
    for (const auto& p : profiles) {
        Bytes body = serialize(p);
        if (body.size() > 255)
            throw std::length_error("nontransmitted BSSID profile over 255 bytes");
        w.u8(0).u8(static_cast<std::uint8_t>(body.size())).bytes(body);
    }
    return {element_id::multipleBssid, w.take()};
}

Element multiLink(const BasicMultiLink& ml)
{
    std::uint16_t control = 0; // type 0: basic
    control |= std::uint16_t(ml.linkIDInfo.has_value()) << 4;
    control |= std::uint16_t(ml.bssParametersChangeCount.has_value()) << 5;
    control |= std::uint16_t(ml.mediumSyncDelay.has_value()) << 6;
    control |= std::uint16_t(ml.emlCapabilities.has_value()) << 7;
    control |= std::uint16_t(ml.mldCapabilities.has_value()) << 8;
    control |= std::uint16_t(ml.apMldID.has_value()) << 9;
    control |= std::uint16_t(ml.extendedMldCapabilities.has_value()) << 10;

    ByteWriter common;
    common.mac(ml.mldAddress);
    if (ml.linkIDInfo)
        common.u8(*ml.linkIDInfo);
    if (ml.bssParametersChangeCount)
        common.u8(*ml.bssParametersChangeCount);
    if (ml.mediumSyncDelay)
        common.u16le(*ml.mediumSyncDelay);
    if (ml.emlCapabilities)
        common.u16le(*ml.emlCapabilities);
    if (ml.mldCapabilities)
        common.u16le(*ml.mldCapabilities);
    if (ml.apMldID)
        common.u8(*ml.apMldID);
    if (ml.extendedMldCapabilities)
        common.u16le(*ml.extendedMldCapabilities);

    ByteWriter w;
    w.u16le(control).u8(static_cast<std::uint8_t>(common.size() + 1)).bytes(common.data());
    for (const auto& sta : ml.perSta) {
        std::uint16_t staControl = static_cast<std::uint16_t>(
            (sta.linkID & 0xF) | sta.completeProfile << 4 | sta.staAddress.has_value() << 5
            | sta.beaconInterval.has_value() << 6 | sta.tsfOffset.has_value() << 7 | sta.dtimInfo.has_value() << 8
            | sta.bssParametersChangeCount.has_value() << 11);
        ByteWriter info;
        if (sta.staAddress)
            info.mac(*sta.staAddress);
        if (sta.beaconInterval)
            info.u16le(*sta.beaconInterval);
        if (sta.tsfOffset)
            info.u64le(*sta.tsfOffset);
        if (sta.dtimInfo)
            info.u16le(*sta.dtimInfo);
        if (sta.bssParametersChangeCount)
            info.u8(*sta.bssParametersChangeCount);
        ByteWriter sub;
        sub.u16le(staControl).u8(static_cast<std::uint8_t>(info.size() + 1)).bytes(info.data()).bytes(sta.profile);
        if (sub.size() > 255)
            throw std::length_error("per-STA profile over 255 bytes");
        w.u8(0).u8(static_cast<std::uint8_t>(sub.size())).bytes(sub.data());
    }
    return extension(extension_id::multiLink, w.data());
}

Element wmmParameter(const WmmParameter& wmm)
{
    ByteWriter w;
    w.u8(0x00).u8(0x50).u8(0xF2).u8(2).u8(1).u8(1).u8(wmm.qosInfo).u8(0);
    for (const auto& ac : wmm.ac)
        w.u8(ac.aciAifsn).u8(ac.ecw).u16le(ac.txopLimit);
    return {element_id::vendorSpecific, w.take()};
}

Element muEdcaParameterSet(std::uint8_t qosInfo, const std::array<MuAcParameters, 4>& ac)
{
    ByteWriter w;
    w.u8(qosInfo);
    for (const auto& a : ac)
        w.u8(a.aciAifsn).u8(a.ecw).u8(a.timer);
    return extension(extension_id::muEdcaParameterSet, w.data());
}

Element vendorSpecific(std::uint32_t oui, std::string_view data)
{
    return {element_id::vendorSpecific,
            ByteWriter().u8((oui >> 16) & 0xFF).u8((oui >> 8) & 0xFF).u8(oui & 0xFF).bytes(data).take()};
}

} // namespace veltrane::testkit
