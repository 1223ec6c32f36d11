#include "WindowLoops.hpp"

#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMetaObject>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace veltrane::WindowLoops {

namespace {

const QString countName = QStringLiteral("windowLoops");

// The window that nothing else holds: a dialog on a sheet on a window counts for that window.
QWidget* rootOf(const QWidget* widget) {
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    while (window->parentWidget()) window = window->parentWidget()->window();
    return window;
}

// The window's count of the loops it stands under and what waits for their end; it goes with the
// window, and with it whatever still waits.
class LoopCount final : public QObject {
public:
    explicit LoopCount(QWidget* window) : QObject(window) { setObjectName(countName); }
    int loops = 0;
    std::vector<std::function<void()>> kept;
};

LoopCount* countOf(QWidget* window, bool make) {
    if (!window) return nullptr;
    auto* found = dynamic_cast<LoopCount*>(window->findChild<QObject*>(countName, Qt::FindDirectChildrenOnly));
    if (!found && make) found = new LoopCount(window);
    return found;
}

// Runs what was kept, from the event loop outside the last loop; a loop begun by one of them keeps
// the rest for its own end, and a window gone with one of them takes the rest along.
void flush(QPointer<LoopCount> count) {
    if (!count || count->loops > 0) return;
    auto kept = std::exchange(count->kept, {});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!count) return;
        if (count->loops > 0) {
            count->kept.insert(count->kept.end(), std::make_move_iterator(kept.begin() + std::ptrdiff_t(i)),
                               std::make_move_iterator(kept.end()));
            return;
        }
        kept[i]();
    }
}

// One loop on behalf of the owner's window, for as long as it lives.
class Held {
public:
    explicit Held(QWidget* owner) : count_(countOf(rootOf(owner), true)) {
        if (count_) ++count_->loops;
    }
    ~Held() {
        if (!count_ || --count_->loops > 0 || count_->kept.empty()) return;
        // Posted: the code after the exec() runs to its end first.
        QMetaObject::invokeMethod(
            count_.data(), [count = count_] { flush(count); }, Qt::QueuedConnection);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    QPointer<LoopCount> count_;
};

// The hold of one shown sheet or popup: a child of it, taken while it is visible.
class ShownHold final : public QObject {
public:
    ShownHold(QWidget* shown, QWidget* owner) : QObject(shown), owner_(owner) {
        shown->installEventFilter(this);
        if (shown->isVisible()) take();
    }
    ~ShownHold() override { let(); }
    ShownHold(const ShownHold&) = delete;
    ShownHold& operator=(const ShownHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Show) take();
            else if (event->type() == QEvent::Hide) let();
        }
        return false;
    }

private:
    void take() {
        if (held_ || !owner_) return;
        held_.emplace(owner_);
    }
    void let() { held_.reset(); }

    QPointer<QWidget> owner_;
    std::optional<Held> held_;
};

} // namespace

void hold(QWidget* shown, QWidget* owner) {
    if (!shown || !owner) return;
    new ShownHold(shown, owner);
}

std::optional<int> exec(QDialog* dialog, QWidget* owner) {
    const QPointer<QDialog> shown(dialog);
    if (!shown) return std::nullopt;
    const Held loop(owner);
    const int result = shown->exec();
    if (!shown) return std::nullopt;
    return result;
}

QAction* exec(QMenu* menu, const QPoint& at, QWidget* owner) {
    const QPointer<QMenu> shown(menu);
    if (!shown) return nullptr;
    const Held loop(owner);
    QAction* chosen = shown->exec(at);
    if (!shown) return nullptr;
    return chosen;
}

bool running(const QWidget* widget) {
    const LoopCount* count = countOf(rootOf(widget), false);
    return count && count->loops > 0;
}

void after(QWidget* widget, std::function<void()> then) {
    LoopCount* count = countOf(rootOf(widget), false);
    if (!count || count->loops == 0) return then();
    count->kept.push_back(std::move(then));
}

} // namespace veltrane::WindowLoops
