// The plan's log texts: a line for every event and command the runner logs, lower-case sentences
// with the radios by their names, and the live update each plan update becomes.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

namespace veltrane {

using planrules::Overloaded;

// Stands in "-" for an absent radio, so the texts below can join the result without testing it
// first. A plain Radio converts to the optional parameter, so events and commands can pass either
// form.
static std::string radioText(std::optional<Radio> radio) {
    return radio ? std::string(rawValue(*radio)) : std::string("-");
}

// Returns std::string rather than a literal because callers join it to literals with +, which two
// bare literals do not allow.
static std::string answered(bool ok) { return ok ? "answered" : "did not answer"; }

// The views point at string literals, so they stay valid after the call.
std::string_view rawValue(LivePlan::Milestone milestone) {
    switch (milestone) {
    case LivePlan::Milestone::discovery:
        return "discovery";
    case LivePlan::Milestone::focus:
        return "focus";
    case LivePlan::Milestone::mistChannel:
        return "mistChannel";
    }
    // Reached only by a value outside the named enumerators; without it such a value would run off
    // the end of the function, which is undefined behaviour.
    return "discovery";
}

// Visiting through Overloaded makes the compiler demand a lambda for each kind of attempt, so a
// new kind without a text fails to build.
std::string logText(const LiveSearch::Attempt& attempt) {
    return std::visit(Overloaded{
                          [](const LiveSearch::Attempt::Sweep& sweep) { return fmt::format("sweep {}", sweep.channels); },
                          [](const LiveSearch::Attempt::Mist& mist) {
                              return "Mist " + mist.location.name.value_or("-");
                          },
                      },
                      attempt.value);
}

// A tune whose primary frequency Channels knows is shown by that frequency alone, so its width and
// centre do not appear. A tune with an unknown frequency, and any other command, falls back to the
// full shell line.
std::string commandText(const SensorCommand& command) {
    if (const auto* tune = std::get_if<SensorCommand::Tune>(&command.value); tune && Channels::channel(tune->primaryMHz))
        return Notation::frequencyChannelText(tune->primaryMHz);
    return shellLine(command);
}

// Gives the events worth a sentence one and returns nullopt for the rest: the five kinds listed
// first and a hop that succeeded. logText() handles those kinds itself before it calls this, so an
// event kind added here with nullopt needs its own line there, or it logs as an empty string.
std::optional<std::string> LivePlan::Event::remark() const {
    using Remark = std::optional<std::string>;
    // std::visit needs the same return type from each lambda, so each declares Remark; left to
    // deduction, some would return std::string and others std::nullopt_t.
    return std::visit(
        Overloaded{
            [](const Frame&) -> Remark { return std::nullopt; },
            [](const Analyzed&) -> Remark { return std::nullopt; },
            [](const CaptureStats&) -> Remark { return std::nullopt; },
            [](const FramesTaken&) -> Remark { return std::nullopt; },
            [](const Tick&) -> Remark { return std::nullopt; },
            [](const Hop& e) -> Remark {
                if (e.hop.ok) return std::nullopt;
                return fmt::format("hop {} {} failed: {}", radioText(e.hop.radio), e.hop.frequency,
                                   e.hop.error.value_or("-"));
            },
            [](const Mist& e) -> Remark {
                // An empty location is an answer too, and must return before the dereference
                // below.
                if (!e.location) return "Mist places the client nowhere";
                auto text = fmt::format("Mist places the client on {}", e.location->channel.primaryMHz);
                if (e.location->name) text += ", " + *e.location->name;
                return text;
            },
            [](const Target& e) -> Remark {
                // No target means the choice of capB's place is left to the plan.
                if (!e.target) return "capB\u2019s target automatic";
                auto text = fmt::format("capB\u2019s target {}", e.target->channel.primaryMHz);
                if (e.target->name) text += ", " + *e.target->name;
                return text;
            },
            [](const CaptureEnded& e) -> Remark {
                // The parentheses are needed: + binds tighter than ?:, so without them the joined
                // text would become part of the condition.
                return "capture " + radioText(e.radio) + " ended" + (e.error ? ": " + *e.error : "");
            },
            [](const Reached& e) -> Remark { return "reached " + std::string(rawValue(e.milestone)); },
            [](const SensorAnswered& e) -> Remark {
                return "the sensor " + answered(e.ok) + " (" + radioText(e.radio) + ")";
            },
            [](const TuneRefused& e) -> Remark {
                return radioText(e.radio) + ": the sensor refused '" + shellLine(e.command) + "': " + e.reason;
            },
            [](const SweepEnded& e) -> Remark {
                return "sweep " + radioText(e.radio) + " ended" + (e.error ? ": " + *e.error : "");
            },
            [](const Woke& e) -> Remark { return fmt::format("the Mac woke after {:.0f} s asleep", e.slept); },
            [](const LinkChecked& e) -> Remark { return "the sensor " + answered(e.ok) + " after the wake"; },
            [](const RadioUp& e) -> Remark {
                // Reads as "up again" on success and "up failed: " with the error otherwise.
                return radioText(e.radio) + " up" + (e.error ? " failed: " + *e.error : " again");
            },
            [](const Start&) -> Remark { return "start"; },
            [](const Detached&) -> Remark { return "the sensor detached"; },
            [](const Dropped&) -> Remark { return "the connection to the sensor dropped: its recorder holds the captures"; },
            [](const Reattached&) -> Remark { return "the sensor reattached"; },
            [](const AddressesChanged&) -> Remark { return "the reference client has another address"; },
        },
        value);
}

// Frame and Analyzed both print the frame's number, so "frame" and "analyzed" lines ending in #17
// on one radio can be paired in the log.
std::string LivePlan::Event::logText() const {
    if (const auto* e = std::get_if<Frame>(&value)) return fmt::format("frame {} #{}", radioText(e->radio), e->frame.number);
    if (const auto* e = std::get_if<Analyzed>(&value))
        return fmt::format("analyzed {} #{}", radioText(e->radio), e->frame.number);
    if (const auto* e = std::get_if<CaptureStats>(&value)) {
        const auto& received = e->stats.interfaceReceived;
        // "-" keeps a count that was not reported apart from a reported zero.
        return "stats " + radioText(e->radio) + " recv=" + (received ? std::to_string(*received) : std::string("-"));
    }
    // Caught here whether or not the hop succeeded, so the error of a failed hop is found only in
    // remark().
    if (const auto* e = std::get_if<Hop>(&value)) return fmt::format("hop {} {}", radioText(e->hop.radio), e->hop.frequency);
    if (std::holds_alternative<FramesTaken>(value)) return "frames taken";
    if (std::holds_alternative<Tick>(value)) return "tick";
    return remark().value_or("");
}

// The branches use if constexpr because not every command has a radio field; a discarded branch is
// not compiled for that type. A new command type falls into the last branch without a compile
// error, so one that acts on a radio must be added to the list.
std::optional<Radio> LivePlan::Command::radio() const {
    return std::visit(
        [](const auto& c) -> std::optional<Radio> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Tune>) {
                // A Tune wraps a SensorCommand, so its radio sits one level deeper, and only when
                // the wrapped command is itself a tune.
                if (const auto* tune = std::get_if<SensorCommand::Tune>(&c.command.value)) return tune->radio;
                return std::nullopt;
            } else if constexpr (std::is_same_v<C, Sweep> || std::is_same_v<C, StopSweep> ||
                                 std::is_same_v<C, StopCapture> || std::is_same_v<C, Capture> ||
                                 std::is_same_v<C, CheckSensor> || std::is_same_v<C, RadioUp>) {
                return c.radio;
            } else {
                return std::nullopt;
            }
        },
        value);
}

// Mark alone returns nullopt, which tells the caller there is no line to log.
std::optional<std::string> LivePlan::Command::logText() const {
    using Text = std::optional<std::string>;
    return std::visit(
        Overloaded{
            [](const Tune& c) -> Text {
                if (const auto* tune = std::get_if<SensorCommand::Tune>(&c.command.value)) {
                    // Primary 5180, width 80 and centre 5210 give "5180 80 5210" after the radio,
                    // then a colon and the reason; without a centre the third number is left out.
                    auto text = fmt::format("tune {} {} {}", radioText(tune->radio), tune->primaryMHz, tune->widthMHz);
                    if (tune->center1MHz) text += fmt::format(" {}", *tune->center1MHz);
                    return text + ": " + c.reason.text;
                }
                return shellLine(c.command) + ": " + c.reason.text;
            },
            [](const Sweep& c) -> Text {
                auto text = "sweep " + radioText(c.radio);
                for (const auto& channel : c.channels) text += fmt::format(" {}", channel.primaryMHz);
                return text;
            },
            [](const StopSweep& c) -> Text { return "stop sweep " + radioText(c.radio); },
            [](const StopCapture& c) -> Text { return "stop capture " + radioText(c.radio); },
            [](const Capture& c) -> Text { return "capture " + radioText(c.radio) + " " + std::string(rawValue(c.kind)); },
            [](const CheckSensor& c) -> Text { return "check sensor " + radioText(c.radio); },
            [](const RadioUp& c) -> Text { return "up " + radioText(c.radio); },
            [](const Mark&) -> Text { return std::nullopt; },
            [](const SearchStarted&) -> Text { return "search started"; },
            [](const SearchEnded& c) -> Text {
                return "search ended: " + (c.search.bssid ? c.search.bssid->description() : std::string("-"));
            },
            [](const Deaf& c) -> Text {
                // Three decimals at both ends: a window from 12.5 to 13.25 reads "12.500-13.250".
                auto text = fmt::format("deaf {} {:.3f}-{:.3f}", radioText(c.stretch.radio), c.stretch.window.start,
                                        c.stretch.window.end);
                if (c.stretch.serving) text += ", serving";
                return text;
            },
            [](const Update& c) -> Text { return c.update.logText(); },
            [](const Fail& c) -> Text { return "fail: " + c.error.description(); },
            [](const StopCaptures&) -> Text { return "stop captures"; },
            [](const CheckLink&) -> Text { return "check link"; },
            [](const Finish&) -> Text { return "finish"; },
        },
        value);
}

std::string LivePlan::Update::logText() const {
    return std::visit(
        Overloaded{
            [](const Discovered& u) {
                return fmt::format("discovered {} {}", u.bssid.description(), u.channel.primaryMHz);
            },
            [](const Searching& u) {
                // The qualifier is required: inside this member function the plain name finds the
                // member logText(), which takes no argument, and hides the free function.
                auto text = "searching " + veltrane::logText(u.search.attempt);
                if (u.search.holding) text += fmt::format(", holding {}", u.search.holding->primaryMHz);
                return text;
            },
            [](const Locked& u) {
                // With neither lock set the text is just "locked " with nothing after it, which
                // can happen because planCapB sends Locked even when capB has no lock.
                std::string locks;
                // The loop runs over pointers to the two optionals, which avoids copying the
                // locks; *lock is therefore the optional and (*lock)-> reaches the lock inside.
                for (const auto* lock : {&u.proposal.capA, &u.proposal.capB}) {
                    if (!*lock) continue;
                    // The comma depends on text already written, not on position, so a lone capB
                    // lock gets no leading comma.
                    if (!locks.empty()) locks += ", ";
                    locks += fmt::format("{} {}", rawValue((*lock)->radio()), (*lock)->channel().primaryMHz);
                }
                return "locked " + locks;
            },
            [](const Context& u) { return fmt::format("context {} {}", rawValue(u.radio), u.channels); },
            [](const Learned& u) {
                std::string text = "learned";
                for (const auto address : u.addresses) text += " " + address.description();
                return text;
            },
            [](const Reconnect& u) { return std::string(u.reconnect ? "reconnect on" : "reconnect off"); },
            [](const Hop& u) { return fmt::format("hop {} {}", radioText(u.hop.radio), u.hop.frequency); },
            [](const Warning& u) { return "warning: " + u.text; },
            [](const RadioOut& u) { return radioText(u.radio) + " out: " + u.reason; },
        },
        value);
}

// Compiles only while LiveUpdate can be built from each alternative of the plan's update, so a new
// alternative needs its counterpart there.
LiveUpdate LivePlan::Update::liveUpdate() const {
    return std::visit([](const auto& update) { return LiveUpdate(update); }, value);
}

} // namespace veltrane
