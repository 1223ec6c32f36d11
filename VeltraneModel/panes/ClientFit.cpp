/*
 * Compares what a client announced with what its BSS offers and lays the result out as groups of
 * rows. ClientFit::groups calls one builder per topic, and each row carries the client's value,
 * the BSS's value if there is one, and a verdict: None where nothing is judged, Fits, Note for a
 * difference worth knowing, or Mismatch. The verdicts that need several cases sit in functions of
 * their own, such as widthFit, bandFit, akmFit and pmfFit. Without a BSS the second column stays
 * empty and the comparisons give None.
 */
#include "panes/ClientFit.hpp"

#include "events/CodeTables.hpp"
#include "events/KeyHandshakes.hpp"
#include "host/Notation.hpp"
#include "panes/ClientSummary.hpp"
#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane::ClientFit {

namespace {

constexpr std::string_view dash = "\u2013";

// Adds 3 to the enum's raw value, so a raw value of 1 reads "Wi-Fi 4". The enum has to stay
// numbered by generation, which the older-than test in radio relies on too.
std::string generation(PHY phy) {
    return phy == PHY::legacy ? std::string("802.11a/b/g") : "Wi-Fi " + std::to_string(3 + rawValue(phy));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

// Pads the identifier to four hex digits: 0x1a reads "0x001a".
std::string mobilityText(const MobilityDomain& domain) { return fmt::format("mobility domain 0x{:04x}", domain.id); }

std::string_view yesNo(bool flag) { return flag ? "yes" : "no"; }

Group radio(const ClientProfile& profile, const std::optional<BSSEntry>& bss,
            const std::optional<OperatingMode>& operatingMode) {
    Group group{"Radio", {}};
    const auto channel = bss ? bss->channel : std::nullopt;

    Row standard{"Standard", ClientSummary::phyText(profile) + " (" + std::string(name(profile.phy)) + ")",
                 std::nullopt, None{}};
    if (bss && bss->phy) {
        const PHY offered = *bss->phy;
        standard.bss = generation(offered) + " (" + std::string(name(offered)) + ")";
        // An older client is only a note, since a newer BSS still serves it; an equal or newer
        // client fits.
        if (rawValue(profile.phy) < rawValue(offered))
            standard.fit = Note{"the client uses " + generation(profile.phy) + ", the BSS offers " + generation(offered)};
        else
            standard.fit = Fits{};
    }
    group.rows.push_back(std::move(standard));

    // Judged on the client alone: a single stream is a mismatch whatever the BSS offers. Fit(...)
    // wraps both branches because the verdicts are distinct types and the conditional needs a
    // common one.
    group.rows.push_back({"Spatial streams", std::to_string(profile.spatialStreams), std::nullopt,
                          profile.spatialStreams == 1 ? Fit(Mismatch{"one stream, half the rate of two at the same MCS"})
                                                      : Fit(None{})});

    const std::optional<std::int64_t> bssWidth = channel ? std::optional<std::int64_t>(channel->width) : std::nullopt;
    group.rows.push_back({"Width", widthText(profile).value_or(std::string(dash)),
                          bssWidth ? std::optional<std::string>(std::to_string(*bssWidth) + " MHz") : std::nullopt,
                          widthFit(profile.maxWidth, bssWidth)});

    // A mode learned from SM power save gets no row here.
    if (operatingMode && operatingMode->source != OperatingMode::Source::smPowerSave)
        group.rows.push_back({"Operating mode", operatingMode->description(), std::nullopt, None{}});

    std::string band = profile.band ? std::string(rawValue(*profile.band)) + " GHz" : std::string(dash);
    band += "; 6 GHz " + ClientSummary::sixGHzText(profile);
    group.rows.push_back({"Band", std::move(band),
                          channel ? std::optional<std::string>(std::string(rawValue(channel->band)) + " GHz, ch "
                                                               + std::to_string(channel->primary))
                                  : std::nullopt,
                          bandFit(profile, channel)});

    group.rows.push_back({"Power",
                          profile.powerCapability ? Notation::integer(profile.powerCapability->minimum) + " to "
                                  + Notation::integer(profile.powerCapability->maximum) + " dBm"
                                                  : std::string("not sent"),
                          std::nullopt, None{}});
    return group;
}

Group security(const ClientProfile& profile, const std::optional<BSSEntry>& bss) {
    Group group{"Security", {}};
    const std::optional<RSN> rsn = bss ? bss->rsn : std::nullopt;
    const bool inUse = ClientSummary::pmfInUse(profile, rsn);

    Row mode{"Security", ClientSummary::securityText(profile.akm, inUse), std::nullopt, None{}};
    // The note continues the words "the BSS", so wpa3Note has to return a phrase that follows
    // them.
    if (rsn)
        if (auto note = ClientSummary::wpa3Note(profile, rsn)) mode.fit = Note{"the BSS " + *note};
    group.rows.push_back(std::move(mode));

    std::optional<std::string> bssAKMs;
    // An RSN that lists no AKM shows "none", while a BSS without an RSN leaves the column empty.
    if (rsn) {
        std::vector<std::string> akms;
        for (auto akm : rsn->akms) akms.push_back(std::to_string(akm));
        bssAKMs = akms.empty() ? std::string("none") : joined(akms);
    }
    group.rows.push_back({"AKM", profile.akm ? akmText(*profile.akm) : std::string("none (open)"), bssAKMs,
                          akmFit(profile.akm, rsn)});

    Row cipher{"Pairwise cipher", profile.pairwiseCipher ? cipherName(*profile.pairwiseCipher) : std::string(dash),
               std::nullopt, None{}};
    if (rsn) {
        std::vector<std::string> names;
        for (auto c : rsn->pairwiseCiphers) names.push_back(cipherName(c));
        cipher.bss = joined(names);
        // Without a known client cipher the BSS's list is still shown, but no verdict is given.
        if (profile.pairwiseCipher)
            cipher.fit = std::ranges::find(rsn->pairwiseCiphers, *profile.pairwiseCipher) != rsn->pairwiseCiphers.end()
                ? Fit(Fits{})
                : Fit(Mismatch{"not offered by the BSS"});
    }
    group.rows.push_back(std::move(cipher));

    group.rows.push_back({"PMF", Format::requirement(profile.mfpRequired, profile.mfpCapable),
                          rsn ? std::optional<std::string>(Format::requirement(rsn->mfpRequired, rsn->mfpCapable)) : std::nullopt,
                          pmfFit(profile, rsn)});

    // Only an enterprise AKM without a PMKID earns the note, as EAP then has to run in full.
    group.rows.push_back({"PMKID", profile.pmkid ? "yes, EAP is skipped" : "no", std::nullopt,
                          profile.akm && !profile.pmkid && AKM::isEnterprise(*profile.akm)
                              ? Fit(Note{"full EAP at each join"})
                              : Fit(None{})});

    // The row appears for SAE clients only, and a difference between the two sides is shown but
    // not judged.
    if (profile.akm && AKM::saeSuites().contains(*profile.akm))
        group.rows.push_back({"SAE H2E", std::string(yesNo(profile.saeHashToElement)),
                              bss ? std::optional<std::string>(yesNo(bss->saeHashToElement)) : std::nullopt, None{}});
    return group;
}

Group roaming(const ClientProfile& profile, const std::optional<BSSEntry>& bss) {
    Group group{"Roaming", {}};

    Row ft{"802.11r", profile.mobilityDomain ? mobilityText(*profile.mobilityDomain) : std::string("no"), std::nullopt,
           None{}};
    // A BSS without a mobility domain shows "no" and is not judged, even when the client announced
    // one.
    if (bss) {
        if (!bss->mobilityDomain) {
            ft.bss = "no";
        } else {
            ft.bss = mobilityText(*bss->mobilityDomain) + ", FT over the DS " + (bss->mobilityDomain->ftOverDS ? "on" : "off");
            // Without 802.11r an enterprise client repeats EAP at a roam, hence a mismatch; for
            // other clients, open ones included, it is a note.
            if (!profile.mobilityDomain)
                ft.fit = profile.akm && AKM::isEnterprise(*profile.akm) ? Fit(Mismatch{"no 802.11r, full EAP at each roam"})
                                                                        : Fit(Note{"no 802.11r"});
            else if (profile.mobilityDomain->id != bss->mobilityDomain->id)
                ft.fit = Mismatch{"another mobility domain"};
            else
                ft.fit = Fits{};
        }
    }
    group.rows.push_back(std::move(ft));

    group.rows.push_back({"802.11k", ClientSummary::rmText(profile.rmCapabilities),
                          bss ? std::optional<std::string>(ClientSummary::rmText(bss->rmCapabilities)) : std::nullopt,
                          None{}});

    Row btm{"802.11v BTM", std::string(yesNo(profile.bssTransition)),
            bss ? std::optional<std::string>(yesNo(bss->bssTransition)) : std::nullopt, None{}};
    // Judged only when the BSS supports BTM; a client that supports it on a BSS that does not gets
    // no verdict.
    if (bss && bss->bssTransition)
        btm.fit = profile.bssTransition ? Fit(Fits{}) : Fit(Note{"the AP cannot steer the client with BTM"});
    group.rows.push_back(std::move(btm));
    return group;
}

Group multiLink(const MLOCapabilities& mlo, const std::optional<BSSEntry>& bss) {
    Group group{"Multi-link", {}};
    group.rows.push_back({"Mode", ClientSummary::multiLinkText(mlo),
                          bss && bss->mld ? std::optional<std::string>("AP MLD " + bss->mld->description()) : std::nullopt,
                          None{}});
    group.rows.push_back(
        {"Links", Notation::count(static_cast<std::int64_t>(mlo.links.size()), "link"), std::nullopt, None{}});
    return group;
}

} // namespace

std::vector<Group> groups(const ClientProfile& profile, const std::optional<BSSEntry>& bss,
                          const std::optional<OperatingMode>& operatingMode) {
    // The order here is the display order. Multi-link comes last and only for a client that sent
    // MLO capabilities.
    std::vector<Group> result{radio(profile, bss, operatingMode), security(profile, bss), roaming(profile, bss)};
    if (profile.mlo) result.push_back(multiLink(*profile.mlo, bss));
    return result;
}

std::optional<std::string> widthText(const ClientProfile& profile) {
    if (!profile.maxWidth) return std::nullopt;
    std::string text = "up to " + std::to_string(*profile.maxWidth) + " MHz";
    if (profile.band) text += " on " + std::string(rawValue(*profile.band)) + " GHz";
    return text;
}

// The direction decides how serious a difference is. A client at 80 MHz on a 160 MHz BSS is a
// mismatch, since the client is the limit; a 160 MHz client on an 80 MHz BSS gets only a note. An
// unknown width on either side gives None.
Fit widthFit(std::optional<std::int64_t> client, std::optional<std::int64_t> bss) {
    if (!client || !bss) return None{};
    if (*client < *bss)
        return Mismatch{"the client uses " + std::to_string(*client) + " MHz, the BSS " + std::to_string(*bss) + " MHz"};
    if (*bss < *client) return Note{"the BSS\u2019s width sets the rate"};
    return Fits{};
}

// Tests a channel number against ranges given as a first channel and a count. The numbers carry no
// band, so the caller has to rule out 6 GHz.
bool supports(const std::vector<ChannelRange>& ranges, std::int64_t primary) {
    return std::ranges::any_of(ranges, [&](const ChannelRange& range) {
        // Has to come before the step is used: for primary 32 and a range from 36 the step is −4,
        // which divides by 4 and is below any count, so it would pass.
        if (primary < range.first) return false;
        const std::int64_t step = primary - range.first;
        // From 15 up, channels lie four numbers apart: first 36 with count 4 covers 36, 40, 44 and
        // 48, while 52 gives 16 / 4 = 4 and falls outside. Below 15 they are consecutive, so first
        // 1 with count 13 covers 1 to 13.
        if (range.first >= 15) return step % 4 == 0 && step / 4 < range.count;
        return step < range.count;
    });
}

Fit bandFit(const ClientProfile& profile, const std::optional<ChannelInfo>& channel) {
    // 6 GHz numbers its channels from 1 again, so channel 5 there would wrongly match a 2.4 GHz
    // range. An empty list means the client told nothing, not that it supports nothing.
    if (!channel || channel->band == Band::ghz6 || profile.supportedChannels.empty()) return None{};
    const std::string p = std::to_string(channel->primary);
    if (supports(profile.supportedChannels, channel->primary)) return Fits{"ch " + p + " in its channels"};
    return Mismatch{"ch " + p + " not in its supported channels"};
}

std::string akmText(std::int64_t akm) {
    std::string text = std::to_string(akm);
    if (auto name = Codes::akmName(akm)) text += " " + std::string(*name);
    return text;
}

// An open client or a BSS without an RSN gives None rather than a mismatch.
Fit akmFit(std::optional<std::int64_t> akm, const std::optional<RSN>& rsn) {
    if (!akm || !rsn) return None{};
    if (std::ranges::find(rsn->akms, *akm) != rsn->akms.end()) return Fits{"offered"};
    return Mismatch{"AKM " + std::to_string(*akm) + " not offered by the BSS"};
}

// The numbers are the suite types of the RSN cipher selectors; one not listed is shown as its
// number.
std::string cipherName(std::int64_t cipher) {
    switch (cipher) {
    case 1: return "WEP-40";
    case 2: return "TKIP";
    case 4: return "CCMP-128";
    case 5: return "WEP-104";
    case 8: return "GCMP-128";
    case 9: return "GCMP-256";
    case 10: return "CCMP-256";
    default: return std::to_string(cipher);
    }
}

Fit pmfFit(const ClientProfile& profile, const std::optional<RSN>& rsn) {
    if (!rsn) return None{};
    // First the BSS without PMF: a client that requires it cannot agree, any other simply goes
    // without.
    if (!rsn->mfpCapable && !rsn->mfpRequired)
        return profile.mfpRequired ? Fit(Mismatch{"the client requires PMF"}) : Fit(Note{"not in use"});
    // From here the BSS is capable of PMF or requires it, so a capable client is enough for it to
    // be used.
    if (profile.mfpCapable) return Fits{"in use"};
    // Only clients without the capable bit get this far, and one that sets just the required bit
    // still counts as using PMF. With neither bit, a BSS that requires PMF is a mismatch, and one
    // that is merely capable gives a note.
    if (rsn->mfpRequired) return profile.mfpRequired ? Fit(Fits{"in use"}) : Fit(Mismatch{"the BSS requires PMF"});
    return profile.mfpRequired ? Fit(Fits{"in use"}) : Fit(Note{"not in use"});
}

} // namespace veltrane::ClientFit
