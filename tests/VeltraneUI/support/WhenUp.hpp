#pragma once

// Acting on a popup or modal dialog from inside its own event loop, as a user would while it is up.

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace veltrane::uitest {

// Runs `act` once a visible popup or modal dialog of type T is up, from inside its own loop.
template <class T>
void whenUp(std::function<void(T*)> act) {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        QWidget* up = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        auto* found = qobject_cast<T*>(up);
        if (!found || !found->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(found);
    });
    poll->start(10);
}

} // namespace veltrane::uitest
