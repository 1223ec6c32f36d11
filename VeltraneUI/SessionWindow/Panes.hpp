#pragma once

// The six panes of a session window, the tabs of the five that have tabs, and the window's choice
// of both. The window's session view owns one PaneState; the sidebar, the panes and the menu bar
// read and write it.

#include <QObject>

#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

enum class Pane { overview, timeline, client, surroundings, link, capture };

namespace Panes {
// Every pane, in the order the menu bar lists them.
inline constexpr std::array<Pane, 6> all{Pane::overview, Pane::timeline,     Pane::client,
                                         Pane::surroundings, Pane::link, Pane::capture};
// The panes the sidebar has a row for.
inline constexpr std::array<Pane, 5> sidebar{Pane::overview, Pane::timeline, Pane::client, Pane::surroundings,
                                             Pane::link};
} // namespace Panes

std::string_view rawValue(Pane pane);
// Only the exact raw values name a pane.
std::optional<Pane> paneFromRaw(std::string_view raw);
std::string_view title(Pane pane);

enum class TimelineTab { story, events, handshakes };
enum class ClientTab { profile, requests, reference };
enum class SurroundingsTab { serving, networks, channels, mlds };
enum class LinkTab { overTime, delivery, signal, powerSave, mist };
enum class CaptureTab { radios, tunes, session, thresholds };

std::string_view title(TimelineTab tab);
std::string_view title(ClientTab tab);
std::string_view title(SurroundingsTab tab);
std::string_view title(LinkTab tab);
std::string_view title(CaptureTab tab);

// A pane's tab enumeration: every case has a title, and the list of cases is known.
template <class Tab>
concept PaneTab = std::is_enum_v<Tab> && requires(Tab tab) {
    { title(tab) } -> std::convertible_to<std::string_view>;
};

template <PaneTab Tab>
struct TabCases;
template <>
struct TabCases<TimelineTab> {
    static constexpr std::array all{TimelineTab::story, TimelineTab::events, TimelineTab::handshakes};
};
template <>
struct TabCases<ClientTab> {
    static constexpr std::array all{ClientTab::profile, ClientTab::requests, ClientTab::reference};
};
template <>
struct TabCases<SurroundingsTab> {
    static constexpr std::array all{SurroundingsTab::serving, SurroundingsTab::networks, SurroundingsTab::channels,
                                    SurroundingsTab::mlds};
};
template <>
struct TabCases<LinkTab> {
    static constexpr std::array all{LinkTab::overTime, LinkTab::delivery, LinkTab::signal, LinkTab::powerSave,
                                    LinkTab::mist};
};
template <>
struct TabCases<CaptureTab> {
    static constexpr std::array all{CaptureTab::radios, CaptureTab::tunes, CaptureTab::session,
                                    CaptureTab::thresholds};
};

// The selected tab of each pane with tabs; the overview has none.
struct PaneTabs {
    TimelineTab timeline = TimelineTab::story;
    ClientTab client = ClientTab::profile;
    SurroundingsTab surroundings = SurroundingsTab::serving;
    LinkTab link = LinkTab::overTime;
    CaptureTab capture = CaptureTab::radios;
    friend bool operator==(const PaneTabs&, const PaneTabs&) = default;
};

// One window's selected pane and tabs, for as long as its session view lives.
class PaneState : public QObject {
    Q_OBJECT
public:
    explicit PaneState(Pane pane = Pane::overview, PaneTabs tabs = {}, QObject* parent = nullptr);

    Pane pane() const { return pane_; }
    void setPane(Pane pane);
    const PaneTabs& tabs() const { return tabs_; }
    void setTabs(PaneTabs tabs);

Q_SIGNALS:
    void paneChanged();
    void tabsChanged();

private:
    Pane pane_;
    PaneTabs tabs_;
};

} // namespace veltrane
