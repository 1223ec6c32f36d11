/*
 * Fills the pane with a tabbed placeholder bound to the client tab; panes must outlive it.
 */
#include "ClientPane.hpp"

#include "TabbedPlaceholder.hpp"

namespace veltrane {

ClientPane::ClientPane(SessionStore&, PaneState& panes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ClientPane"));
    fillTabbedPlaceholder(*this, panes, Pane::client, &PaneTabs::client);
}

} // namespace veltrane
