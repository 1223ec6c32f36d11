#pragma once

// What the sidebar and the start window's filter column share: the heading of a section (small,
// semibold, spaced capitals in the secondary colour) and the rounded fill of a selected row.
//
// Threads: the main thread only.

#include "InkText.hpp"

namespace veltrane {

class SidebarHeading : public InkLabel {
    Q_OBJECT
public:
    explicit SidebarHeading(const QString& text, QWidget* parent = nullptr);
};

// Paints the row's whole rectangle as selected, from the row's paint event.
void paintRowSelection(QWidget* row);

} // namespace veltrane
