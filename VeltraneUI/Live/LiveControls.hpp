#pragma once

// The toolbar's controls of a live session: the state in a word (or the red recording dot), the time
// it has run, and the actions that fit the phase: detach and reattach the sensor, mark the moment,
// stop, wait for Mist's late events and open the recording as a replay. The mark button's popover
// asks for the words of the mark being named; it is open exactly while the store names one, so a
// mark taken from the menu opens it too.
//
// Threads: the main thread only. One 1 s timer redraws the elapsed time; everything else follows
// the store's change signals.

#include "LiveTexts.hpp"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace veltrane {

class InkLabel;
class SessionStore;
class Spinner;
class SymbolLabel;
class SymbolMark;

// The popup under the mark button: the mark's time, the field for its words and "Done". It says
// when it closes, however it was closed.
class MarkPopover : public QWidget {
    Q_OBJECT
public:
    explicit MarkPopover(QWidget* parent);
    InkLabel* time() const { return time_; }
    QLineEdit* field() const { return field_; }
    QPushButton* done() const { return done_; }
    // Hangs the popup under `anchor`, centred on it, and shows it.
    void openBelow(const QWidget* anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    InkLabel* time_;
    QLineEdit* field_;
    QPushButton* done_;
};

class MarkButton : public QPushButton {
    Q_OBJECT
public:
    explicit MarkButton(SessionStore& store, QWidget* parent = nullptr);
    ~MarkButton() override;
    MarkPopover* popover() const { return popover_; }
    // Hands the words to the live run for the mark being named when there are any and the session
    // is still live; then empties the field and ends the naming, which closes the popover.
    void commitWords();

private:
    void followNaming();
    void showTime();

    QPointer<SessionStore> store_;
    MarkPopover* popover_;
    bool committing_ = false;
};

class LiveControls : public QWidget {
    Q_OBJECT
public:
    explicit LiveControls(SessionStore& store, QWidget* parent = nullptr);
    // What the controls show now; none without a live state.
    const std::optional<ControlTexts::Controls>& shown() const { return shown_; }
    MarkButton* markButton() const { return mark_; }
    const QTimer& elapsedTimer() const { return tick_; }

private:
    void refresh();
    void showElapsed();
    void openAsReplay();

    QPointer<SessionStore> store_;
    std::optional<ControlTexts::Controls> shown_;
    QTimer tick_;
    Spinner* spinner_;
    SymbolMark* dot_;
    InkLabel* recording_;
    SymbolLabel* status_;
    InkLabel* elapsed_;
    QPushButton* detach_;
    QPushButton* reattach_;
    MarkButton* mark_;
    QPushButton* stop_;
    QWidget* mistWait_;
    QPushButton* open_;
};

} // namespace veltrane
