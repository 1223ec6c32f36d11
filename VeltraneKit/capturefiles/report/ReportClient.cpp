/*
 * Builds the Markdown lines of the report's two sections on the client's link from the link
 * analyzer and the prepared facts. clientLines and metricsLines are the entry points; each fills
 * one list of lines in document order. The helpers in the unnamed namespace append to the caller's
 * list, while the shared parts return their own lines, which metricsLines then appends. Totals per
 * frequency are worked out once there and feed the link table, the rates and the power save part.
 * Parts with an early return leave out their paragraph along with their table, so no text stands
 * without its figures.
 */
#include "capturefiles/report/ReportClient.hpp"

#include "analysis/LinkAnalyzer.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "analysis/WakeSplit.hpp"
#include "capturefiles/report/ReportDocument.hpp"
#include "capturefiles/report/ReportLines.hpp"
#include "capturefiles/report/ReportRejudge.hpp"
#include "capturefiles/report/ReportRows.hpp"
#include "capturefiles/report/ReportSections.hpp"
#include "capturefiles/report/ReportTables.hpp"
#include "host/Notation.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::SessionReport {

namespace {

using Lines = std::vector<std::string>;

using Rows = std::vector<std::vector<std::string>>;

// The row order of every table by direction here: linkRows walks it itself, the other tables pass
// a copy to their row builders.
constexpr std::array<Direction, 2> bothDirections{Direction::downlink, Direction::uplink};




// A table of keys and values has no column titles, so both header cells are empty.
void pairTable(Lines& lines, const std::vector<std::pair<std::string, std::string>>& pairs) {
    table(lines, {"", ""}, pairRows(pairs));
}


std::string yesNo(bool flag) { return flag ? "yes" : "no"; }

// Required is tested first, because a profile with both flags set would otherwise read only as
// capable.
std::string pmfText(const ClientProfile& profile) {
    if (profile.mfpRequired) return "required";
    if (profile.mfpCapable) return "capable";
    return "no";
}

// The block ack and carried paragraphs both quote the threshold through this, so that their text
// follows the configured share, without decimals.
std::string captureShareText(const HintConfiguration& configuration) {
    return Notation::percent(configuration.minimumCaptureShare, 0);
}

// Writes the paragraph on how to read the figures, then one table that joins the counters of the
// window with the intervals inside it.
void blockAckPart(Lines& lines, const Prepared& prepared, const LinkAnalyzer& link) {
    paragraph(lines,
              "BA success is an estimate. Per Block Ack, the bits count up to and including the highest acknowledged "
              "bit. Lost is a 0 bit below the highest 1. Given up is what a Block Ack Request moved past before a "
              "Block Ack settled it. Sent again is the part of those that the sensor then captured with the retry "
              "bit. Empty is a Block Ack without an acknowledged bit. Tail lost stands apart from BA success. It "
              "counts the MPDUs the sensor captured in the A-MPDU a Block Ack answers, above its highest "
              "acknowledged bit, sent but not received. The retry bit is as the sensor saw it. Captured is the "
              "share of the delivered MPDUs the sensor decoded. Below " +
                  captureShareText(prepared.configuration) +
                  " the retry bit and the rates describe only the frames it could decode, and the hints leave them "
                  "out.");
    paragraph(lines, "Block Acks " + prepared.spanPhrase + ".");
    const auto counts = link.blockAcks().counts(prepared.window);
    // A copy, since the intervals outside the window are erased from it below. The counts above
    // take the window themselves; the intervals come for the whole session.
    auto intervals = link.blockAcks().intervals();
    // An interval belongs to the window by its start alone: one that starts inside and ends after
    // it is kept whole. Without a window all of them stay.
    if (const auto& window = prepared.window)
        std::erase_if(intervals, [&](const BlockAckInterval& interval) { return !window->containsHalfOpen(interval.start); });
    // Two configurations meet here: the capture share comes from the hints' one, the least number
    // of Block Acks for a rate from the analyzer's.
    table(lines,
          {"Direction", "Block Acks", "Delivered", "Lost", "Given up", "Sent again", "Empty", "BA success", "Tail lost",
           "Captured", "Intervals with a rate"},
          blockAckRow({bothDirections.begin(), bothDirections.end()}, counts, prepared.configuration, intervals,
                      prepared.analyzer.configuration.minimumBlockAcks));
}

// Adds nothing when neither direction carried anything; otherwise the text grows by optional
// sentences before it is written, so it has to be complete before the paragraph call moves it
// away.
void carriedPart(Lines& lines, const Prepared& prepared) {
    const auto carried = carriedByDirection({bothDirections.begin(), bothDirections.end()}, prepared.facts);
    if (carried.empty()) return;
    const auto below = captureShareText(prepared.configuration);
    std::string text = "Carried at layer 2 " + prepared.spanPhrase +
                       " counts the data MPDUs sent the first time, MAC and CCMP headers included. The MPDUs the "
                       "sensor missed count by the sequence numbers skipped, at the mean length of those it decoded. "
                       "Below " +
                       below +
                       " decoded it is an estimate. Airtime is the share of the span that the direction’s data "
                       "frames took, scaled up by the share captured. On the air is what the direction carried per "
                       "second of that airtime. Of the rate is that as a share of the data frames’ median PHY rate. "
                       "Preambles, acknowledgements and frames sent again take the rest.";
    // The sentence on free channel time is optional and adds nothing when the facts give none.
    text += channelFreeText(prepared.facts.channelFree()).value_or("");
    // Said, or a day's gap between two captures would seem to be judged as well.
    if (prepared.unheard >= FrameStretches::gap)
        text += " The rates leave out the " + Notation::duration(prepared.unheard) +
                " between the stretches of the session in which no radio heard a frame.";
    paragraph(lines, std::move(text));
    table(lines, {"Direction", "Carried", "Decoded", "Airtime", "On the air", "Of the rate"},
          carriedRow(carried, prepared.facts));
}

// Two independent paragraphs: the AP's other stations as its Block Acks show them, and the radio's
// clients as the cloud counts them. Either may be absent without the other.
void neighboursPart(Lines& lines, const Prepared& prepared) {
    const auto& facts = prepared.facts;
    if (facts.others)
        paragraph(lines, othersUplinkText(facts.uplinkSuccess, *facts.others) +
                             " From the AP’s Block Acks to each, as the client’s uplink, " + prepared.spanPhrase +
                             ". Their Block Ack Requests are not in the capture, so nothing counts as given up for "
                             "them.");
    if (facts.radioClients)
        paragraph(lines, radioClientsText(*facts.radioClients) + toClientText(facts.mistSentAgain).value_or("") +
                             " Each client’s share is over a refresh of Mist’s counts, about a minute, from " +
                             std::to_string(prepared.configuration.radioClientFrames) + " of the AP’s frames, " +
                             prepared.spanPhrase + ".");
}

void ratesPart(Lines& lines, const Prepared& prepared, const std::map<std::int64_t, LinkInterval>& totals) {
    // A direction whose frames carried no rate has no distribution to show.
    auto distributions = rateDistributionByDirection(totals);
    // A direction goes only when all five parts are empty. One with 12 legacy frames and no MCS
    // stays, as its legacy count is not 0, and gets its row.
    std::erase_if(distributions, [](const auto& entry) {
        const auto& d = entry.second;
        return d.mcs.empty() && d.spatialStreams.empty() && d.widths.empty() && d.legacy == 0 && d.withoutMCS == 0;
    });
    // Tested after the erasing, so that the paragraph is not written above a table without rows.
    if (distributions.empty()) return;
    paragraph(lines, "The rates of the data frames " + prepared.spanPhrase +
                         ", as shares of the frames that give each. The median rate is the median PHY rate, for the "
                         "downlink beside the highest the client and its BSS allow.");
    table(lines, {"Direction", "Median rate", "MCS", "Spatial streams", "Width", "Legacy rate", "No MCS"},
          rateRow({bothDirections.begin(), bothDirections.end()}, distributions, prepared.facts));
}

// Splits the AP's downlink into what follows a wake and the rest, over the same window and totals
// as the other metrics, so that its table can be read beside theirs.
WakeSplit wakeSplit(const LinkAnalyzer& link, const std::optional<TimeWindow>& window,
                    const std::map<std::int64_t, LinkInterval>& totals) {
    const auto counts = link.blockAcks().counts(window);
    // Looked up with find, as the map may lack the downlink; zero counts then stand in for it.
    const auto downlink = counts.find(Direction::downlink);
    return WakeSplit::make(*link.blockAcks().wakes, window, totals,
                           downlink == counts.end() ? BlockAckCounts{} : downlink->second);
}

} // namespace

// The pairs are the table's rows in order and also the key by which clientLines merges repeated
// requests. A row that differs from one request to the next, such as a time or a frame number,
// would give each retry a section of its own.
std::vector<std::pair<std::string, std::string>> profilePairs(const ClientProfile& profile) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.emplace_back("Address", profile.address.description() + " → " + profile.bssid.description());
    pairs.emplace_back("PHY", std::string(name(profile.phy)) + ", " + std::to_string(profile.spatialStreams) +
                                  " spatial streams" + widthText(profile.maxWidth).value_or(""));
    pairs.emplace_back("6 GHz", yesNo(profile.sixGHz));
    pairs.emplace_back("AKM", akmText(profile.akm).value_or("?"));
    pairs.emplace_back("PMF", pmfText(profile));
    // False when the request carried no such capabilities; the test before the && keeps the empty
    // optional from being read.
    const bool rrm = profile.rmCapabilities && profile.rmCapabilities->hasRoamingMeasurement();
    // The three flags stand in the order of the label: 11k, 11v, 11r. For 11r the presence of a
    // mobility domain is what counts, not its value.
    pairs.emplace_back("11k / 11v / 11r",
                       joined(yesNoTexts({rrm, profile.bssTransition, profile.mobilityDomain.has_value()}), " / "));
    pairs.emplace_back("SAE H2E", yesNo(profile.saeHashToElement));
    // Without a known meaning the row reads "no"; otherwise the meaning follows the "yes".
    const auto pmkid = profile.pmkidMeaning();
    pairs.emplace_back("PMKID", pmkid ? "yes: " + std::string(*pmkid) : "no");
    if (const auto& power = profile.powerCapability)
        pairs.emplace_back("Power Capability",
                           Notation::integer(power->minimum) + " to " + Notation::integer(power->maximum) + " dBm");
    // Multi-link rows exist only for a profile that has the data: one for the mode and the MLD
    // address, then one per link.
    if (const auto& mlo = profile.mlo) {
        pairs.emplace_back("MLO", std::string(rawValue(mlo->mode)) + ", MLD " + mlo->mldAddress.description());
        // A link with ID 1 is labelled "Link 1"; one without an ID is labelled "Link association".
        for (const auto& link : mlo->links)
            pairs.emplace_back("Link " + (link.linkID ? std::to_string(*link.linkID) : std::string("association")),
                               link.address.description() + ", " + std::string(name(link.phy)) +
                                   bandText(link.band).value_or("") + widthText(link.maxWidth).value_or(""));
    }
    return pairs;
}

Lines txopLines(const std::map<Direction, TxopCounts>& counts, const std::string& spanPhrase) {
    Lines lines;
    if (!anyRTS(counts)) return lines;
    // This one flag decides the extra sentence, the extra column and what the row builder is told.
    // The three must agree, or the cells would no longer stand under their titles.
    const bool noBlockAck = anyNoBlockAck(counts);
    std::string text = "TXOPs that start with an RTS, " + spanPhrase +
                       ". Delivered means a Block Ack or ACK came within the RTS’s duration. Unanswered means no CTS "
                       "to the client (uplink) or to the AP (downlink). A receiver that is busy, dozing or away "
                       "leaves an RTS unanswered just as interference does. A CTS without an answer is the data lost "
                       "whole, which BA success does not count.";
    if (noBlockAck)
        text += " Without the CTS to the AP in the recording, the AP’s RTS again within 2 ms is unanswered and the "
                "rest of the downlink’s failures No Block Ack.";
    paragraph(lines, std::move(text));
    // Six columns in the end, or seven with No Block Ack, which goes before Failed.
    std::vector<std::string> header{"Direction", "RTS", "Delivered", "Unanswered", "CTS without answer"};
    if (noBlockAck) header.emplace_back("No Block Ack");
    header.emplace_back("Failed");
    table(lines, header, txopRow({bothDirections.begin(), bothDirections.end()}, counts, noBlockAck));
    return lines;
}

Lines delayLines(const std::optional<DelayFacts>& delays, const std::string& spanPhrase) {
    Lines lines;
    if (!delays) return lines;
    // One of the three is enough for the table: a hold alone, a later attempt alone or a gap alone
    // still shows it.
    if (!delays->powerSave && delays->retry.empty() && delays->gap.empty()) return lines;
    paragraph(lines,
              "Delay at layer 2 " + spanPhrase +
                  ", as the 95th percentile, the longest and the count. The AP’s hold runs from the first beacon "
                  "whose TIM flags the client’s AID to the AP’s first data frame to it. It needs the AID from the "
                  "client’s (re)association response in the capture. A later attempt runs from a Block Ack that left "
                  "an MPDU at 0 to the one that set it, and is a lower bound. Gaps lie between two Block Acks that "
                  "delivered while the flow ran, the client was awake and the sensor listened. None of these is a "
                  "round trip.");
    table(lines, {"Direction", "AP’s hold", "Later attempt", "Gaps"},
          delayRows({bothDirections.begin(), bothDirections.end()}, *delays, delayText));
    return lines;
}

// Walks the map by frequency, so the rows ascend, and skips a direction that the link has no
// metrics for. Cells without a basis stay empty instead of showing a zero.
Rows linkRows(const std::map<std::int64_t, LinkInterval>& totals) {
    Rows rows;
    for (const auto& [frequency, interval] : totals) {
        for (const auto direction : bothDirections) {
            const auto found = interval.directions.find(direction);
            if (found == interval.directions.end()) continue;
            const auto& metrics = found->second;
            // Stays empty without data frames, which also avoids dividing by zero. With 3 retries
            // in 40 data frames the share is 0.075, written with one decimal.
            std::string retries;
            if (metrics.dataFrames >= 1)
                retries = percentText(static_cast<double>(metrics.retries) / static_cast<double>(metrics.dataFrames), 1)
                              .value_or("");
            // The mean of the readings: a sum of -130 over 2 readings gives -65 dBm. Without a
            // reading the cell stays empty.
            std::string signal;
            if (metrics.signal.count >= 1)
                signal = Notation::dBm(metrics.signal.sum / static_cast<double>(metrics.signal.count));
            // The cells follow the header that metricsLines writes for this table, so a column has
            // to be added in both places. Airtime is divided by 1000 to give milliseconds: 12340
            // becomes 12.34, written with one decimal.
            rows.push_back({Notation::frequencyChannelText(frequency), std::string(directionWord(direction)),
                            std::to_string(metrics.frames), std::to_string(metrics.dataFrames), retries,
                            Notation::decimal(static_cast<double>(metrics.airtime) / 1000.0, 1) + " ms",
                            std::to_string(metrics.sequenceGaps), signal, joined(rateList(metrics.rates), "; ")});
        }
    }
    return rows;
}

Lines powerSaveLines(const std::map<std::int64_t, LinkInterval>& totals, const WakeSplit& split,
                     const std::string& spanPhrase) {
    Lines lines;
    // The two lists run in parallel: entry n of both describes the same link, so they are only
    // ever extended together.
    std::vector<std::int64_t> frequencies;
    std::vector<SessionSummary::PowerSave> records;
    for (const auto& [frequency, interval] : totals) {
        const auto& counts = interval.powerSave;
        // Only the four power save counters decide. A link with OFDMA triggers alone is left out.
        if (counts.framesWithPM == 0 && counts.dozeTransitions == 0 && counts.nullFrames == 0 && counts.psPolls == 0)
            continue;
        frequencies.push_back(frequency);
        // The counters are put into the session summary's record, the form in which powerSaveRows
        // takes them.
        SessionSummary::PowerSave record;
        record.frequency = frequency;
        record.framesWithPM = counts.framesWithPM;
        record.dozeTransitions = counts.dozeTransitions;
        record.nullFrames = counts.nullFrames;
        record.psPolls = counts.psPolls;
        record.triggers = interval.ofdma.triggers;
        record.multiSTAAcks = interval.ofdma.multiSTAAcks;
        records.push_back(record);
    }
    // Leaves before the heading is written, and before the wake split, which is then not shown
    // either, whatever it counts.
    if (frequencies.empty()) return lines;
    paragraph(lines, "### Power save");
    paragraph(lines, "Per link " + spanPhrase +
                         ": the frames with PM, the doze announcements (the PM bit from 0 to 1), Null and PS-Poll.");
    table(lines, {"Link", "Frames with PM", "Doze announcements", "Null", "PS-Poll"},
          powerSaveRows(frequencies, records));
    // Without a wake there is nothing to compare, so the part ends after the table per link.
    if (split.wakes <= 0) return lines;
    paragraph(lines, Notation::count(split.wakes, "wake") + ", " + std::to_string(split.withDownlink) +
                         " with downlink. The table sets the AP’s downlink right after a wake against the rest.");
    table(lines, {"Downlink", "AP’s data frames", "Retry bit", "Retry share", "Delivered", "Lost"},
          wakeRow({{"Right after a wake", split.bursts}, {"Otherwise", split.otherwise}}));
    return lines;
}

Lines clientLines(const Prepared& prepared, const LinkAnalyzer& link) {
    Lines lines;
    paragraph(lines, "## Client");
    // A client that retries sends the same request again and again: one section per distinct
    // profile, in the order first seen, with how many requests carried it.
    struct Sent {
        // Pointers to the link's profiles, not copies: the profiles must stay in place until the
        // sections are written below. For a single request both point to the same one.
        const ClientProfile* first;
        const ClientProfile* last;
        std::int64_t requests;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    std::vector<Sent> distinct;
    // From a request's kind and rows to its index in `distinct`. The kind is part of the key
    // because the rows do not tell it. An index stays valid when the vector grows, where a pointer
    // to an element would not.
    std::map<std::pair<bool, std::vector<std::pair<std::string, std::string>>>, std::size_t> seen;
    for (const auto& profile : link.profiles()) {
        auto pairs = profilePairs(profile);
        // The size before the push is the index that a new entry gets. For requests A, A, B: A is
        // stored at 0, the second A finds 0 and raises its count to 2, and B is stored at 1. The
        // key holds its own copy of the pairs, so they can be moved afterwards.
        const auto [at, fresh] = seen.try_emplace({profile.reassociation, pairs}, distinct.size());
        if (fresh)
            distinct.push_back({&profile, &profile, 1, std::move(pairs)});
        else {
            auto& sent = distinct[at->second];
            // Overwritten by each repeat, so it ends at the last one, while `first` stays.
            sent.last = &profile;
            ++sent.requests;
        }
    }
    const auto frameAndTime = [&](const ClientProfile& profile) {
        return frameOf(prepared.texts, profile.frame, profile.radio) + ", " + timeOf(prepared.texts, profile.time);
    };
    for (const auto& sent : distinct) {
        // Holds for all requests of the entry, since the kind is part of the key they were merged
        // by.
        const std::string kind = sent.first->reassociation ? "reassociation" : "association";
        if (sent.requests == 1)
            paragraph(lines, "### Profile from the " + kind + " request (frame " + frameAndTime(*sent.first) + ")");
        else
            paragraph(lines, "### Profile from " + Notation::integer(sent.requests) + " " + kind + " requests (first frame " +
                                 frameAndTime(*sent.first) + "; last frame " + frameAndTime(*sent.last) + ")");
        pairTable(lines, sent.pairs);
    }
    if (const auto& mapping = link.mlo()) {
        paragraph(lines, "### MLO mapping");
        // The AP's MLD address may be unknown and then reads "?"; the client's is there whenever a
        // mapping is.
        paragraph(lines, "Client MLD " + mapping->clientMLD.description() + ", AP MLD " +
                             (mapping->apMLD ? mapping->apMLD->description() : std::string("?")) + ".");
        table(lines, {"Link", "Client", "AP", "Channel", "Status"}, mloLinkRows(mapping->links, prepared.analyzer));
    }
    return lines;
}

// The order of the calls is the order in the document. The window is applied to the TXOPs and the
// totals here; blockAckPart applies it to its own figures.
Lines metricsLines(const Prepared& prepared, const LinkAnalyzer& link) {
    Lines lines;
    paragraph(lines, "## Metrics");
    blockAckPart(lines, prepared, link);
    carriedPart(lines, prepared);
    neighboursPart(lines, prepared);
    append(lines, txopLines(link.txops().counts(prepared.window), prepared.spanPhrase));
    append(lines, delayLines(prepared.facts.delays(), prepared.spanPhrase));
    // Qualified, because the variable's own name already hides the function within its
    // initializer.
    const auto totals = veltrane::totals(link.metrics(), prepared.window);
    paragraph(lines, "Frames per link " + prepared.spanPhrase + ".");
    table(lines,
          {"Link", "Direction", "Frames", "Data", "Retry bit", "Airtime", "Sequence gaps", "Signal at the sensor",
           "Rates"},
          linkRows(totals));
    ratesPart(lines, prepared, totals);
    // Comes last, since its "### Power save" heading would otherwise take in the parts that follow
    // it.
    append(lines, powerSaveLines(totals, wakeSplit(link, prepared.window, totals), prepared.spanPhrase));
    return lines;
}

} // namespace veltrane::SessionReport
