#pragma once

// The whole report.md of one judged session. The session, or the chosen window of it, is judged
// again with today's rules and thresholds; the values every section reads (the clock model, the
// frame times, the start, the facts, the verdict, the serving BSS, the AP names and the time
// texts) are computed once into `Prepared`, and each section is a function from those values to
// its lines.

#include "analysis/BSSEntry.hpp"
#include "capturefiles/import/PcapngExport.hpp"
#include "capturefiles/report/ReportContext.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APNames.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;
struct SessionMetadata;

namespace SessionReport {

// The report's inputs, held for the one call that writes the report, and what is derived from
// them before the first line. Times named "sensor" are on the sensor's clock; the others are this
// computer's, in seconds since 1970.
struct Prepared {
    // ---- inputs, in the order the report takes them ----
    const SessionAnalyzer& analyzer;
    const SessionMetadata* metadata = nullptr; // none without session.json
    const std::optional<MistSeries>& mist;
    std::optional<TimeWindow> window; // sensor time; none for the whole session
    const HintConfiguration& configuration;
    const Context& context;
    const SessionExport::PcapngResult& exported; // 0, 0, 0 and no numbers without a capture.pcapng
    std::string timeZone;                        // an IANA zone name such as "Europe/Amsterdam"

    // ---- computed once ----
    ClockModel measurements;               // the metadata's clock; empty without metadata
    std::optional<double> firstFrame;      // sensor time of the earliest frame of any radio
    std::optional<double> lastFrame;       // sensor time of the latest frame of any radio
    double start = 0;                      // the metadata's start, else the first frame, else now
    HintFacts facts;                       // over the window, or the whole session
    HintReport verdict;                    // today's judgement of those facts
    std::optional<HintFacts> wholeFacts;   // with a window only: the whole session's facts
    std::optional<HintReport> wholeReport; // with a window only: the whole session's report
    std::optional<MACAddress> serving;     // the facts' serving BSSID
    const BSSEntry* servingEntry = nullptr; // its entry in the analyzer's BSS table
    APNames apNames;                       // from the context's APs, else the metadata's

    // The row builders' texts: `time` is a sensor time moved to Mac time by the clock model and
    // written as timeText; `span` is the start's time + " to " + the end's; `frame` cites a frame
    // by its number in capture.pcapng when the export has numbers.
    TextFunctions texts;
    // A Mac time as the report writes it, "yyyy-MM-dd HH:mm:ss.SSS" in its time zone.
    std::function<std::string(double)> timeText;
    // A sensor time moved to Mac time, "HH:mm:ss" in the time zone; "yyyy-MM-dd HH:mm:ss" when the
    // session's frames lie on more than one day there.
    std::function<std::string(double)> clockTimeText;
    // A Mac time as "yyyy-MM-dd HH:mm" in the time zone (the title's date, earlier recordings).
    std::function<std::string(double)> dateText;
    // "over the window " + the window's span, or "over the whole session".
    std::string spanPhrase;
    // Without a window: the seconds between the first and the last frame that no radio heard a
    // frame in, which the session's rates leave out.
    double unheard = 0;

    // The inputs alone; `prepare` computes the rest.
    Prepared(const SessionAnalyzer& analyzer, const SessionMetadata* metadata, const std::optional<MistSeries>& mist,
             std::optional<TimeWindow> window, const HintConfiguration& configuration, const Context& context,
             const SessionExport::PcapngResult& exported, std::string timeZone)
        : analyzer(analyzer), metadata(metadata), mist(mist), window(window), configuration(configuration),
          context(context), exported(exported), timeZone(std::move(timeZone)) {}

    // The whole-session judgement: the facts and verdict above without a window.
    const HintFacts& wholeSessionFacts() const { return wholeFacts ? *wholeFacts : facts; }
    const HintReport& wholeSessionReport() const { return wholeReport ? *wholeReport : verdict; }
    // The analyzer follows a client.
    bool followsClient() const;
};

// Computes the values of `Prepared` from the inputs; `now` is read only when neither metadata nor
// a frame time gives the start. The references must outlive the result.
Prepared prepare(const SessionAnalyzer& analyzer, const SessionMetadata* metadata,
                 const std::optional<MistSeries>& mist, const std::optional<TimeWindow>& window,
                 const HintConfiguration& configuration, const Context& context,
                 const SessionExport::PcapngResult& exported, const std::string& timeZone,
                 const std::function<double()>& now);

// The report's text: its sections in order, lines joined by "\n", ending with one line break.
// Never fails.
std::string markdown(const SessionAnalyzer& analyzer, const SessionMetadata* metadata,
                     const std::optional<MistSeries>& mist, const std::optional<TimeWindow>& window,
                     const HintConfiguration& configuration, const Context& context,
                     const SessionExport::PcapngResult& exported, const std::string& timeZone);
// The report of values already prepared; tests prepare with a clock of their own.
std::string markdown(const Prepared& prepared);

// ---- the sections this file writes; each returns its lines, blank separators included ----

// Title, outcome line, the WLAN rate-limit and judged-otherwise paragraphs, the time zone.
std::vector<std::string> headerLines(const Prepared& prepared);
// "## Marks"; nothing without marks.
std::vector<std::string> marksLines(const Prepared& prepared);
// "## Findings": every hint of the verdict with its sentences, lever and evidence table.
std::vector<std::string> findingsLines(const Prepared& prepared);
// "## Questions": the readouts' table.
std::vector<std::string> questionsLines(const Prepared& prepared);

} // namespace SessionReport
} // namespace veltrane
