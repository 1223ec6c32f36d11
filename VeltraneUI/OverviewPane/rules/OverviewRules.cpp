/*
 * Pure functions that turn the overview's model values into what the pane shows: banner colours
 * and texts, chip looks, tags, window choices and lock lines. They keep no state apart from the
 * constant preset list, so equal inputs give equal results. Missing data comes out as an empty
 * optional or a dash, which leaves the widgets to decide only about layout.
 */
#include "OverviewRules.hpp"

#include "overview/PathZone.hpp"
#include "overview/WiresharkFilter.hpp"
#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <cctype>
#include <climits>
#include <cmath>

namespace veltrane::OverviewRules {

BannerSet bannerSet(const OverviewModel::Verdict& verdict) {
    // The outcome counts only for Kind::outcome; here undecided just fills the field.
    if (verdict.nothingYet) return {verdict.allGood ? BannerSet::Kind::green : BannerSet::Kind::grey, Outcome::undecided};
    return {BannerSet::Kind::outcome, verdict.outcome};
}

// The short text of the first finding that decides the verdict.
static std::optional<std::string> decidingShort(const OverviewModel::Verdict& verdict) {
    // The order of the findings matters: the first that supports the lead gives the text, even if
    // later ones do too.
    for (const auto& finding : verdict.findings)
        if (finding.supportsLead(verdict)) return finding.shortText;
    return std::nullopt;
}

BannerTexts bannerTexts(const OverviewModel::Verdict& verdict) {
    BannerTexts texts;
    texts.title = verdict.title();
    if (verdict.nothingYet) {
        // A finished session with nothing to judge has a title only, with neither overline nor
        // line.
        if (!verdict.finished) texts.overline = "So far";
        return texts;
    }
    texts.overline = verdict.lead;
    // The verdict's own reason goes first; a finding's short text is the fallback, and the line
    // stays empty when there is neither.
    texts.line = verdict.reason ? verdict.reason : decidingShort(verdict);
    return texts;
}

BannerTexts reconnectTexts() {
    return {"Waiting for the client", "Not heard on the air",
            "Possibly a Wi-Fi 7 multi-link address, which only a reconnect reveals."};
}

ChipLook chipLook(OverviewModel::Chip::Kind kind) {
    using Kind = OverviewModel::Chip::Kind;
    switch (kind) {
    case Kind::plain: return {std::nullopt, false, ChipLook::Tint::primary};
    case Kind::good: return {"checkmark", true, ChipLook::Tint::green};
    case Kind::warning: return {"exclamationmark.triangle.fill", false, ChipLook::Tint::amber};
    case Kind::failure: return {"xmark", true, ChipLook::Tint::red};
    }
    return {};
}

std::string notSeenText(double seconds) {
    // Converting a double outside the int range is undefined: such a value has no text.
    if (!std::isfinite(seconds)) return "\u2013";
    const double floored = std::floor(seconds);
    // The check is on the floored value, so a fraction just above INT_MAX still passes and the
    // cast below is always in range.
    if (floored < double(INT_MIN) || floored > double(INT_MAX)) return "\u2013";
    const int n = static_cast<int>(floored);
    // Minutes are not split into hours: 125.9 seconds floors to 125 and gives "2:05", and 3600
    // gives "60:00".
    return fmt::format("{}:{:02}", n / 60, n % 60);
}

NotSeenWarning notSeenWarning(const std::string& notSeen, bool searching) {
    if (searching) return {"Client not seen for " + notSeen + ", searching", "magnifyingglass"};
    return {"Client not seen for " + notSeen, "exclamationmark.triangle.fill"};
}

std::optional<RuleName> activeRule(const std::optional<ChosenWindow>& chosen, const WindowSelection& storeWindow) {
    // A chosen window counts only while the store still holds it. Once another window is set
    // elsewhere, no rule is active, without anyone clearing the choice.
    if (chosen && chosen->window == storeWindow) return chosen->rule;
    return std::nullopt;
}

std::vector<TagText> tags(const OverviewModel::Finding& finding) {
    std::vector<TagText> out;
    // The two exclude each other: a finding against the verdict gets no "note" tag even when it is
    // also a note. The tags below are added independently.
    if (finding.against) out.push_back({*finding.against, "Points to another side than the verdict"});
    else if (finding.note) out.push_back({"note", "Seen, not counted as abnormal"});
    if (finding.unconfirmed) out.push_back({"unconfirmed", "Rule not yet confirmed in a recording"});
    if (const auto count = finding.markCount(); count >= 2)
        out.push_back({fmt::format("{}\u00d7", count),
                       fmt::format("Found {} times. The time shown is the one named.", count)});
    return out;
}

bool hasMore(const OverviewModel::Finding& finding) {
    return finding.extraText() || !finding.evidence.empty() || finding.unconfirmed;
}

std::optional<Outcome> findingInk(const OverviewModel::Finding& finding, bool decides) {
    // Only a finding that decides the verdict is coloured by its outcome.
    if (!decides) return std::nullopt;
    return finding.outcome;
}

std::string zoneCaption(const OverviewModel::Finding& finding) {
    if (!finding.zone) return {};
    std::string text(title(*finding.zone));
    // The cast to unsigned char is needed because toupper() is undefined for negative values,
    // which a plain char can hold.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

WindowLink windowLink(const OverviewModel::Finding& finding, const std::optional<std::string>& active) {
    // Only the presence of the active text matters here; it wins over the link even when the
    // finding has no window.
    if (active) return WindowLink::badge;
    if (finding.when && finding.window) return WindowLink::timeLink;
    return WindowLink::none;
}

std::optional<std::string> copyFilter(const OverviewModel::Finding& finding, const std::vector<MACAddress>& addresses) {
    if (!finding.window) return std::nullopt;
    return WiresharkFilter::expression(addresses, finding.window->start, finding.window->end);
}

ListHeight listHeight(bool steady, std::size_t findings, bool anyOpen) {
    // With two findings or fewer there is nothing to scroll, and an open one needs the full
    // height. So three closed findings in a steady list give firstTwo, and opening one gives full.
    return steady && !anyOpen && findings >= 3 ? ListHeight::firstTwo : ListHeight::full;
}

const std::array<WindowSelection, 4>& presets() {
    static const std::array<WindowSelection, 4> list{WindowSelection::whole(), WindowSelection::trailing(60),
                                                     WindowSelection::trailing(120), WindowSelection::trailing(300)};
    return list;
}

// A trailing window of 60 seconds is a preset, so the list has the four presets. One of 90 seconds
// is put in front and makes five, so the current window is always found in the list.
std::vector<WindowSelection> windowOptions(const WindowSelection& current) {
    std::vector<WindowSelection> options;
    bool preset = false;
    for (const auto& p : presets()) preset = preset || p == current;
    if (!preset) options.push_back(current);
    options.insert(options.end(), presets().begin(), presets().end());
    return options;
}

std::string windowText(const WindowSelection& window, const SessionSnapshot* snapshot) {
    if (std::holds_alternative<WindowSelection::Whole>(window.value)) return "Whole session";
    if (const auto* trailing = std::get_if<WindowSelection::Trailing>(&window.value))
        return "Last " + Format::number(trailing->seconds) + " s";
    const auto& span = std::get<WindowSelection::Span>(window.value);
    const SessionSnapshot none;
    const SessionSnapshot& base = snapshot ? *snapshot : none;
    // A span counts from the session's start: 10 to 20 with a start of 1000 becomes 1010 to 1020.
    // Without a snapshot, a default one supplies the start and the clock.
    return base.clockSpan(TimeWindow{span.start + base.start, span.end + base.start});
}

bool showsLock(const OverviewModel& model) {
    return !model.lock.empty() || model.reference.has_value() || !model.statusLine.empty();
}

LockSummary lockSummary(const OverviewModel::LockRow& row) {
    LockSummary summary;
    for (const std::string* part : {&row.channel, &row.place}) {
        if (part->empty()) continue;
        // The separator goes in only after some text, so a row with just a place shows no leading
        // dot.
        if (!summary.line.empty()) summary.line += " \u00b7 ";
        summary.line += *part;
    }
    if (summary.line.empty()) summary.line = "\u2013";
    if (!row.reason.empty()) summary.reason = row.reason;
    return summary;
}

std::string referenceName(const OverviewModel::ReferenceLine& reference) {
    return reference.name ? *reference.name : "Own device";
}

} // namespace veltrane::OverviewRules
