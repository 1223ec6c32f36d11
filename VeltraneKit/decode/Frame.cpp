/*
 * Derives lengths and simple facts from the decoded header fields of a frame, compares whole
 * frames and converts frame kinds to and from text. The length methods start from the captured
 * frame length and subtract what surrounds the body, giving no value when the frame is of the
 * wrong kind or unprotected. None of them changes the frame.
 */
#include "decode/Frame.hpp"

#include "elements/ManagementBody.hpp"

namespace veltrane {

bool Frame::isSelfAddressed() const {
    return kind() == Kind::data && ra && ta && *ra == *ta;
}

std::optional<std::int64_t> Frame::protectedBodyLength() const {
    const auto sub = subtype();
    // Subtype bit 4 marks the data subtypes without payload.
    if (kind() != Kind::data || (sub & 4) != 0 || !isProtected || amsdu) return std::nullopt;
    // Subtype bit 8 is QoS (2-byte QoS Control); +HTC/Order adds the 4-byte HT Control.
    const std::int64_t header = (sub & 8) == 0 ? 24 : (order ? 30 : 26);
    // The MIC stays in the body, the 4-byte FCS (present only when the radio says so) does not:
    // one frame measures the same captured with its FCS or without.
    return length - radiotapLength.value_or(0) - header - 8 - (fcsIncluded ? 4 : 0);
}

// Unlike protectedBodyLength this takes the MIC off, so the two results do not measure the same
// thing. With length 200, radiotap 40, no HT Control, a 16-byte MIC and an FCS: 200 - 40 - 24 - 8
// - 16 - 4 = 108.
std::optional<std::int64_t> Frame::managementBodyLength(std::int64_t micLength) const {
    if (kind() != Kind::management || !isProtected) return std::nullopt;
    // Never the 4-byte FCS, as for a data frame.
    return length - radiotapLength.value_or(0) - 24 - (order ? 4 : 0) - 8 - micLength - (fcsIncluded ? 4 : 0);
}

std::optional<std::int64_t> Frame::micLength(std::int64_t cipherSuite) {
    switch (cipherSuite) {
    case 4: return 8;                    // CCMP-128
    case 8: case 9: case 10: return 16; // GCMP-128, GCMP-256, CCMP-256
    default: return std::nullopt;
    }
}

static bool sameBody(const std::optional<Indirect<ManagementBody>>& a,
                     const std::optional<Indirect<ManagementBody>>& b) {
    // Two absent bodies are equal, one absent is not; past this line both can be dereferenced.
    if (!a || !b) return !a && !b;
    return **a == **b;
}

// Written out by hand, so a field added to Frame is ignored here until it is listed. auth() and
// eapol() stand in an empty group for a missing one, so a frame with no box equals one whose box
// holds only absent fields. A NaN time makes a frame unequal even to itself.
bool operator==(const Frame& a, const Frame& b) {
    return a.number == b.number && a.time == b.time && a.length == b.length &&
           a.capturedLength == b.capturedLength && a.radiotapLength == b.radiotapLength &&
           a.frequency == b.frequency && a.signal == b.signal && a.chainSignals == b.chainSignals &&
           a.badFCS == b.badFCS && a.fcsIncluded == b.fcsIncluded && a.shortPreamble == b.shortPreamble &&
           a.ampduReference == b.ampduReference && a.tsf == b.tsf && a.rate == b.rate &&
           a.typeSubtype == b.typeSubtype && a.retry == b.retry && a.powerManagement == b.powerManagement &&
           a.moreData == b.moreData && a.isProtected == b.isProtected && a.order == b.order && a.ra == b.ra &&
           a.ta == b.ta && a.sa == b.sa && a.da == b.da && a.bssid == b.bssid && a.sequence == b.sequence &&
           a.fragment == b.fragment && a.duration == b.duration && a.tid == b.tid && a.amsdu == b.amsdu &&
           a.operatingMode == b.operatingMode && a.blockAckType == b.blockAckType &&
           a.blockAckTID == b.blockAckTID && a.blockAckStart == b.blockAckStart &&
           a.blockAckBitmap == b.blockAckBitmap && a.multiSTAAIDs == b.multiSTAAIDs &&
           a.multiSTA == b.multiSTA && a.triggerAIDs == b.triggerAIDs && a.auth() == b.auth() &&
           a.category == b.category && a.action == b.action && a.btmStatus == b.btmStatus && a.aid == b.aid &&
           a.akmSuites == b.akmSuites && a.pmkidCount == b.pmkidCount && a.eapol() == b.eapol() &&
           sameBody(a.management, b.management) && a.tim == b.tim;
}

std::string_view rawValue(Frame::Kind kind) {
    switch (kind) {
    case Frame::Kind::management: return "management";
    case Frame::Kind::control: return "control";
    case Frame::Kind::data: return "data";
    case Frame::Kind::extension: return "extension";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a kind left out.
    return {};
}

// Searches through rawValue, so the spellings exist in one place. The match is exact: "Data" or an
// empty text gives no kind.
std::optional<Frame::Kind> frameKindFromRaw(std::string_view text) {
    for (const auto kind : {Frame::Kind::management, Frame::Kind::control, Frame::Kind::data, Frame::Kind::extension})
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

} // namespace veltrane
