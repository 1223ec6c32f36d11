#pragma once

// The story builder: one walk over the inputs in timeline order that cuts the session into
// phases of joining an access point, being connected and being disconnected, and the line makers
// that turn each finished phase into the lines the Timeline shows. A builder lives for one call of
// Story::phases; the line makers are pure functions of their arguments.

#include "overview/story/Story.hpp"
#include "overview/story/StoryPhase.hpp"

#include "decode/base/MACAddress.hpp"
#include "events/ConnectionTracker.hpp"
#include "events/Event.hpp"
#include "events/Roams.hpp"
#include "hints/facts/HintFacts.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class StoryBuilder {
public:
    enum class Kind { joining, connected, disconnected };

    // A line before its phase is finished.
    struct Line {
        SharedText text;
        std::optional<SharedText> note;
        std::vector<StoryInput> inputs; ///< the inputs the line tells
        bool mist = false;
        TimelineEntry::Severity severity = TimelineEntry::Severity::normal;
        std::optional<double> time; ///< none: the earliest time of its inputs
        // The entry of a Mist row told alone (mistLine), which the line tells beside its inputs as
        // one of the line's own severity: such a line carries no input, as a long session's
        // thousands of them would each want an input list of one.
        std::optional<std::int64_t> entry;
    };

    struct Phase {
        Kind kind = Kind::connected;
        std::string title;
        std::vector<StoryInput> inputs; ///< in arrival order
        std::optional<ConnectionTracker::Join> join; ///< the attempt a joining phase is about
        std::optional<MACAddress> bssid;             ///< where its association request went
        std::optional<double> start;                 ///< known before any line exists
        std::vector<Line> marks; ///< the operator's marks and the builder's own start and end lines
        bool ongoing = false;
    };

    // Opens "While connected" with "Connected at the start" when the capture began on a
    // connected client.
    // The context must outlive the builder.
    explicit StoryBuilder(const StoryContext& context);

    void add(StoryInput&& input);
    std::vector<StoryPhase> finish();

    // "Moved", "Reconnected" or "Connected".
    std::string joinTitle(const ConnectionTracker::Join& join) const;

    // ---- finishing a phase ----

    // The phase with its lines, times and flags; none when it has no line. `lineCounter` runs on
    // across the phases of one story.
    static std::optional<StoryPhase> makePhase(Phase phase, std::int64_t id, std::optional<double> next,
                                               std::int64_t& lineCounter, const StoryContext& context);
    static StoryLine storyLine(double time, Line line, std::int64_t& lineCounter);
    // Where a line without a time of its own is placed: the first input's entry time, or an earlier
    // one after it; none without inputs.
    static std::optional<double> earliestTime(const std::vector<StoryInput>& inputs);

    // ---- lines of a joining phase ----

    static std::vector<Line> joiningLines(const Phase& phase, const StoryContext& context);
    static Line joinLine(const Phase& phase, const Event* firstRequest, const StoryInput* weakerRoam,
                         const std::vector<StoryInput>& lineInputs, const StoryContext& context);
    static std::optional<std::string> joinNote(const ClientProfile* profile, std::optional<MACAddress> bssid,
                                               std::optional<double> time, const StoryContext& context);
    // "a", "a and b", "a, b and c".
    static std::string listPhrase(const std::vector<std::string>& items);
    static std::optional<Line> loginLine(const std::vector<Event>& events, const Event* firstRequest,
                                         const std::vector<StoryInput>& loginInputs, const StoryContext& context);
    // "802.11r in 40 ms".
    static std::string roamNote(const Roam& roam, double duration);

    // ---- lines of connected and disconnected phases ----

    // One line per group: Mist disconnect reports attached to the frames they describe, a logoff
    // with the AP's disconnect that answers it, an AP's disconnect with the SA Query and the
    // client's disconnect that follow it, and runs of like frames. A follower that two of the AP's
    // disconnects find belongs to the first one's line; the later line reads, and is tinted and
    // placed, as though it held it too.
    static std::vector<Line> connectedLines(std::vector<StoryInput> inputs, const StoryContext& context);
    // The same lines for the phase to finish, which read the same once finished: a Mist row alone
    // makes its line as mistLine does, without its input.
    static std::vector<Line> connectedLinesToFinish(std::vector<StoryInput> inputs, const StoryContext& context);
    using Attachments = std::vector<std::vector<std::size_t>>; ///< by input index
    // The group's inputs, then those attached to each. `uses` counts for each input the groups
    // and attachments still to read it: the last takes it out of `inputs`, the others copy it, so
    // that a long phase's inputs are not copied once more.
    static std::vector<StoryInput> groupInputs(std::span<const std::size_t> group, std::vector<StoryInput>& inputs,
                                               const Attachments& attachments, std::vector<std::size_t>& uses);
    static std::vector<std::size_t> disconnectFollowers(std::size_t index, const std::vector<StoryInput>& inputs,
                                                        const StoryContext& context);
    static std::optional<std::string> runKey(const StoryInput& input);
    static Line groupLine(std::vector<StoryInput> inputs, const StoryContext& context);
    // The line of a Mist row alone, as groupLine tells it, with the row's entry and time in place
    // of the input.
    static Line mistLine(const StoryInput& input, const StoryContext& context);
    static std::optional<std::string> disconnectNote(const std::vector<StoryInput>& inputs, bool defaultReason,
                                                     bool withSAQuery);
    static std::optional<std::string> mistReasonText(const Event& event, std::optional<std::int64_t> reason,
                                                     std::span<const TimedMistEvent> mist);
    static std::vector<TimedMistEvent> mistEventTimes(const std::vector<StoryInput>& inputs);
    // "+6 dB from the AP’s beacons".
    static std::string notFromAPText(const HintFacts::Disconnect::NotFromAP& notFromAP);
    static std::optional<std::string> btmRequestText(const Event& request, const StoryContext& context);
    // "status 17: …": the prefix, the code and the name when the lookup has one.
    static std::string codeText(std::int64_t code, std::string_view prefix,
                                const std::function<std::optional<std::string_view>(std::int64_t)>& name);

    // A step of joining: authentication, association, messages 1 to 4 of the 4-way handshake,
    // EAP and EAPOL-Start.
    static bool isJoinStep(const Event::Kind& kind);
    // A deauthentication, disassociation, EAPOL-Logoff or encrypted logoff.
    static bool isDisconnect(const Event& event);
    // A disconnect the client did not send whose fact says it came with PMF and ended nothing
    // the AP held: the story tells it but opens no "Disconnected" phase for it.
    static bool isIgnored(const Event& event, const StoryContext& context);

private:
    static std::vector<Line> linesOf(std::vector<StoryInput> inputs, const StoryContext& context, bool mistAlone);
    void settle(double time);
    void enterConnected();
    void closePhase();
    bool joinIsOver(double time) const;
    bool attachMistLogin(const StoryInput& input);
    void append(StoryInput&& input);
    Phase openPhase(Kind kind, std::string title);

    const StoryContext& context_;
    std::vector<Phase> phases_;
    std::optional<Phase> current_;
    std::vector<Line> pendingMarks_;
};

} // namespace veltrane
