#pragma once

// What the Overview pane shows of a session. Its head is the verdict block: a lead word, a
// headline that names where the trouble lies, a reason, and the numbered findings under it, each
// with its evidence, its time and its place on the path client → air → AP → upstream; beside it
// the zones a measurement limit leaves unvouched and the marks the findings put on the time axis.
// Everything here is a pure function of a snapshot and its report; nothing fails.

#include "overview/PathZone.hpp"
#include "overview/ReconnectState.hpp"
#include "overview/story/StoryPhase.hpp"
#include "plots/TimeAxisModel.hpp"

#include "analysis/BSSEntry.hpp"
#include "hints/engine/Readout.hpp"
#include "hints/engine/Steps.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "sensor/SensorCommand.hpp"
#include "session/replay/ServingLink.hpp"

#include "decode/base/BaseValues.hpp"
#include "decode/base/Compact.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

class SessionSnapshot;

struct LiveState;
struct MistState;

// The readouts and the step report of the Overview, which rebuild facts and cost as much as
// judging a window, kept for the last snapshot and inputs they were made of so that redraws over
// one snapshot reuse them. Whoever shows one session's Overview owns one (a window's session
// store): what it keeps of a snapshot goes with its owner, and two windows never evict each
// other's. Any thread.
class OverviewCache {
public:
    OverviewCache();
    ~OverviewCache();
    OverviewCache(const OverviewCache&) = delete;
    OverviewCache& operator=(const OverviewCache&) = delete;

    // How many results it has made rather than reused.
    std::size_t made() const;

private:
    friend struct OverviewModel;
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

struct OverviewModel {
    struct Verdict;

    // A status chip above the verdict; the pane colours it by kind.
    struct Chip {
        enum class Kind { plain, good, warning, failure };
        std::string text;
        Kind kind = Kind::plain;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    // The next-step line.
    struct Next {
        std::string line;
        bool ready = false;    ///< the session may be stopped
        bool finished = false; ///< the line speaks of a session no longer recording

        // The line of `report` for a finished session or not, played back `upToHere`, `imported`.
        // A recording whose capture files could not all be synced to disk (`unsynced`, their names)
        // may lack frames that were counted: its line says so, first, and never that it is complete.
        static Next make(const StepReport& report, bool finished, bool upToHere, bool imported,
                         const std::vector<std::string>& unsynced = {});
        friend bool operator==(const Next&, const Next&) = default;
    };

    // One readout of the hint engine in display form.
    struct Tile {
        std::string label;
        std::string value;
        std::optional<Quality> quality;
        std::string note;
        bool untested = false;
        std::optional<std::string> help; ///< the help lines joined by line feeds
        std::optional<std::string> detail;
        std::optional<Quality> noteQuality;
        std::optional<Readout::Basis> basis;

        // "Good", "Fair" or "Poor", with " · sent again" for a grade resting on it; none ungraded.
        std::optional<std::string> qualityText() const;
        friend bool operator==(const Tile&, const Tile&) = default;
    };

    // Where one capture radio listens and why.
    struct LockRow {
        std::string radio; ///< "capA" or "capB"
        std::string channel;
        std::string place;
        std::string reason;
        std::vector<std::string> warnings;

        // The row of radio 0 (capA) or 1 (capB) with its lock, if any.
        static LockRow make(int radio, const std::optional<LockProposal::Lock>& lock, const LiveState& live,
                            const std::vector<MACAddress>& currentBSSIDs, const std::optional<MistState>& mist);
        friend bool operator==(const LockRow&, const LockRow&) = default;
    };

    // What the builder knows of this Mac when it is the reference client.
    struct MacReference {
        bool live = false;
        bool flowSet = false;
        bool flowRunning = false;
        bool flowFailing = false;
        bool off = false;
        std::optional<std::string> elsewhere; ///< the Mac's channel where the sensor does not listen

        static std::optional<MacReference> make(const SessionSnapshot& snapshot, const LiveState* live);
        friend bool operator==(const MacReference&, const MacReference&) = default;
    };

    // The line about the reference client.
    struct ReferenceLine {
        std::optional<std::string> name; ///< "This Mac", "The Mac"
        std::string address;
        std::string text;
        bool counts = false; ///< its losses can be placed on a side

        static ReferenceLine make(MACAddress address, const HintFacts& facts,
                                  const std::optional<MacReference>& mac, const std::optional<std::string>& apName,
                                  bool servedApart);
        friend bool operator==(const ReferenceLine&, const ReferenceLine&) = default;
    };

    // RADIUS or one of the client's IP services.
    struct Service {
        std::string name;
        std::string value;
        bool ok = false;
        friend bool operator==(const Service&, const Service&) = default;
    };

    // One hint of the report as the verdict block lists it.
    struct Finding {
        RuleName rule;
        std::string title;
        std::string text;
        std::string shortText; // "short" (a C++ keyword)
        // Per evidence item: metric, value with its threshold, source word. Shared by the copies: the
        // verdict goes into several views' inputs at every snapshot, and a flood's finding holds a
        // row for every forged sender's signal, tens of thousands that a copy would make again.
        SharedList<std::array<std::string, 3>> evidence;
        std::optional<TimeWindow> window; ///< the window it decides on, sensor clock
        std::optional<std::string> when;  ///< that window or moment on the Mac's clock
        std::optional<std::string> against; ///< its own outcome in words, when it points elsewhere
        bool note = false;
        bool unconfirmed = false; ///< no recording has confirmed its rule yet
        Outcome outcome = Outcome::undecided;
        std::optional<PathZone> zone;
        std::vector<TimeWindow> stretches;
        std::vector<double> moments; ///< single times it marks, sensor clock
        std::optional<RadiusWait> radius;

        // From a hint of `report`, the report of `snapshot`'s judged window; no zone yet.
        static Finding make(const Hint& hint, const SessionSnapshot& snapshot, const HintReport& report);

        // The verdict has a lead and this finding, no note and not against it, has its outcome.
        bool supportsLead(const Verdict& verdict) const;
        // The text when it says more than the short line with a full stop; else none.
        std::optional<std::string> extraText() const;
        // The marks it puts on the time axis: its stretches or its moments, whichever are more.
        std::size_t markCount() const;

        friend bool operator==(const Finding&, const Finding&) = default;
    };

    struct Verdict {
        std::optional<std::string> lead; ///< "Most likely"; none for a limit or an undecided verdict
        std::string headline;
        std::optional<std::string> reason; ///< none when a finding already says it
        Outcome outcome = Outcome::undecided;
        std::vector<Finding> findings; ///< one per hint, in the report's order
        bool nothingYet = false;
        bool finished = false; ///< not recording any more
        bool allGood = false;  ///< set with the tiles
        std::optional<std::string> window; ///< the judged window as a clock span
        bool untested = false; ///< no answer has a grade

        // The verdict of `report`, the report of `snapshot`'s judged window, while a live run is
        // `recording` or not.
        static Verdict make(const SessionSnapshot& snapshot, const HintReport& report, bool recording);

        // The headline the banner shows.
        std::string title() const;

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // A closed stretch lower...upper, seconds from the session's start.
    struct Span {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // One mark of a finding on the time axis's flag lane.
    struct Flag {
        std::int64_t number = 0; ///< the finding's place in the findings, from 1
        Span span;
        bool deciding = false; ///< the finding supports the lead
        bool worst = false;    ///< the stretch or moment to show first
        std::int64_t row = 0;  ///< the lane's row, from 0, over the findings that have marks
        bool event = false;    ///< a moment, not a stretch
        friend bool operator==(const Flag&, const Flag&) = default;
    };

    bool recording = false;
    std::vector<Chip> chips;
    Verdict verdict;
    Next next;
    std::optional<ReconnectState> reconnect; ///< none without a live run
    std::vector<Tile> tiles;
    std::optional<double> notSeen; ///< s since the client last counted a frame, 30 s or more
    bool searching = false;
    std::vector<LockRow> lock;
    bool canChangeTarget = false;
    std::optional<ReferenceLine> reference;
    std::vector<StoryLine> latestEvents; ///< at most 20
    std::vector<Service> services;
    std::vector<Flag> flags;
    std::optional<std::string> client;
    std::vector<MACAddress> clientAddresses;
    std::optional<std::string> clientProfile;
    std::optional<std::string> apName;
    std::optional<std::string> bssid;
    std::optional<std::string> roamedFrom;
    std::vector<std::string> linkChannels;
    std::set<PathZone> limitZones;
    std::string statusLine;
    // The time axis grows with the session and a live snapshot already holds one: it is shared, not
    // copied, and compared by value.
    struct SharedTimeAxis {
        std::shared_ptr<const TimeAxisModel> axis = std::make_shared<const TimeAxisModel>();
        const TimeAxisModel& operator*() const { return *axis; }
        const TimeAxisModel* operator->() const { return axis.get(); }
        friend bool operator==(const SharedTimeAxis& a, const SharedTimeAxis& b) {
            return a.axis == b.axis || *a.axis == *b.axis;
        }
    };
    SharedTimeAxis timeAxis;

    // The model of `snapshot`, with the live run's state while a live session shows (null otherwise);
    // with a cache, the readouts and step report it kept for the same snapshot are reused.
    static OverviewModel build(const SessionSnapshot& snapshot, const LiveState* live, OverviewCache* cache = nullptr);
    // The snapshot's time axis, shared; built from its story when the builder made none.
    static std::shared_ptr<const TimeAxisModel> timeAxisOf(const SessionSnapshot& snapshot);

    // Connecting, discovering, focusing or searching.
    static bool isRecording(const LiveState& live);
    // "HH:mm:ss" of a time in seconds since 1970, in the current time zone.
    static std::string clockText(double time);

    // ---- chips, next step and tiles ----
    static std::vector<Chip> makeChips(const SessionSnapshot& snapshot, const LiveState* live, bool recording);
    static Next makeNext(const SessionSnapshot& snapshot, const LiveState* live, bool reconnectNeeded,
                         bool finished, OverviewCache* cache = nullptr);
    static std::vector<Tile> makeTiles(const SessionSnapshot& snapshot, const BSSEntry* discovered,
                                       bool reconnectNeeded, OverviewCache* cache = nullptr);
    static bool tilesAllGood(const std::vector<Tile>& tiles);

    // ---- lock rows, reference line, services and status line ----
    static std::vector<LockRow> makeLockRows(const LiveState& live, const std::optional<MistState>& mist,
                                             const std::vector<MACAddress>& currentBSSIDs);
    // The BSSIDs of the client link's last serving span.
    static std::vector<MACAddress> currentBSSIDs(const SessionSnapshot& snapshot);
    static std::optional<std::string> mistAPName(std::optional<MACAddress> bssid, const std::optional<MistState>& mist);
    static std::string warningText(const LockProposal::Warning& warning);
    static std::vector<Service> makeServices(const HintFacts& facts, const std::vector<Finding>& findings,
                                             const HintConfiguration& configuration, double macNow,
                                             bool everyEntry);
    static std::string searchLine(const LiveSearch& search, const std::optional<SweepHop>& hop);
    static std::string channelsText(const std::vector<ServingLink>& links);

    // A window of the judged length around `time`, never before the session's start, ending at the
    // snapshot's now when the time is close to it, and at least 1 s long.
    static TimeWindow windowAround(const SessionSnapshot& snapshot, double time);
    // Each finding placed by its outcome, else by the fixed rules, else by the first answer that
    // lists its rule among its rules or notes; none when nothing places it.
    static std::vector<Finding> assignZones(std::vector<Finding> findings, const std::vector<Answer>& answers);
    // The zones that the measurement limits among the findings leave unvouched: a slow USB port
    // only the air, any other limit all four.
    static std::set<PathZone> zonesLimited(const std::vector<Finding>& findings);
    // The marks of the verdict's findings, relative to the session's `start`.
    static std::vector<Flag> makeFlags(const Verdict& verdict, double start);

    friend bool operator==(const OverviewModel&, const OverviewModel&) = default;
};

// Whether a live run's capture has gone quiet: none unless it is discovering, focusing or
// searching; then whether a capture runs and its quietest radio has been silent 5 s or more.
std::optional<bool> clientSilent(const LiveState& live);

} // namespace veltrane
