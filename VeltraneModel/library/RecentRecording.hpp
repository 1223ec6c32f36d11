#pragma once

// The summary of one recording folder that every list of recordings shows: made once from the
// folder's decoded session.json and then only read. The texts the search looks in are made with
// it, once, so that a query over thousands of recordings does not rebuild them for every word.

#include "decode/base/MACAddress.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "recording/SessionMetadata.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct RecentRecording {
    std::filesystem::path url; ///< as the folder listing gave it
    std::string name;          ///< the folder's last path component
    std::optional<MACAddress> client;
    std::optional<std::string> label;
    std::optional<double> started; ///< seconds since 1970; none only without metadata
    std::optional<double> length;  ///< seconds, when the session has an end
    std::optional<std::string> channel;
    std::optional<std::string> ssid;
    std::vector<std::string> sources;
    std::optional<Outcome> outcome; ///< none: not judged
    std::vector<RuleName> findings;
    std::vector<SessionMetadata::AP> aps;
    std::optional<std::string> site;
    std::optional<std::string> profile;
    std::set<MACAddress> addresses;

    // Without metadata only the url and name are set. Touches no file.
    static RecentRecording make(const std::filesystem::path& url, const std::optional<SessionMetadata>& metadata);

    // The named APs' names in order, each once.
    std::vector<std::string> apNames() const;
    // Label, name, SSID, site, profile, AP names, BSSIDs and client addresses, lower-cased, one a line.
    const std::string& searchText() const { return searchText_; }
    // The client's addresses, then the APs' BSSIDs, each as twelve lower-case hexadecimal digits.
    const std::vector<std::string>& hexAddresses() const { return hexAddresses_; }
    // Rebuilds the two texts above after a field they read has been changed by hand.
    void derive();

    // "HH:mm" today, "d MMM HH:mm" this year, else "d MMM yyyy HH:mm", in the zone (this
    // computer's by default); none without a start.
    std::optional<std::string> startedText(double now) const;
    std::optional<std::string> startedText(double now, std::string_view zone) const;
    // The tooltip: the headline with the findings, the BSSIDs, the folder's path, one a line.
    std::string outcomeText() const;
    // Start, length and channel, those present, joined by " · ".
    std::string timeLine(double now) const;
    std::string timeLine(double now, std::string_view zone) const;
    // SSID, AP names, sources, those present, joined by " · ".
    std::string placeLine() const;

    // Over the fifteen fields; the derived texts follow from them.
    friend bool operator==(const RecentRecording& a, const RecentRecording& b);

private:
    std::string searchText_;
    std::vector<std::string> hexAddresses_;
};

// "AP side", "Client side", "RF environment", "Upstream / not Wi-Fi", "Measurement limit", "Undecided".
std::string outcomeWord(Outcome outcome);
// "On the AP side" … "No clear cause".
std::string_view outcomeHeadline(Outcome outcome);

} // namespace veltrane
