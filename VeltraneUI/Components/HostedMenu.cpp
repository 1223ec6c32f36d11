#include "HostedMenu.hpp"

#include "WindowLoops.hpp"
#include "Clipboard.hpp"
#include "InkText.hpp"

#include <QAction>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace veltrane {

HostedMenu::HostedMenu(QWidget* host, const QString& name, Entries entries)
    : QMenu(host), entries_(std::move(entries)) {
    setObjectName(name);
    if (entries_) shown_ = entries_();
    fill();
}

HostedMenu* HostedMenu::popUp(QWidget* host, const QString& name, Entries entries, const QPoint& at) {
    auto* menu = new HostedMenu(host, name, std::move(entries));
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone.
    WindowLoops::hold(menu, host);
    return menu;
}

void HostedMenu::fill() {
    clear();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        auto* entry = addAction(plainButtonText(QString::fromStdString(shown_[i].title)));
        // The entry as it reads when chosen, not as it read when the menu opened.
        connect(entry, &QAction::triggered, this, [this, i] {
            if (i < shown_.size()) Clipboard::shared().copy(QString::fromStdString(shown_[i].text));
        });
    }
}

void HostedMenu::refresh() {
    auto now = entries_ ? entries_() : std::vector<CopyItem>{};
    if (now == shown_) return;
    if (now.empty()) {
        shown_.clear();
        close();
        return;
    }
    const bool sameTitles = now.size() == shown_.size() &&
                            std::equal(now.begin(), now.end(), shown_.begin(),
                                       [](const CopyItem& a, const CopyItem& b) { return a.title == b.title; });
    shown_ = std::move(now);
    // Only the texts changed: the entries stay as they are, under the pointer.
    if (!sameTitles) fill();
}

void HostedMenu::refreshAll(QWidget* host) {
    if (!host) return;
    for (const QPointer<HostedMenu> menu : host->findChildren<HostedMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (menu) menu->refresh();
}

} // namespace veltrane
