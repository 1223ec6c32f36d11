#pragma once

// The heading of a section in the sidebar and in the start window's filter column: small, semibold,
// spaced capitals in the secondary colour.
//
// Threads: the main thread only.

#include "InkText.hpp"

namespace veltrane {

class SidebarHeading : public InkLabel {
    Q_OBJECT
public:
    explicit SidebarHeading(const QString& text, QWidget* parent = nullptr);
};

} // namespace veltrane
