#pragma once

// The rows of the report's tables and the story's lines: which records go in and the text of
// every cell, in column order. The header, the separator and the escaping of "|" belong to the
// table renderer; a builder here only gives the cells. Each builder keeps the order of its list and
// gives exactly one result per element, never fails, and reads times and frames only through the
// report writer's text functions.
//
// Texts that another part of the system wrote with outside values in them (SSIDs, AP and cloud
// names, event and anomaly lines, the story and event lines, cloud event types) are escaped as
// they enter a cell or line; the markup the report adds ("**", "*", "- ") stays markup.

#include "capturefiles/report/ReportContext.hpp"

#include "analysis/LinkAnalyzer.hpp"
#include "decode/base/ChunkedList.hpp"
#include "events/APNames.hpp"
#include "events/ClientProfile.hpp"
#include "events/EAPExchanges.hpp"
#include "events/Event.hpp"
#include "events/KeyHandshakes.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistView.hpp"
#include "sensor/ClockModel.hpp"

#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;
struct BSSEntry;

namespace SessionReport {

using Row = std::vector<std::string>;
// A row with the time it sorts by, for lists the report merges before it drops the times.
using TimedRow = std::pair<double, Row>;

// ---- rows of fact tables ----

// The two texts of each pair, placed as given: the keys and values are the report's own texts,
// with outside values escaped by whoever put them in.
std::vector<Row> pairRows(const std::vector<std::pair<std::string, std::string>>& pairs);

// Metric, value, threshold (empty when absent) and the source's word.
std::vector<Row> evidenceRows(const std::vector<Evidence>& evidence);

// Per listed radio with a frame summary: its name, frames, dropped and interface-dropped counts
// of its capture statistics ("?" for a count that is not known).
std::vector<Row> captureRows(const std::vector<Radio>& radios, const SessionAnalyzer& analyzer);

// ---- the story and the event tables ----

// "- " + time + " " + the text (with " (" + note + ")"), in "*" for a notice and "**" for a
// failure, + " [Mist]" for a line from the cloud.
std::vector<std::string> storyLines(const std::vector<StoryLine>& lines, const TextFunctions& text);

// Time, frame, "client" or "AP", the event's explained line.
std::vector<TimedRow> eventRows(const std::vector<Event>& events, const TextFunctions& text);
std::vector<TimedRow> eventRows(const ChunkedList<Event>& events, const TextFunctions& text);
// Time, frame, "anomaly", the anomaly's line.
std::vector<TimedRow> anomalyRows(const std::vector<Anomaly>& anomalies, const TextFunctions& text);
std::vector<TimedRow> anomalyRows(const ChunkedList<Anomaly>& anomalies, const TextFunctions& text);
// The rows alone, in the order given.
std::vector<Row> timeOrderedRows(std::vector<TimedRow> rows);

// Time, frame (empty for a line without one), from, title, detail.
std::vector<Row> eventLineRows(const std::vector<EventLine>& lines, const TextFunctions& text);

// ---- logins ----

// First frame, the messages ("m1 m2"), complete, stopped after M2, the AKM or "?".
std::vector<Row> keyHandshakeRows(const std::vector<KeyHandshake>& handshakes, const TextFunctions& text);

// First frame, outcome, method or "?", the RADIUS latencies, optionally the unanswered wait and
// what ended it, the identity hash.
std::vector<Row> eapRows(const std::vector<EAPExchange>& exchanges, const TextFunctions& text, bool noAnswerColumn);

// Time, service, result, latency, time since the association.
std::vector<Row> ipServiceRows(const std::vector<MistView::IPService>& services, const TextFunctions& text);

// Time, from, to, method, outcome (with its status), without connection, off the air, the waits,
// the signal change.
std::vector<Row> roamRows(const std::vector<HintFacts::RoamFact>& roams, const TextFunctions& text,
                          const APNames& names);

// Link ID (" (association)" on the link of the association), client address, AP address, the AP
// BSS's channel, status; "?" for each that is not known.
std::vector<Row> mloLinkRows(const std::vector<MLOMapping::Link>& links, const SessionAnalyzer& analyzer);

// ---- the AP and the air around ----

// "AP restarted" and the time, for each restart's sensor time.
std::vector<Row> apRestartRows(const std::vector<double>& times, const TextFunctions& text);
std::vector<Row> apRestartRows(const std::vector<MistAPRead::Restart>& restarts, const TextFunctions& text);

// Time, the AP's address, the event's line.
std::vector<Row> apEventRows(const std::vector<MistAPEvent>& events, const TextFunctions& text);

// BSSID, the AP's name (only with the AP column), SSID, channel, PHY, mean raw signal and the
// AP MLD with the link ID.
std::vector<Row> bssRows(const std::vector<const BSSEntry*>& entries, bool apColumn, const APNames& names);

// The seven cells of one cloud sample: time on the sensor clock, RSSI, SNR, the two retry shares,
// the radio's load, non-Wi-Fi utilisation, noise floor; empty for what the sample lacks.
Row mistSampleRow(const MistSample& sample, const TextFunctions& text, const ClockModel& clock);

// A cloud sample's time moved to the sensor clock: its time plus the model's offset at its time
// plus the first measurement's offset (no offset without measurements).
double mistSensorTime(double macTime, const ClockModel& clock);

} // namespace SessionReport
} // namespace veltrane
