// The captures of both radios, rebuilt at once whenever the focus changes: capA, and capB while it
// is locked, capture the client's addresses with its AP's; capB while it sweeps or looks for a roam
// target captures the client and every beacon around. And the reason, if any, why the session is
// not ready to leave the sensor to its own recorder.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "sensor/CaptureFilter.hpp"

namespace veltrane {

using Kind = SessionMetadata::Capture::Kind;

void LivePlan::restartCaptures(Focus& focus, Step& s) {
    const auto addresses = planrules::list(captureAddresses(s));
    const auto mlo = servingMLO(focus.serving, s);
    const auto& table = s.analyzer.table;
    const auto watched = CaptureFilter::watchedAddresses(focus.serving, table.entries, table.mlds, mlo, roamTarget);
    const auto groupSenders = CaptureFilter::apAddresses(focus.serving, table.entries, table.mlds, mlo, roamTarget);
    // A client that joins again shows its link addresses in its (re)association: the join frames
    // to the AP are captured until they are known.
    const bool reconnecting = reconnect && !linkMACsKnown(s.analyzer);
    const auto kind = reconnecting ? Kind::reconnect : Kind::focus;
    const auto filter = reconnecting ? CaptureFilter::joinExpression(addresses, watched, groupSenders)
                                     : CaptureFilter::expression(addresses, watched, groupSenders);
    s.add(Command::StopCaptures{});
    for (const auto radio : radios) {
        if (radio == Radio::capB && (context || pendingTarget))
            capture(Radio::capB, Kind::context, CaptureFilter::contextExpression(addresses), std::nullopt, s);
        else
            capture(radio, kind, filter, roamTarget, s);
    }
    focus.reconnecting = reconnecting;
}

std::map<Radio, std::string> LivePlan::captureFilters() const {
    std::map<Radio, std::string> filters;
    for (const auto radio : radios)
        if (const auto stored = captured.find(radio); stored != captured.end()) filters[radio] = stored->second.filter;
    return filters;
}

std::optional<std::string> LivePlan::notReadyReason(const Focus* focus, const SessionAnalyzer& analyzer) const {
    if (!focus) return "the radios are not locked on the client yet";
    if (detached) return "the sensor is detached";
    if (focus->search) return "capA searches for the client";
    if (focus->reconnecting) return "the reconnect filter waits for the client\u2019s link MACs";
    if (context || pendingTarget) return "capB still looks for a roam target";
    if (!transmitted && !linkMACsKnown(analyzer)) return "the client\u2019s link MACs are not known yet";
    for (const auto radio : radios) {
        const auto stored = captured.find(radio);
        if (stored == captured.end() || stored->second.kind != Kind::focus) return "the radios do not capture the focus";
    }
    return std::nullopt;
}

} // namespace veltrane
