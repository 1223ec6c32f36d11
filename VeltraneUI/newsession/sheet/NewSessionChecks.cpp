/*
 * Turns the model's state into a column of check lines and redraws that column when the state
 * changes. A change signal of the model or its updater reaches refresh, which computes the lines
 * afresh, compares them with those on screen and, on a difference, takes the old widgets out and
 * builds one new widget per line through makeLine. Presses travel the other way: a button calls an
 * operation of the model. The sensor update button has its own connection to the updater, so its
 * progress can move on while the lines around it stay as they are.
 */
#include "NewSessionChecks.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "NewSessionModel.hpp"
#include "SharedViews.hpp"
#include "SheetParts.hpp"
#include "TextStyles.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

// The timer is set up here but not started; showEvent does that. Twelve steps of 80 ms make one
// turn in 960 ms.
ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("activityIndicator");
    setFixedSize(14, 14);
    turn_.setInterval(80);
    connect(&turn_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

// It turns only while it can be seen.
void ActivityIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void ActivityIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre, so that each rotate(30) below turns the next spoke about the
    // middle of the wheel.
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor ink = resolve(Ink::secondary(), this);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = ink;
        // Opacity runs from 0.2 at spoke step_ up to 1.0 at the spoke just before it. With step_
        // 3, spoke 3 gives 0 and 0.2, spoke 4 gives 1 and about 0.27, spoke 2 gives 11 and 1.0.
        // Adding 12 keeps the remainder from going negative when i is below step_. As step_ grows,
        // the bright spoke moves on clockwise.
        spoke.setAlphaF(float(0.2 + 0.8 * double((i + 12 - step_) % 12) / 11.0));
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The outer end at 6 plus half the 1.6 pen reaches 6.8, just inside the 7 from the centre
        // to the edge of the fixed 14 square.
        painter.drawLine(QPointF(0, -3), QPointF(0, -6));
        painter.rotate(30);
    }
}

// The updater must not be null, since refresh reads its state right here; an empty `update` is
// allowed and makes a press do nothing. Sharing ownership keeps the updater alive as long as this
// widget.
SensorUpdateButton::SensorUpdateButton(std::shared_ptr<SensorUpdater> updater, std::optional<SensorFit> fit,
                                       std::function<void()> update, QWidget* parent)
    : QWidget(parent), updater_(std::move(updater)), fit_(std::move(fit)), update_(std::move(update)) {
    setObjectName("updateButton");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    indicator_ = new ActivityIndicator(this);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    step_ = new QLabel(this);
    step_->setObjectName("updateButton.step");
    step_->setTextFormat(Qt::PlainText);
    step_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(step_, 0, Qt::AlignVCenter);
    button_ = new QPushButton(QStringLiteral("Update Sensor"), this);
    button_->setObjectName("updateButton.button");
    button_->setToolTip(plainToolTip(QString::fromUtf8(updateButtonHelp)));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (update_) update_();
    });
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("updateButton.cancel");
    // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
    // press Cancel.
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        updater_->cancel();
        // Reads cancelling() at once, so the button can go grey without waiting for a state
        // change.
        refresh();
    });
    connect(updater_.get(), &SensorUpdater::stateChanged, this, &SensorUpdateButton::refresh);
    refresh();
}

void SensorUpdateButton::setFit(std::optional<SensorFit> fit) {
    fit_ = std::move(fit);
    refresh();
}

// Derives the whole look from the updater's state and the stored fit, then sets each child's
// visibility from its kind, so no child keeps a leftover from the previous state. Hiding the
// indicator also stops its timer through hideEvent.
void SensorUpdateButton::refresh() {
    look_ = updateButtonLook(updater_->state(), fit_);
    using Kind = UpdateButtonLook::Kind;
    indicator_->setVisible(look_.kind == Kind::progress || look_.kind == Kind::indicator);
    step_->setVisible(look_.kind == Kind::progress);
    step_->setText(QString::fromStdString(look_.kind == Kind::progress ? look_.text : std::string()));
    button_->setVisible(look_.kind == Kind::button);
    cancel_->setVisible(look_.kind == Kind::progress);
    cancel_->setEnabled(!updater_->cancelling());
}

// The model is kept by reference and must outlive this widget.
NewSessionChecks::NewSessionChecks(NewSessionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("checks");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box_ = new NewSessionBox(0, this);
    outer->addWidget(box_);
    // The signals share one list, so they must all have the same type, without arguments. A field
    // that checkLines reads needs its signal here, or a change to it stays undrawn until another
    // signal arrives.
    for (const auto changed :
         {&NewSessionModel::sensorLineChanged, &NewSessionModel::leftoversChanged, &NewSessionModel::resettingChanged,
          &NewSessionModel::tsharkChanged, &NewSessionModel::recordingSpaceChanged, &NewSessionModel::awdlChanged,
          &NewSessionModel::macStateChanged, &NewSessionModel::useMistChanged, &NewSessionModel::selectedChanged,
          &NewSessionModel::selectedStatsChanged, &NewSessionModel::apsChanged, &NewSessionModel::neighborsChanged,
          &NewSessionModel::channelChanged, &NewSessionModel::channelBandChanged, &NewSessionModel::widthChanged,
          &NewSessionModel::roamChoiceChanged, &NewSessionModel::roamBandChanged, &NewSessionModel::roamChannelChanged,
          &NewSessionModel::roamChannelBandChanged, &NewSessionModel::roamWidthChanged})
        connect(&model, changed, this, &NewSessionChecks::refresh);
    connect(model.updater().get(), &SensorUpdater::stateChanged, this, &NewSessionChecks::refresh);
    refresh();
}

std::vector<QWidget*> NewSessionChecks::lineWidgets() const {
    std::vector<QWidget*> out;
    // The pointers are QPointers and turn null if a line's widget was deleted elsewhere.
    for (const auto& widget : drawn_)
        if (widget) out.push_back(widget);
    return out;
}

static constexpr double markSide = 13;

// Returns null for a line without a mark, and makeLine then leaves the slot out, so the text
// starts at the left margin.
static QWidget* markOf(const CheckLine& line, QWidget* parent) {
    switch (line.mark) {
    case CheckLine::Mark::none: return nullptr;
    case CheckLine::Mark::dot: {
        auto* dot = new StatusDot(line.dot, parent);
        return dot;
    }
    case CheckLine::Mark::warning: {
        auto* mark = new SymbolMark("exclamationmark.triangle.fill", line.markInk, markSide, parent);
        mark->setObjectName("warningMark");
        mark->setAccessibleName(QStringLiteral("warning"));
        return mark;
    }
    case CheckLine::Mark::drive: return new SymbolMark("externaldrive", line.markInk, markSide, parent);
    case CheckLine::Mark::passed: return new SymbolMark("checkmark.circle.fill", line.markInk, markSide, parent);
    case CheckLine::Mark::failed: return new SymbolMark("xmark.octagon.fill", line.markInk, markSide, parent);
    }
    return nullptr;
}

// The name becomes part of the widgets' object names: sensorNote gives "checks.sensorNote" for the
// line and "checks.sensorNote.text" for its text. Renaming one breaks whatever looks the widgets
// up by name.
static const char* kindName(CheckLine::Kind kind) {
    switch (kind) {
    case CheckLine::Kind::sensor: return "sensor";
    case CheckLine::Kind::sensorNote: return "sensorNote";
    case CheckLine::Kind::radioReset: return "radioReset";
    case CheckLine::Kind::leftovers: return "leftovers";
    case CheckLine::Kind::softwareFit: return "softwareFit";
    case CheckLine::Kind::updateResult: return "updateResult";
    case CheckLine::Kind::usbPort: return "usbPort";
    case CheckLine::Kind::divider: return "divider";
    case CheckLine::Kind::tshark: return "tshark";
    case CheckLine::Kind::freeSpace: return "freeSpace";
    case CheckLine::Kind::awdl: return "awdl";
    case CheckLine::Kind::macNote: return "macNote";
    }
    return "line";
}

// Builds one of four shapes, tested in this order: divider, caption with trailing text, text with
// a command, text with an optional button. Each of the first three returns early, so a caption
// wins over a command, and a line with either gets no button.
QWidget* NewSessionChecks::makeLine(const CheckLine& line) {
    const QString name = QStringLiteral("checks.") + QString::fromLatin1(kindName(line.kind));
    if (line.kind == CheckLine::Kind::divider) {
        auto* divider = new SheetDivider(box_);
        divider->setObjectName(name);
        return divider;
    }
    auto* widget = new QWidget(box_);
    widget->setObjectName(name);
    widget->setMinimumHeight(40);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    if (QWidget* mark = markOf(line, widget)) row->addWidget(mark, 0, Qt::AlignVCenter);
    auto* text = new ClampedText(QString::fromStdString(line.text), line.textInk, line.maxLines, widget);
    text->setObjectName(name + QStringLiteral(".text"));
    text->setToolTip(plainToolTip(QString::fromStdString(line.help)));
    if (line.elideMiddle) text->setElideMode(Qt::ElideMiddle);
    if (!line.caption.empty()) {
        auto* caption = new QLabel(QString::fromStdString(line.caption), widget);
        caption->setObjectName(name + QStringLiteral(".caption"));
        caption->setTextFormat(Qt::PlainText);
        row->addWidget(caption, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        text->setTrailing(true);
        row->addWidget(text, 1, Qt::AlignVCenter);
        return widget;
    }
    if (!line.command.empty()) {
        // The text takes no stretch here and the stretch after the command takes the spare width,
        // which keeps the command next to its text instead of at the far edge.
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(text, 0, Qt::AlignVCenter);
        auto* command = new TerminalCommand(QString::fromStdString(line.command), std::chrono::seconds(2), widget);
        command->setObjectName(name + QStringLiteral(".command"));
        row->addWidget(command, 0, Qt::AlignVCenter);
        row->addStretch(1);
        return widget;
    }
    row->addWidget(text, 1, Qt::AlignVCenter);
    // Each press runs its operation in a task that holds the model until it ends, even when the
    // sheet goes away first.
    const std::weak_ptr<NewSessionModel> weak = model_.weak_from_this();
    // Wraps a model operation for a button. The lock gives a shared pointer that keeps the model
    // alive during the call, and a press after the model is gone does nothing. The model must
    // itself be owned by a shared_ptr, otherwise the weak pointer is empty and no press has an
    // effect.
    const auto owned = [weak](void (NewSessionModel::*operation)()) {
        return [weak, operation] {
            if (const auto model = weak.lock()) ((*model).*operation)();
        };
    };
    const auto addButton = [&](const QString& title, const char* object, std::function<void()> action) {
        auto* button = new QPushButton(plainButtonText(title), widget);
        button->setObjectName(QString::fromLatin1(object));
        button->setEnabled(line.buttonEnabled);
        // With the line's widget as context, the connection ends when that widget is deleted.
        connect(button, &QPushButton::clicked, widget, [action = std::move(action)] { action(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
    };
    switch (line.button) {
    case CheckLine::Button::none: break;
    case CheckLine::Button::resetRadios: addButton(QStringLiteral("Reset Radios"), "checks.resetRadios", owned(&NewSessionModel::resetRadios)); break;
    case CheckLine::Button::remove: addButton(QStringLiteral("Remove"), "checks.remove", owned(&NewSessionModel::removeOtherRecordings)); break;
    case CheckLine::Button::restart: addButton(QStringLiteral("Restart Sensor"), "checks.restart", owned(&NewSessionModel::restartSensor)); break;
    case CheckLine::Button::update:
        // This button follows the updater by itself and chooses between button, progress and
        // nothing, so line.buttonEnabled is not applied to it.
        row->addWidget(new SensorUpdateButton(model_.updater(), model_.sensorLine().fit, owned(&NewSessionModel::updateSensor), widget), 0,
                       Qt::AlignVCenter);
        break;
    }
    return widget;
}

void NewSessionChecks::refresh() {
    auto lines = checkLines(model_);
    // Equal lines keep their widgets, so a signal that changes nothing visible does not rebuild a
    // button under the pointer. built_ lets the first call through even when the list is empty.
    if (built_ && lines == lines_) return;
    built_ = true;
    lines_ = std::move(lines);
    // A line's button may be the sender of the click that brought this: the old lines leave now
    // and are deleted once it has returned.
    for (const auto& widget : drawn_)
        if (widget) {
            box_->body()->removeWidget(widget);
            widget->hide();
            // Detaching at once keeps the old line from being found in the box beside its
            // successor, which may carry the same object name. It has no parent to delete it from
            // here on, so the deleteLater below must follow.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    drawn_.clear();
    for (const CheckLine& line : lines_) {
        QWidget* widget = makeLine(line);
        box_->body()->addWidget(widget);
        drawn_.emplace_back(widget);
    }
}

} // namespace veltrane
