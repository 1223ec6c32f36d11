#include "TimeAxisView.hpp"

#include "HouseControls.hpp"
#include "TimeAxisReadout.hpp"
#include "SessionStore.hpp"

#include "Environment.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {

namespace {

constexpr double gradeLaneHeight = 30;
constexpr double clockLaneHeight = 40;

QString questionTitle(Question question) {
    const auto title = laneTitle(question);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

void setInk(QLabel* label, const Ink& ink) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolve(ink, label));
    label->setPalette(palette);
}

} // namespace

Ink timeAxisInk(std::optional<Outcome> outcome) {
    if (!outcome) return Palette::secondary;
    return Ink(BannerColors::forOutcome(*outcome).ink);
}

// ---- the stack of lanes ----

OverviewTimeAxis::OverviewTimeAxis(TimeAxisPointer* pointer, std::function<std::optional<TimeAxisFocus>()> focus,
                                   std::function<void(TimeAxisFocus)> setFocus, QWidget* parent)
    : QWidget(parent), pointer_(pointer), focus_(std::move(focus)), setFocus_(std::move(setFocus)) {
    setObjectName("OverviewTimeAxis");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 1);
    stack->setSpacing(0);
    pickerRow_ = new QWidget(this);
    pickerRow_->setObjectName("focusRow");
    auto* row = new QHBoxLayout(pickerRow_);
    row->setContentsMargins(int(TimeAxisGeometry::plotInset), 4, 0, 4);
    picker_ = new TimeAxisFocusPicker(pickerRow_);
    row->addWidget(picker_);
    row->addStretch(1);
    connect(picker_, &TimeAxisFocusPicker::chosen, this, [this](TimeAxisFocus chosen) {
        if (setFocus_) setFocus_(chosen);
    });
    clockLane_ = new TimeAxisLane("Time", clockLaneHeight, this);
    clockLane_->setObjectName("clockLane");
    clockLane_->setStack(this);
    stack->addWidget(pickerRow_);
    stack->addWidget(clockLane_);
    tooltip_ = new TimeAxisTooltip(pointer_, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Ink OverviewTimeAxis::ink() const { return timeAxisInk(Environment::verdictOutcome(this)); }

std::vector<TimeAxisLane*> OverviewTimeAxis::lanes() const {
    auto all = lanes_;
    all.push_back(clockLane_);
    return all;
}

void OverviewTimeAxis::setInputs(Inputs inputs, double plotWidth) {
    const bool remake = !drawn_ || plotWidth != plotWidth_ ||
                        !(inputs.model == inputs_.model || *inputs.model == *inputs_.model);
    inputs_ = std::move(inputs);
    plotWidth_ = plotWidth;
    if (remake) {
        ++drawnBuilds_;
        drawn_ = std::make_shared<const TimeAxisModel::Drawn>(inputs_.model->drawn(std::max(0.0, plotWidth_)));
    }
    std::vector<Question> questions;
    for (const Question question : allQuestions)
        if (const auto it = inputs_.model->gradings.find(question); it != inputs_.model->gradings.end() && !it->second.empty())
            questions.push_back(question);
    if (questions != laneQuestions_) {
        laneQuestions_ = std::move(questions);
        rebuildLanes();
    }
    pickerRow_->setVisible(inputs_.layout == Layout::overview);
    picker_->setSelection(focus_ && focus_() ? *focus_() : TimeAxisFocus::traffic);
    styleLanes();
    tooltip_->setInputs(inputs_.model, inputs_.snapshot, TimeAxisGeometry::plotInset, plotWidth_);
}

void OverviewTimeAxis::rebuildLanes() {
    auto* stack = static_cast<QVBoxLayout*>(layout());
    for (auto* lane : lanes_) delete lane;
    lanes_.clear();
    int at = 0;
    for (const Question question : laneQuestions_) {
        auto* lane = new TimeAxisLane(questionTitle(question), gradeLaneHeight, this);
        lane->setStack(this);
        stack->insertWidget(at++, lane);
        lanes_.push_back(lane);
    }
}

void OverviewTimeAxis::styleLanes() {
    const auto base = [&] {
        LaneStyle style;
        style.model = inputs_.model;
        style.snapshot = inputs_.snapshot;
        style.span = true;
        style.pointer = pointer_;
        style.select = [this](PlotSpan dragged) { judgeSelection(dragged); };
        return style;
    };
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        auto style = base();
        style.grid = true;
        style.strip = inputs_.model->gradings.at(laneQuestions_[i]);
        lanes_[i]->setStyle(std::move(style), plotWidth_);
    }
    auto style = base();
    style.axis = true;
    clockLane_->setStyle(std::move(style), plotWidth_);
}

void OverviewTimeAxis::judgeSelection(PlotSpan dragged) {
    if (!inputs_.store) return;
    if (const auto span = veltrane::judgeSelection(dragged, inputs_.snapshot.start, inputs_.snapshot.now))
        inputs_.store->judgeSpan(span->first, span->second);
}

void OverviewTimeAxis::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), resolve(Theme::hairline, this));
}

// ---- the view ----

TimeAxisView::TimeAxisView(SessionStore& store, TimeAxisPointer* pointer, QWidget* headerLead, QWidget* parent)
    : QWidget(parent), store_(store), pointer_(pointer ? pointer : new TimeAxisPointer(this)), headerLead_(headerLead) {
    setObjectName("TimeAxisView");
    if (!pointer_->parent()) pointer_->setParent(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(TimeAxisGeometry::stackSpacing));

    header_ = new QWidget(this);
    header_->setObjectName("headerRow");
    header_->setFixedHeight(int(TimeAxisGeometry::headerHeight));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    title_ = new QLabel("Over time", header_);
    title_->setObjectName("overTime");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(15, QFont::DemiBold));
    row->addWidget(title_);
    if (headerLead_) {
        headerLead_->setParent(header_);
        row->addWidget(headerLead_);
    }
    row->addSpacing(8);
    row->addStretch(1);
    toTheEnd_ = new ArrowLink("To the end", header_);
    toTheEnd_->setObjectName("toTheEnd");
    connect(toTheEnd_, &QAbstractButton::clicked, this, [this] { store_.setAxisEnd(std::nullopt); });
    row->addWidget(toTheEnd_);
    hint_ = new QLabel("Drag to judge a window", header_);
    hint_->setObjectName("dragHint");
    hint_->setTextFormat(Qt::PlainText);
    hint_->setFont(textFont(TextStyle::callout));
    setInk(hint_, Ink::tertiary());
    row->addWidget(hint_);
    stack->addWidget(header_);

    strip_ = new TimeAxisOverview([this](std::optional<double> end) { moveEnd(end); }, this);
    stack->addWidget(strip_);

    axis_ = new OverviewTimeAxis(
        pointer_, [this] { return focus_; }, [this](TimeAxisFocus chosen) { focus_ = chosen; }, this);
    axis_->installEventFilter(this);
    stack->addWidget(axis_);
    stack->addStretch(1);

    connect(&store_, &SessionStore::axisEndChanged, this, &TimeAxisView::refresh);
    strip_->hide();
    toTheEnd_->hide();
}

void TimeAxisView::setInputs(TimeAxisInputs inputs) {
    if (inputs_ && *inputs_ == inputs) return;
    std::optional<std::optional<PlotSpan>> previousWindow;
    if (inputs_) previousWindow = inputs_->model->window;
    inputs_ = std::move(inputs);
    if (previousWindow && *previousWindow != inputs_->model->window) follow(inputs_->model->window);
    refresh();
}

void TimeAxisView::follow(std::optional<PlotSpan> window) {
    if (!lastShown_) return;
    if (const auto end = followWindow(*inputs_->model, *lastShown_, store_.window(), window)) store_.setAxisEnd(*end);
}

void TimeAxisView::moveEnd(std::optional<double> end) { store_.setAxisEnd(end); }

void TimeAxisView::refresh() {
    if (!inputs_) return;
    const auto& whole = inputs_->model;
    shown_ = shownStretch(*whole, store_.axisEnd(), inputs_->live);
    lastShown_ = shown_.span;
    const bool overview = inputs_->overviewLayout;
    title_->setVisible(overview);
    if (headerLead_) headerLead_->setVisible(overview);
    toTheEnd_->setVisible(shown_.toTheEnd);
    strip_->setVisible(shown_.scrolls);
    if (shown_.scrolls)
        strip_->setInputs({whole, shown_.span, inputs_->flags, timeAxisInk(Environment::verdictOutcome(this)),
                           inputs_->snapshot});
    if (!clipped_ || clippedFrom_ != whole || clipped_->domain != shown_.span) {
        clippedFrom_ = whole;
        clipped_ = std::make_shared<const TimeAxisModel>(whole->clipped(shown_.span));
    }
    axis_->setInputs({clipped_, inputs_->snapshot, &store_, inputs_->flags,
                      overview ? OverviewTimeAxis::Layout::overview : OverviewTimeAxis::Layout::full},
                     plotWidth_);
}

bool TimeAxisView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == axis_ && event->type() == QEvent::Resize) {
        const double width = TimeAxisGeometry::plotWidthFor(axis_->width());
        if (width != plotWidth_) {
            plotWidth_ = width;
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TimeAxisView::event(QEvent* event) {
    if (event->type() == Environment::changeEvent() && inputs_ && shown_.scrolls) refresh();
    return QWidget::event(event);
}

} // namespace veltrane
