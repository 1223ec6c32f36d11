#pragma once

// A copy menu that outlives the view it was opened on. A live pane makes parts of itself anew with
// each snapshot (a card's rows, a diagram's zones), and a menu that belonged to the part made anew
// would vanish under the pointer. This one belongs to a host that stays (the card, the diagram)
// and takes its entries from a function of what the host shows now: asked again on every refresh,
// equal entries leave the open menu as it is, changed ones are set into it in place, and none close
// it. Each entry's choice copies its text as the entry reads at that moment.
//
// Threads: the main thread only.

#include "RowWindow.hpp"

#include <QMenu>

#include <functional>
#include <vector>

namespace veltrane {

class HostedMenu final : public QMenu {
    Q_OBJECT
public:
    using Entries = std::function<std::vector<CopyItem>()>;

    // A menu of the entries as they are now, not shown, a child of `host`.
    HostedMenu(QWidget* host, const QString& name, Entries entries);
    // Opens one at `at` that deletes itself once closed; none when there are no entries.
    static HostedMenu* popUp(QWidget* host, const QString& name, Entries entries, const QPoint& at);

    // Asks the entries again.
    void refresh();
    // Refreshes every menu `host` holds.
    static void refreshAll(QWidget* host);

    const std::vector<CopyItem>& entries() const { return shown_; }

private:
    void fill();

    Entries entries_;
    std::vector<CopyItem> shown_;
};

} // namespace veltrane
