/*
 * Reduces the ERP and HT protection fields of an ElementDetails to a Protection record or to one
 * line of text. Both methods go through the same ERP test, so a missing ERP element and a cleared
 * useProtection flag count alike. The wording is put together in HTProtection::text from plain
 * values.
 */
#include "elements/Details.hpp"

namespace veltrane {

std::optional<std::string_view> HTProtection::modeText(std::int64_t mode) {
    switch (mode) {
    case 1: return "non-member: a non-HT station in an overlapping BSS";
    case 2: return "20 MHz: a 20 MHz station in a 20/40 MHz BSS";
    case 3: return "non-HT mixed: a non-HT station associated";
    default: return std::nullopt;
    }
}

std::string HTProtection::text(bool erp, std::int64_t mode, std::optional<bool> nonHTPresent) {
    std::string out;
    const auto add = [&out](std::string_view part) {
        if (!out.empty()) out += "; ";
        out += part;
    };
    if (erp) add("ERP, for an 802.11b station");
    if (nonHTPresent) {
        // ERP with mode 3 and the flag set gives three parts: the 802.11b part, the non-HT mixed
        // part and the overlapping-BSS part. Mode 0 has no text of its own and adds nothing here.
        if (const auto modepart = modeText(mode)) add(*modepart);
        // Mode 1 already names the overlapping BSS.
        if (mode != 1 && *nonHTPresent) add("a non-HT station in an overlapping BSS");
    }
    return out;
}

static bool erpProtection(const ElementDetails& details) { return details.erp && details.erp->useProtection; }

std::optional<Protection> ElementDetails::protection() const {
    Protection result;
    result.erp = erpProtection(*this);
    if (htProtection && (htProtection->mode != 0 || htProtection->nonHTPresent)) result.ht = htProtection;
    if (!result.erp && !result.ht) return std::nullopt;
    return result;
}

std::optional<std::string> ElementDetails::protectionText() const {
    const bool erp = erpProtection(*this);
    if (htProtection && htProtection->mode != 0) return HTProtection::text(erp, htProtection->mode, htProtection->nonHTPresent);
    // At mode 0 a flag that is false becomes absent, so the next test can return none instead of
    // an empty text.
    const std::optional<bool> nonHT = htProtection && htProtection->nonHTPresent ? std::optional<bool>(true) : std::nullopt;
    if (!erp && !nonHT) return std::nullopt;
    return HTProtection::text(erp, 0, nonHT);
}

} // namespace veltrane
