#pragma once

// The small builders that turn report data into finished Markdown: whole lines, bullet lists,
// pieces of text and cells, and the look-ups several sections share. Each is a pure function of
// its arguments: it reads no clock, file or setting, never fails, and leaves a line or cell out
// (none) when its value is missing. Times reach text only through the report writer's text
// functions.
//
// A text that comes from outside (an AP's name, the user's label, an SSID) is escaped where it
// enters a line here; the lines and cells that take texts the report writes itself (bullets,
// parenthesized parts, key and value pairs) place them as given.

#include "capturefiles/report/ReportContext.hpp"

#include "analysis/RateInfo.hpp"
#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APNames.hpp"
#include "hints/engine/Steps.hpp"
#include "hints/facts/DelayFacts.hpp"
#include "hints/base/Outcome.hpp"
#include "host/AppBuild.hpp"
#include "recording/SessionMetadata.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;
struct BSSEntry;
struct FrameSummary;
template <typename T>
struct PerRadio;

namespace SessionReport {

// ---- lines ----

// "Judged over the whole session, " + span + "."; none without both ends.
std::optional<std::string> wholeSessionLine(std::optional<double> start, std::optional<double> end,
                                            const TextFunctions& text);
// "Judged over the window " + span + "."; none without a window.
std::optional<std::string> windowLine(const std::optional<TimeWindow>& window, const TextFunctions& text);
// "Found in the window " + span + "."; none without a window.
std::optional<std::string> foundInWindowLine(const std::optional<TimeWindow>& window, const TextFunctions& text);

// One line per (label, recordings) pair: the label (escaped: it may be an AP's name) + " in " +
// the count + " (" + each recording's date and outcome label, joined by ", " + ")". `date` writes
// a time in seconds since 1970.
std::vector<std::string> earlierLines(const std::vector<std::pair<std::string, std::vector<Earlier>>>& pairs,
                                      const std::function<std::string(double)>& date);

// "AP side", "client side", …; "not judged" for a recording never judged.
std::string outcomeLabel(std::optional<Outcome> outcome);

// "- " + text + "." for each text.
std::vector<std::string> bulletLines(const std::vector<std::string>& texts);

// "- **" + the lack, first character upper-cased + "**: " + the next visit + "." (+ " Optional.").
std::vector<std::string> stepLines(const std::vector<Step>& steps);
// "- " + the limit's text, first character upper-cased + ".".
std::vector<std::string> limitLines(const std::vector<StepLimit>& limits);

// The shortfall messages of each listed radio that has one, radio by radio.
std::vector<std::string> shortfallLines(const std::vector<Radio>& radios, const SessionAnalyzer& analyzer);

// The text with its first character upper-cased, the rest kept; an empty text stays empty.
std::string upperFirst(std::string text);

// ---- pieces of text and cells ----

// ", center1 " + MHz.
std::optional<std::string> centerText(std::optional<std::int64_t> mhz);
// ", up to " + MHz + " MHz".
std::optional<std::string> widthText(std::optional<std::int64_t> mhz);
// ", 2.4 GHz", ", 5 GHz" or ", 6 GHz".
std::optional<std::string> bandText(std::optional<Band> band);
// " (" + text + ")".
std::optional<std::string> parenthesized(const std::optional<std::string>& text);
// "each client to " + text.
std::optional<std::string> eachClientText(const std::optional<std::string>& text);
// "found again " + time + (" on " + BSSID); none without a found time.
std::optional<std::string> foundAgainText(std::optional<double> found, std::optional<MACAddress> bssid,
                                          const TextFunctions& text);
// The signal in dBm + ", the quieter chain".
std::optional<std::string> quieterChainText(std::optional<double> dBm);
// The share as a percentage with `digits` fraction digits ("–" when not finite).
std::optional<std::string> percentText(std::optional<double> share, int digits);
// The suite type + " (" + its name + ")" when the AKM table names it.
std::optional<std::string> akmText(std::optional<std::int64_t> akm);
// "capA 1 frame", "capB 0 frames": the frames each fetch added.
std::vector<std::string> radioFramesTexts(const std::vector<SessionMetadata::Detachment::Fetched>& fetched);
// address + " from " + time, for each address the client took up.
std::vector<std::string> addressesSince(const std::vector<std::pair<MACAddress, double>>& addresses,
                                        const TextFunctions& text);
std::vector<std::string> addressesSince(const std::vector<SessionMetadata::Client::Address>& addresses,
                                        const TextFunctions& text);
std::vector<std::string> addressTexts(const std::vector<MACAddress>& addresses);
// "yes" or "no" for each flag.
std::vector<std::string> yesNoTexts(const std::vector<bool>& flags);
// (the rate's text, its count) in the table's own order; the caller sorts.
std::vector<std::pair<std::string, std::int64_t>> rateCounts(const std::map<RateInfo, std::int64_t>& rates);
// The present texts, in order.
std::vector<std::string> presentTexts(const std::vector<std::optional<std::string>>& texts);

// ---- small cell formatters for the row builders ----

std::string integerText(std::int64_t n);
// Notation's dBm.
std::string signalText(double dBm);
// The delay figures as the facts write them; empty when absent.
std::string delayText(const std::optional<DelayFacts::Figures>& figures);
// Mist's latency text ("12 ms", "1.5 s"); empty when absent.
std::string latencyCell(std::optional<double> seconds);
// Whole milliseconds with U+2212 for a minus ("–" when not finite); empty when absent.
std::string millisecondCell(std::optional<double> seconds);

// ---- look-ups and tests ----

// The present first (or last) frame times of the radios' summaries, capA first.
std::vector<double> firstFrameTimes(const PerRadio<FrameSummary>& frames);
std::vector<double> lastFrameTimes(const PerRadio<FrameSummary>& frames);

// The BSS table's entry of the BSSID; null without a BSSID or an entry.
const BSSEntry* bssEntry(std::optional<MACAddress> bssid, const SessionAnalyzer& analyzer);

// The AP's name for the BSSID from the metadata's `aps`, else its `siteAPs`, escaped for a line
// of the report; none without a BSSID, metadata or a name.
std::optional<std::string> apName(std::optional<MACAddress> bssid, const SessionMetadata* metadata);

// The BSS's SSID ("hidden" when empty or all zero, control bytes as escapes, Markdown escaped) +
// " (" + BSSID + ")"; the BSSID alone when the entry is missing or has no SSID; none without a BSSID.
std::optional<std::string> bssLabel(std::optional<MACAddress> bssid, const BSSEntry* entry);

// Whether two builds are the same: by commit when both carry one, else by version when both do,
// else false; none when either build is unknown.
std::optional<bool> sameBuild(const std::optional<AppBuild>& recorded, const std::optional<AppBuild>& current);

// The band of the client's serving BSS at a time (the latest serving BSS without one), the
// fallback BSSID when the client had none yet; none when the BSS, its channel or the band of its
// primary frequency is unknown.
std::optional<Band> servingBand(std::optional<double> time, const SessionAnalyzer& analyzer,
                                std::optional<MACAddress> fallback);

// Whether the AP names name any of the entries' BSSIDs, by radio or by tail.
bool anyNamedAP(const std::vector<const BSSEntry*>& entries, const APNames& names);

// A recorded frame's number in the exported pcapng (`frame` counts the radio's records from 1);
// none without an export list for the radio, past its end, or for a frame left out.
std::optional<std::int64_t> exportNumber(Radio radio, std::int64_t frame,
                                         const std::optional<std::map<Radio, std::vector<std::int64_t>>>& numbers);

// The text functions' results, empty when the function is unset, so that a builder never throws.
std::string timeOf(const TextFunctions& text, double time);
std::string spanOf(const TextFunctions& text, double start, double end);
std::string frameOf(const TextFunctions& text, std::int64_t frame, std::optional<Radio> radio);

} // namespace SessionReport
} // namespace veltrane
