/*
 * Fills the pane with a tabbed placeholder bound to the surroundings tab; panes must outlive it.
 */
#include "SurroundingsPane.hpp"

#include "TabbedPlaceholder.hpp"

namespace veltrane {

SurroundingsPane::SurroundingsPane(SessionStore&, PaneState& panes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SurroundingsPane"));
    fillTabbedPlaceholder(*this, panes, Pane::surroundings, &PaneTabs::surroundings);
}

} // namespace veltrane
