#pragma once

// The earlier recordings of the shown session's APs or client, found in the recording library's
// list: what the Overview pane groups and the session report lists as earlier sessions.

#include "capturefiles/report/ReportContext.hpp"
#include "library/RecentRecording.hpp"
#include "recording/SessionMetadata.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct SessionSnapshot;

struct SeenBefore {
    // What the search needs of the shown session.
    struct Session {
        std::vector<SessionMetadata::AP> aps; ///< its serving APs, as a finished session keeps them
        std::set<MACAddress> addresses;       ///< the client's
        std::optional<std::string> ssid;
        double started = 0;
        std::optional<std::filesystem::path> url; ///< standardised; none without a folder

        // None when the snapshot has no session record.
        static std::optional<Session> make(const SessionSnapshot& snapshot, std::optional<std::filesystem::path> url);

        friend bool operator==(const Session&, const Session&) = default;
    };

    std::vector<RecentRecording> ap;         ///< earlier recordings of one of the session's APs, newest first
    std::vector<RecentRecording> client;     ///< of the same client and not in `ap`, newest first
    std::set<std::filesystem::path> apAndClient; ///< the folders in `ap` that are of the client too
    std::optional<std::string> apName;       ///< when one AP matched and its name is unambiguous
    bool severalAPs = false;                 ///< `ap` matched two or more distinct APs

    static SeenBefore find(const std::vector<RecentRecording>& library, const Session& session);

    // "This AP" (or the AP's name, or "These APs") over `ap`, then "This client elsewhere" (or
    // "This client" when no AP matched) over `client`, each only when it holds recordings.
    std::vector<std::pair<std::string, std::vector<RecentRecording>>> groups() const;
    // The report's lines, newest first.
    std::vector<SessionReport::Earlier> earlier() const;

    friend bool operator==(const SeenBefore&, const SeenBefore&) = default;
};

// The last answer of one view, so that a view may ask on every redraw. Main thread only.
class SeenBeforeCache {
public:
    const SeenBefore& seen(const SeenBefore::Session& session, const std::vector<RecentRecording>& library);
    // How many times an answer had to be found.
    std::size_t finds() const { return finds_; }

private:
    struct Last {
        SeenBefore::Session session;
        std::vector<RecentRecording> library;
        SeenBefore seen;
    };
    std::optional<Last> last_;
    std::size_t finds_ = 0;
};

} // namespace veltrane
