#pragma once

// The controls that replay an opened recording: back to the start, play and pause, to the end, the
// position slider with the position and length, and the speed. A drag of the slider moves only the
// slider and its text; the replay moves when the slider is let go. A click on the track, a key or
// the wheel moves the replay at once. One seek runs at a time: a held key's later positions wait as
// one, the newest, and the knob shows it meanwhile.
//
// Threads: the main thread only.

#include <QWidget>

#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace veltrane {

class HousePicker;
class SessionStore;

class PlaybackControls : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackControls(SessionStore& store, QWidget* parent = nullptr);

    // The dragged position, s; none while the slider follows the store.
    const std::optional<double>& scrub() const { return scrub_; }
    QToolButton* backButton() const { return back_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* endButton() const { return end_; }
    QSlider* slider() const { return slider_; }
    QString positionText() const;
    HousePicker* speedPicker() const { return speed_; }

    // The picker's label of a speed: "1×", "2.5×".
    static QString speedLabel(double speed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void seek(double target);
    void seekEnded();
    double position() const;

    SessionStore& store_;
    std::optional<double> scrub_;
    std::optional<double> seeking_; ///< the newest target asked, s, until the seeks have ended
    bool inFlight_ = false;          ///< a seek runs in the store
    std::optional<double> waiting_;  ///< the newest target asked while one runs
    QToolButton* back_;
    QToolButton* play_;
    QToolButton* end_;
    QSlider* slider_;
    QLabel* text_;
    HousePicker* speed_;
};

} // namespace veltrane
