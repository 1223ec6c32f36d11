#include "PlaybackControls.hpp"

#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SessionStore.hpp"

#include "snapshot/Format.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrane {

namespace {

// The style's symbol in the text colour of the look the window is in, so it reads in dark too.
QIcon tinted(QStyle::StandardPixmap icon, const QWidget* widget) {
    QPixmap pixmap = widget->style()->standardIcon(icon).pixmap(16, 16, QIcon::Normal);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), widget->palette().color(QPalette::ButtonText));
    painter.end();
    return QIcon(pixmap);
}

QToolButton* iconButton(QStyle::StandardPixmap icon, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(tinted(icon, parent));
    button->setToolTip(plainToolTip(help));
    button->setAutoRaise(true);
    return button;
}

QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The slider counts milliseconds; a recording of length 0 still gives a range.
int milliseconds(double seconds) { return int(std::lround(seconds * 1000)); }

} // namespace

QString PlaybackControls::speedLabel(double speed) { return fromStd(Format::number(speed)) + QStringLiteral("\u00d7"); }

PlaybackControls::PlaybackControls(SessionStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("PlaybackControls"));
    back_ = iconButton(QStyle::SP_MediaSkipBackward, tr("Back to the start"), this);
    back_->setObjectName(QStringLiteral("backButton"));
    play_ = iconButton(QStyle::SP_MediaPlay, {}, this);
    play_->setObjectName(QStringLiteral("playButton"));
    end_ = iconButton(QStyle::SP_MediaSkipForward, tr("The whole session"), this);
    end_->setObjectName(QStringLiteral("endButton"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("positionSlider"));
    slider_->setFixedWidth(220);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("positionText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setMinimumWidth(96);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.95);
    text_->setFont(digits);
    text_->setForegroundRole(QPalette::PlaceholderText);
    speed_ = new HousePicker(tr("Speed"), speedLabel(store_.speed()), 50, true, this);
    speed_->setObjectName(QStringLiteral("speedPicker"));
    speed_->setToolTip(plainToolTip(tr("Seconds of recording per second")));
    for (const double speed : SessionStore::speeds) speed_->addChoice(speedLabel(speed), speed);
    speed_->setSelection(store_.speed());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* item : std::initializer_list<QWidget*>{back_, play_, end_, slider_, text_, speed_})
        layout->addWidget(item, 0, Qt::AlignVCenter);

    connect(back_, &QToolButton::clicked, this, [this] { seek(0); });
    connect(play_, &QToolButton::clicked, this, [this] {
        if (store_.isPlaying())
            store_.stopPlayback();
        else
            store_.play();
    });
    connect(end_, &QToolButton::clicked, this, [this] { seek(store_.duration()); });
    // An arrow key moves a second, Page Up and Down and a click on the track ten.
    slider_->setSingleStep(1000);
    slider_->setPageStep(10000);
    // Only the user's moves reach these; the store's own set the value quietly. A drag writes the
    // scrub and seeks when let go; a click on the track, a key or the wheel is a move and its
    // let-go in one and seeks at once.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        scrub_ = value / 1000.0;
        refresh();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (!scrub_) return;
        const double target = *scrub_;
        scrub_.reset();
        seek(target);
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!slider_->isSliderDown()) seek(value / 1000.0);
    });
    connect(speed_, &HousePicker::selectionChanged, this, [this](const QVariant& value) { store_.setSpeed(value.toDouble()); });
    // A new recording ends the wait for a target; the seek that runs reports its own end.
    connect(&store_, &SessionStore::durationChanged, this, [this] {
        seeking_.reset();
        waiting_.reset();
    });
    for (auto signal : {&SessionStore::isPlayingChanged, &SessionStore::durationChanged, &SessionStore::snapshotChanged,
                        &SessionStore::speedChanged})
        connect(&store_, signal, this, &PlaybackControls::refresh);
    refresh();
}

void PlaybackControls::seek(double target) {
    // Shown until the store has moved there, so that the knob does not jump back meanwhile and a
    // second key press goes on from where the first one went.
    seeking_ = target;
    // One seek at a time: a held key asks for a new position every repeat, and each seek of a long
    // recording replays up to its target. Meanwhile only the newest position waits.
    if (inFlight_) {
        waiting_ = target;
        return refresh();
    }
    inFlight_ = true;
    const QPointer<PlaybackControls> self(this);
    store_.seek(target, [self](bool) {
        if (self) self->seekEnded();
    });
    refresh();
}

void PlaybackControls::seekEnded() {
    inFlight_ = false;
    if (const auto next = std::exchange(waiting_, std::nullopt)) return seek(*next);
    // Shown or not, the slider follows the store again: a seek that showed nothing (a new session
    // came first) leaves no target behind for the knob to stay at.
    seeking_.reset();
    refresh();
}

void PlaybackControls::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    back_->setIcon(tinted(QStyle::SP_MediaSkipBackward, this));
    end_->setIcon(tinted(QStyle::SP_MediaSkipForward, this));
    refresh();
}

double PlaybackControls::position() const { return scrub_ ? *scrub_ : seeking_ ? *seeking_ : store_.elapsed(); }

QString PlaybackControls::positionText() const { return text_->text(); }

void PlaybackControls::refresh() {
    const bool playing = store_.isPlaying();
    play_->setIcon(tinted(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay, this));
    play_->setToolTip(plainToolTip(playing ? tr("Pause") : tr("Play the recording as it would come in live")));
    {
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0, milliseconds(std::max(store_.duration(), 0.001)));
        if (!slider_->isSliderDown()) slider_->setValue(milliseconds(position()));
    }
    text_->setText(fromStd(Format::duration(position())) + QStringLiteral(" / ") +
                   fromStd(Format::duration(store_.duration())));
    speed_->setLabel(speedLabel(store_.speed()));
    speed_->setSelection(store_.speed());
}

} // namespace veltrane
