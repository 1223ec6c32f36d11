/*
 * Maps panes and tabs to their fixed strings and keeps one window's selection, announcing only
 * real changes. Raw values are the identifiers that paneFromRaw() reads back, while titles are the
 * words shown to the user. The views returned point at string literals, so they stay valid for the
 * whole run.
 */
#include "Panes.hpp"

namespace veltrane {

std::string_view rawValue(Pane pane) {
    switch (pane) {
    case Pane::overview: return "overview";
    case Pane::timeline: return "timeline";
    case Pane::client: return "client";
    case Pane::surroundings: return "surroundings";
    case Pane::link: return "link";
    case Pane::capture: return "capture";
    }
    // Reached only by a value outside the enumeration, as the switch names every case; the other
    // fallbacks here likewise give the first case's text.
    return "overview";
}

// Searches Panes::all through rawValue(), so the two directions cannot disagree, but a pane absent
// from that array is never found. The match is case-sensitive: "timeline" gives Pane::timeline,
// "Timeline" gives nothing.
std::optional<Pane> paneFromRaw(std::string_view raw) {
    for (const Pane pane : Panes::all)
        if (rawValue(pane) == raw) return pane;
    return std::nullopt;
}

std::string_view title(Pane pane) {
    switch (pane) {
    case Pane::overview: return "Overview";
    case Pane::timeline: return "Timeline";
    case Pane::client: return "Client";
    case Pane::surroundings: return "Surroundings";
    case Pane::link: return "Link";
    case Pane::capture: return "Capture";
    }
    return "Overview";
}

std::string_view title(TimelineTab tab) {
    switch (tab) {
    case TimelineTab::story: return "Story";
    case TimelineTab::events: return "Events";
    case TimelineTab::handshakes: return "Handshakes";
    }
    return "Story";
}

// The tabs below have no titles of their own yet: their cases' names in words.
std::string_view title(ClientTab tab) {
    switch (tab) {
    case ClientTab::profile: return "Profile";
    case ClientTab::requests: return "Requests";
    case ClientTab::reference: return "Reference";
    }
    return "Profile";
}

std::string_view title(SurroundingsTab tab) {
    switch (tab) {
    case SurroundingsTab::serving: return "Serving";
    case SurroundingsTab::networks: return "Networks";
    case SurroundingsTab::channels: return "Channels";
    case SurroundingsTab::mlds: return "MLDs";
    }
    return "Serving";
}

std::string_view title(LinkTab tab) {
    switch (tab) {
    case LinkTab::overTime: return "Over time";
    case LinkTab::delivery: return "Delivery";
    case LinkTab::signal: return "Signal";
    case LinkTab::powerSave: return "Power save";
    case LinkTab::mist: return "Mist";
    }
    return "Over time";
}

std::string_view title(CaptureTab tab) {
    switch (tab) {
    case CaptureTab::radios: return "Radios";
    case CaptureTab::tunes: return "Tunes";
    case CaptureTab::session: return "Session";
    case CaptureTab::thresholds: return "Thresholds";
    }
    return "Radios";
}

PaneState::PaneState(Pane pane, PaneTabs tabs, QObject* parent) : QObject(parent), pane_(pane), tabs_(tabs) {}

// The new pane is stored before the signal, so a slot that calls pane() reads the new choice.
void PaneState::setPane(Pane pane) {
    if (pane == pane_) return;
    pane_ = pane;
    Q_EMIT paneChanged();
}

// Compares all five tabs together: changing one or several in a call gives a single tabsChanged(),
// which does not say which tab moved.
void PaneState::setTabs(PaneTabs tabs) {
    if (tabs == tabs_) return;
    tabs_ = tabs;
    Q_EMIT tabsChanged();
}

} // namespace veltrane
