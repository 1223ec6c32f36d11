#pragma once

// The summary of one recording folder that every list of recordings shows: made once from the
// folder's decoded session.json and then only read. The texts the search looks in are made with
// it, once, so that a query over thousands of recordings does not rebuild them for every word.

#include "decode/base/MACAddress.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "recording/SessionMetadata.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A value whose fields are kept in one immutable box that its copies share: a copy costs a count,
// and two copies of one summary compare equal by identity, so a view's cache can compare a whole
// library on every redraw. Fields are read through `->`; a change goes through `edit`, which gives
// the value a box of its own.
class RecentRecording {
public:
    struct Fields {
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
        // A session of some app process holds the folder (RecordingReservation::isHeld), as the
        // scan that made this value found it.
        bool held = false;

        friend bool operator==(const Fields& a, const Fields& b);
    };

    RecentRecording();
    explicit RecentRecording(Fields fields);

    // Without metadata only the url and name are set. Touches no file.
    static RecentRecording make(const std::filesystem::path& url, const std::optional<SessionMetadata>& metadata);

    const Fields& operator*() const { return box_->fields; }
    const Fields* operator->() const { return &box_->fields; }

    // Applies `change` to a copy of the fields and gives this value that copy, its texts made again.
    // Copies made before keep the old box.
    template <class Change>
    void edit(Change&& change) {
        Fields fields = box_->fields;
        change(fields);
        *this = RecentRecording(std::move(fields));
    }
    // The same with one more source, which no derived text reads.
    RecentRecording withSource(std::string source) const;
    // The same, held by a session; no derived text reads it either.
    RecentRecording asHeld() const;

    // The named APs' names in order, each once.
    std::vector<std::string> apNames() const;
    // Label, name, SSID, site, profile, AP names, BSSIDs and client addresses, lower-cased, one a line.
    const std::string& searchText() const { return box_->searchText; }
    // The client's addresses, then the APs' BSSIDs, each as twelve lower-case hexadecimal digits.
    const std::vector<std::string>& hexAddresses() const { return box_->hexAddresses; }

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

    // Over the sixteen fields (the derived texts follow from them); one shared box is equal to itself.
    friend bool operator==(const RecentRecording& a, const RecentRecording& b) {
        return a.box_ == b.box_ || a.box_->fields == b.box_->fields;
    }

private:
    struct Box {
        Fields fields;
        std::string searchText;
        std::vector<std::string> hexAddresses;
    };
    explicit RecentRecording(std::shared_ptr<const Box> box) : box_(std::move(box)) {}
    std::shared_ptr<const Box> box_;
};

// "AP side", "Client side", "RF environment", "Upstream / not Wi-Fi", "Measurement limit", "Undecided".
std::string outcomeWord(Outcome outcome);
// "On the AP side" … "No clear cause".
std::string_view outcomeHeadline(Outcome outcome);

} // namespace veltrane
