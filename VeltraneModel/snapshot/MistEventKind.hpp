#pragma once

// The words of a Mist client event on the timeline and in the story: its title (from a fixed table
// of the types Mist uses, else the type in words), its detail and severity, whether it is a step of
// a connection, the band of its band text, and the matching of a Mist disconnect with one the
// sensor saw. The table is built once, on first use from any thread, and only read afterwards.

#include "analysis/channels/Band.hpp"
#include "events/Event.hpp"
#include "mist/MistClientEvent.hpp"
#include "snapshot/TimelineEntry.hpp"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace veltrane::MistEventKind {

// Titles by exact type, 42 rows.
const std::map<std::string, std::string, std::less<>>& titles();

TimelineEntry::Severity severity(const MistClientEvent& event);
std::string title(const MistClientEvent& event);
// The present parts joined by ", "; none without any.
std::optional<std::string> detail(const MistClientEvent& event);
bool isConnectStep(const MistClientEvent& event);

// The title, detail and severity together, reading the event once.
struct Words {
    std::string title;
    std::optional<std::string> detail;
    TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
};
Words words(const MistClientEvent& event);

// "24" and "2.4", "5", "6"; none for any other text.
std::optional<Band> band(const std::optional<std::string>& mistBand);

// The Mist event reports the seen disconnect: near in time, the same AP when both name one, the same
// kind and sender, and the same reason when the frame showed one.
bool sameDisconnect(const MistClientEvent& mist, const Event& seen, double mistSensorTime);
// Of the Mist events that report the seen disconnect, the one nearest in time, the earliest listed
// of equally near ones; null when none does.
const MistClientEvent* matchingDisconnect(const Event& seen, std::span<const TimedMistEvent> mist);

} // namespace veltrane::MistEventKind
