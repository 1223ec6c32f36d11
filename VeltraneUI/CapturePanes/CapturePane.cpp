/*
 * Fills the pane with a tabbed placeholder bound to the capture tab; panes must outlive it.
 */
#include "CapturePane.hpp"

#include "TabbedPlaceholder.hpp"

namespace veltrane {

CapturePane::CapturePane(SessionStore&, PaneState& panes, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CapturePane"));
    fillTabbedPlaceholder(*this, panes, Pane::capture, &PaneTabs::capture);
}

} // namespace veltrane
