#include "LinkPane.hpp"

#include "TabbedPlaceholder.hpp"

namespace veltrane {

LinkPane::LinkPane(SessionStore&, PaneState& panes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LinkPane"));
    fillTabbedPlaceholder(*this, panes, Pane::link, &PaneTabs::link);
}

} // namespace veltrane
