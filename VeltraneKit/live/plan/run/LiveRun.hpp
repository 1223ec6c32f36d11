#pragma once

// The one object through which a session window runs a live session. What it publishes to the
// session store is the record State, carried with every Change; a finished session's analysis is
// a Finished, shared and never changed, whose address says which analysis a judgement was made of.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "live/plan/run/LiveState.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistState.hpp"
#include "recording/SessionMetadata.hpp"
#include "session/SessionAnalyzer.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

class LiveRun {
public:
    // What leaving a live session must wait for.
    enum class Wait {
        capture, ///< the sensor's radios still capture
        mist,    ///< Mist is still read after the stop
    };

    // The analysis and metadata of a finished session.
    struct Finished {
        SessionAnalyzer analyzer;
        SessionMetadata metadata;
    };

    // A judge's verdict of a finished session.
    struct Judgement {
        Outcome outcome = Outcome::undecided;
        std::optional<std::string> ssid;
        HintReport report;
        HintConfiguration configuration;
        std::vector<SessionMetadata::AP> aps;
        std::optional<std::vector<SessionMetadata::AP>> siteAPs;
        std::optional<std::string> site;
        std::optional<std::string> profile;

        // The part kept in the session record: the findings are the report's hints that are not
        // notes, by rule name.
        SessionMetadata::Kept kept() const;

        friend bool operator==(const Judgement&, const Judgement&) = default;
    };

    struct State {
        LiveState live;
        std::optional<MistState> mist; ///< none without a Mist part
        std::optional<std::string> tshark; ///< the decoder's version text, once known
        bool holdsSensor = false; ///< the attempt has a session task that may hold the sensor
        std::shared_ptr<const Finished> finished;
        std::exception_ptr error; ///< the attempt's last error

        // What leaving must wait for now.
        std::optional<Wait> wait() const { return LiveRun::wait(live.phase, mist); }
        bool waitsForMist() const { return wait() == Wait::mist; }
    };

    // What a change was published for.
    struct Event {
        struct Session {
            LiveUpdate update;
        };
        struct Mist {
            MistClientUpdate update;
        };
        // A fresh attempt began.
        struct Started {};
        // The replay of the recording came back.
        struct RecordingJudged {};

        using Value = std::variant<Session, Mist, Started, RecordingJudged>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Event(Case event) : value(std::move(event)) {}

        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
    };

    struct Change {
        State state;
        std::optional<Event> event; ///< none for changes without an event of their own
    };

    // Running phases wait for the capture; a finished session whose Mist is still read after the
    // stop waits for Mist; nothing else waits.
    static std::optional<Wait> wait(const LiveState::Phase& phase, const std::optional<MistState>& mist);
};

} // namespace veltrane
