#pragma once

// The row across the top of a session's detail while the window holds a leave: what it waits for,
// and while it waits for Mist's late events, a way to stay ("Cancel") or to leave without them.
//
// Threads: the main thread only.

#include "LeaveFlow.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace veltrane {

class LeavingBar : public QWidget {
    Q_OBJECT
public:
    LeavingBar(LeavingWaiting waiting, std::function<void()> leaveNow, std::function<void()> cancel,
               QWidget* parent = nullptr);
    void setWaiting(LeavingWaiting waiting);
    const LeavingWaiting& waiting() const { return waiting_; }
    QString text() const;
    QPushButton* leaveNowButton() const { return leaveNow_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LeavingWaiting waiting_;
    QLabel* text_;
    QPushButton* cancel_;
    QPushButton* leaveNow_;
};

} // namespace veltrane
