#pragma once

// The Overview pane's decisions, without widgets: which colour set and texts the verdict banner
// wears, how a chip looks, which finding is the active one, what a finding card offers (its tags,
// its window link, its disclosure, its evidence cells, its display filter), how tall the findings
// list stands, and the options and texts of the window picker. The widgets only draw what these
// say.

#include "overview/OverviewModel.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "decode/base/MACAddress.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::OverviewRules {

// ---- the banner ----

// The colour set of the verdict banner: green or grey while nothing counts yet, else the set of
// the verdict's outcome.
struct BannerSet {
    enum class Kind { green, grey, outcome };
    Kind kind = Kind::grey;
    Outcome outcome = Outcome::undecided; ///< read only for `outcome`
    friend bool operator==(const BannerSet&, const BannerSet&) = default;
};
BannerSet bannerSet(const OverviewModel::Verdict& verdict);

struct BannerTexts {
    std::optional<std::string> overline; ///< drawn in capitals
    std::string title;
    std::optional<std::string> line;
    friend bool operator==(const BannerTexts&, const BannerTexts&) = default;
};
BannerTexts bannerTexts(const OverviewModel::Verdict& verdict);

// The banner that stands in for the verdict while only a reconnect would reveal the client.
BannerTexts reconnectTexts();

// ---- chips and the not-seen warning ----

struct ChipLook {
    enum class Tint { primary, green, amber, red };
    std::optional<std::string> symbol;
    bool semibold = false; ///< the symbol's weight
    Tint tint = Tint::primary;
    friend bool operator==(const ChipLook&, const ChipLook&) = default;
};
ChipLook chipLook(OverviewModel::Chip::Kind kind);

// "m:ss" of the floored seconds, minutes not capped at 59; "–" for a value that is not finite or
// whose floor lies beyond the range of an int.
std::string notSeenText(double seconds);

struct NotSeenWarning {
    std::string text;
    std::string symbol;
    friend bool operator==(const NotSeenWarning&, const NotSeenWarning&) = default;
};
NotSeenWarning notSeenWarning(const std::string& notSeen, bool searching);

// ---- the active finding ----

// The finding whose window the user chose last, with the window the store took for it.
struct ChosenWindow {
    RuleName rule;
    WindowSelection window;
    friend bool operator==(const ChosenWindow&, const ChosenWindow&) = default;
};
// The chosen finding while the store still judges the window it chose; otherwise none.
std::optional<RuleName> activeRule(const std::optional<ChosenWindow>& chosen, const WindowSelection& storeWindow);

// ---- a finding card ----

struct TagText {
    std::string text;
    std::string help;
    friend bool operator==(const TagText&, const TagText&) = default;
};
// The other side or "note", "unconfirmed", then the count of occurrences from two on.
std::vector<TagText> tags(const OverviewModel::Finding& finding);

// More text, evidence or the unconfirmed line: what the disclosure opens.
bool hasMore(const OverviewModel::Finding& finding);

// The ink outcome of the number and zone: the finding's outcome when it decides, else none.
std::optional<Outcome> findingInk(const OverviewModel::Finding& finding, bool decides);

// The zone's title in capitals; empty without a zone.
std::string zoneCaption(const OverviewModel::Finding& finding);

enum class WindowLink { badge, timeLink, none };
// The badge while this finding's window is judged, else the time link when the finding names a
// time and a window, else nothing.
WindowLink windowLink(const OverviewModel::Finding& finding, const std::optional<std::string>& active);

// The display filter of the finding's window for the client's addresses; none without a window.
std::optional<std::string> copyFilter(const OverviewModel::Finding& finding, const std::vector<MACAddress>& addresses);

// ---- the findings list ----

enum class ListHeight { full, firstTwo };
// While recording, with none open, three findings or more stand in the height of the first two.
ListHeight listHeight(bool steady, std::size_t findings, bool anyOpen);

// ---- the window picker ----

// Whole session, the last 60, 120 and 300 s.
const std::array<WindowSelection, 4>& presets();
// The current window first when it is no preset, then the presets.
std::vector<WindowSelection> windowOptions(const WindowSelection& current);
// "Whole session", "Last 90 s", or the clock span of a span counted from `snapshot`'s start (from
// 0 without a snapshot).
std::string windowText(const WindowSelection& window, const SessionSnapshot* snapshot);

// ---- the "Listening" card ----

// Shown while recording when there is a radio row, a reference client or a status to tell.
bool showsLock(const OverviewModel& model);
// A radio's summary: channel and place (the present ones) joined by " · ", "–" when neither is
// known; the reason, when there is one, follows in a quieter ink.
struct LockSummary {
    std::string line;
    std::optional<std::string> reason;
    friend bool operator==(const LockSummary&, const LockSummary&) = default;
};
LockSummary lockSummary(const OverviewModel::LockRow& row);
// The reference client's name, "Own device" without one.
std::string referenceName(const OverviewModel::ReferenceLine& reference);

} // namespace veltrane::OverviewRules
