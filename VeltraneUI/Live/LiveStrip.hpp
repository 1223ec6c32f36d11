#pragma once

// The band over a live session's detail area: the sensor detached or being fetched, its Ethernet,
// power and this computer's radios when they spoil the capture, the failure with its recoveries
// (while the panes show) and the note on what was kept of a session that ended early. Without a
// line it takes no room at all. It follows the store's live state and snapshot; its rows are made
// again only when what they say changes.
//
// Threads: the main thread only.

#include "LiveTexts.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>

class QHBoxLayout;
class QVBoxLayout;

namespace veltrane {

class SessionStore;

class LiveStrip : public QWidget {
    Q_OBJECT
public:
    // `progress`: the live progress page shows below, and with it the failure.
    LiveStrip(SessionStore& store, bool progress, QWidget* parent = nullptr);
    void setProgress(bool progress);
    bool progress() const { return progress_; }
    // What the strip shows now.
    const StripTexts::Lines& shown() const { return shown_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void applyVisibility();
    void build();
    void addButton(QHBoxLayout* line, const QString& title, std::string_view help, const char* name,
                   std::function<void(SessionStore&)> command);

    QPointer<SessionStore> store_;
    bool progress_;
    StripTexts::Lines shown_;
    QWidget* column_;
    QVBoxLayout* rows_;
};

} // namespace veltrane
