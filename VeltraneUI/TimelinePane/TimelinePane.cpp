#include "TimelinePane.hpp"

#include "TabbedPlaceholder.hpp"

namespace veltrane {

TimelinePane::TimelinePane(SessionStore&, PaneState& panes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TimelinePane"));
    fillTabbedPlaceholder(*this, panes, Pane::timeline, &PaneTabs::timeline);
}

} // namespace veltrane
