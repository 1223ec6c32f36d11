/*
 * Turns the session's model into a stack of lane widgets in two stages. New inputs, a moved axis
 * end, a new plot width and a chosen focus all lead to TimeAxisView::refresh(), which clips the
 * model to the shown stretch and hands it down. OverviewTimeAxis::setInputs() then reuses the
 * drawn layers, makes them at once or has them made in the background, where made() collects them.
 * Each of these paths ends in showStretch(), which plans, places and dresses the lanes. The
 * background job reads the const model and writes only to the Arrived record, under its mutex; the
 * widgets and the request queue belong to the main thread.
 */
#include "TimeAxisView.hpp"

#include "HouseControls.hpp"
#include "TimeAxisReadout.hpp"
#include "SessionStore.hpp"
#include "StorePort.hpp"
#include "Panes.hpp"

#include "Environment.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {

namespace {

// Changes only the WindowText role in a copy of the label's palette, so the other roles stay as
// they were.
void setInk(QLabel* label, const Ink& ink) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolve(ink, label));
    label->setPalette(palette);
}

// The row above the focused chart, with the rule along its top.
class FocusHeaderRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 1), resolve(Theme::hairline, this));
    }
};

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
    // The one pixel at the bottom keeps the lanes off the hairline that paintEvent() draws there.
    stack->setContentsMargins(0, 0, 0, 1);
    stack->setSpacing(0);
    focusHeader_ = new FocusHeaderRow(this);
    focusHeader_->setObjectName("focusHeader");
    auto* row = new QHBoxLayout(focusHeader_);
    const int padding = int(focusHeaderPadding);
    row->setContentsMargins(0, padding, 0, padding);
    row->setSpacing(12);
    auto* chart = new QLabel("Chart", focusHeader_);
    chart->setObjectName("chartLabel");
    chart->setTextFormat(Qt::PlainText);
    chart->setFont(textFont(TextStyle::caption));
    setInk(chart, Palette::secondary);
    // The row's spacing comes after the label, so that the picker begins where the plots do.
    chart->setFixedWidth(int(LaneFrame::focusLabelWidth) - 12);
    row->addWidget(chart);
    picker_ = new TimeAxisFocusPicker(focusHeader_);
    row->addWidget(picker_);
    row->addSpacing(8);
    row->addStretch(1);
    everyLane_ = new ArrowLink("Every lane in Link", focusHeader_);
    everyLane_->setObjectName("everyLaneInLink");
    everyLane_->setFont(textFont(TextStyle::callout));
    // Hidden until setPanes() supplies a pane state, since openLinkLanes() does nothing without
    // one.
    everyLane_->hide();
    connect(everyLane_, &QAbstractButton::clicked, this, &OverviewTimeAxis::openLinkLanes);
    row->addWidget(everyLane_);
    connect(picker_, &TimeAxisFocusPicker::chosen, this, [this](TimeAxisFocus chosen) { choose(chosen); });
    stack->addWidget(focusHeader_);
    focusHeader_->hide();
    tooltip_ = new TimeAxisTooltip(pointer_, this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Ink OverviewTimeAxis::ink() const { return timeAxisInk(Environment::verdictOutcome(this)); }

// Finds a lane by the plan name that place() gave it as its object name; null when there is none.
// The pointer holds until place() rebuilds the lanes, so look it up again after new inputs.
TimeAxisLane* OverviewTimeAxis::lane(const QString& name) const {
    for (auto* lane : lanes_)
        if (lane->objectName() == name) return lane;
    return nullptr;
}

void OverviewTimeAxis::setPanes(PaneState* panes) {
    panes_ = panes;
    everyLane_->setVisible(bool(panes_));
}

void OverviewTimeAxis::openLinkLanes() {
    if (!panes_) return;
    PaneTabs tabs = panes_->tabs();
    // The tab is set before the pane, so the Link pane already has its lanes chosen when it is
    // switched to.
    tabs.link = LinkTab::overTime;
    panes_->setTabs(tabs);
    panes_->setPane(Pane::link);
}

// The picker and the lanes' heads both end here. In TimeAxisView the callback stores the focus and
// refreshes, which comes back to setInputs() with the same model, so with no request waiting the
// lanes are dressed again from the layers at hand.
void OverviewTimeAxis::choose(std::optional<TimeAxisFocus> focus) {
    if (focus && setFocus_) setFocus_(*focus);
}

namespace {

// What making a stretch's layers costs grows with its points: thinning and splitting each series.
std::size_t plottedPoints(const TimeAxisModel& model) {
    return model.loss.size() + model.captured.size() + model.traffic.size() + model.signal.size() +
           model.target.size() + model.rates.size() + model.load.size() + model.streamMarks.size() +
           model.markers.size();
}

} // namespace

void OverviewTimeAxis::setInputs(Inputs inputs, double plotWidth) {
    // Compared with what the lanes will show next: the newest stretch asked for, else the shown one.
    const Inputs& next = asked_.empty() ? inputs_ : asked_.back().inputs;
    const double nextWidth = asked_.empty() ? plotWidth_ : asked_.back().plotWidth;
    // Layers are needed when there are none yet and none are on their way, when the width differs,
    // or when the model does. The pointers are compared first, which spares the comparison by
    // value when the same model comes back, as after a change of focus.
    const bool remake = (!drawn_ && asked_.empty()) || plotWidth != nextWidth ||
                        !(inputs.model == next.model || *inputs.model == *next.model);
    if (!remake) {
        // Flags, snapshot, store or layout may still have changed, so the lanes are dressed again.
        // While layers are being made, the new inputs take the place of those in the newest
        // request: model and width are equal, so its layers fit them too.
        if (asked_.empty()) showStretch(std::move(inputs), plotWidth, drawn_);
        else asked_.back().inputs = std::move(inputs);
        return;
    }
    ++drawnBuilds_;
    const auto number = ++lastAsked_;
    if (!inputs.store || plottedPoints(*inputs.model) <= drawnAside) {
        // A newer stretch is shown right away, so older requests are forgotten. Their jobs may
        // still finish, but made() then finds no request with their number and shows nothing.
        asked_.clear();
        auto drawn = std::make_shared<const TimeAxisModel::Drawn>(inputs.model->drawn(std::max(0.0, plotWidth)));
        showStretch(std::move(inputs), plotWidth, std::move(drawn));
        return;
    }
    QPointer<OverviewTimeAxis> self(this);
    // The job holds the model and the Arrived record by shared pointer, so both last until it ends
    // even if this widget is deleted first. `self` is only carried through the build thread; it is
    // tested and used on the main thread.
    inputs.store->port().background(StorePort::Work::build, [self, number, model = inputs.model, plotWidth,
                                                             arrived = arrived_] {
        auto drawn = std::make_shared<const TimeAxisModel::Drawn>(model->drawn(std::max(0.0, plotWidth)));
        {
            std::lock_guard lock(arrived->mutex);
            // Jobs may finish out of order. If request 6 has been stored and 5 finishes after it,
            // 5 > 6 is false and the older layers are dropped.
            if (number > arrived->number) {
                arrived->number = number;
                arrived->drawn = std::move(drawn);
            }
        }
        auto* application = QCoreApplication::instance();
        if (!application) return;
        // Posted to the application object, because the widget may be gone by now. The call is
        // queued, so made() runs from the event loop and not on the build thread.
        QMetaObject::invokeMethod(application, [self] { if (self) self->made(); }, Qt::QueuedConnection);
    });
    // Queuing the request after starting its job is early enough: made() runs from the main event
    // loop, so not before this function has returned.
    asked_.push_back({number, std::move(inputs), plotWidth});
}

void OverviewTimeAxis::made() {
    std::uint64_t number = 0;
    std::shared_ptr<const TimeAxisModel::Drawn> drawn;
    {
        // Only the number and the pointer are copied under the lock, so a build thread never waits
        // while lanes are being dressed.
        std::lock_guard lock(arrived_->mutex);
        number = arrived_->number;
        drawn = arrived_->drawn;
    }
    const auto at = std::find_if(asked_.begin(), asked_.end(), [&](const Asked& a) { return a.number == number; });
    if (at == asked_.end()) return; // shown already, or a later stretch is
    Asked asked = std::move(*at);
    // The request found and all older ones leave the queue. With 5, 6 and 7 waiting and 6 arrived,
    // 6 is shown, 5 is given up and 7 goes on waiting. When the call for 5 comes later, the record
    // still holds 6, which is no longer queued, and nothing happens.
    asked_.erase(asked_.begin(), at + 1);
    showStretch(std::move(asked.inputs), asked.plotWidth, std::move(drawn));
}

// Every change of the lanes goes through here. `drawn` has to be made from this model at this
// width and must not be null, as dress() dereferences it. The members are set first because
// place() and dress() read them.
void OverviewTimeAxis::showStretch(Inputs inputs, double plotWidth, std::shared_ptr<const TimeAxisModel::Drawn> drawn) {
    ++stretchesShown_;
    inputs_ = std::move(inputs);
    plotWidth_ = plotWidth;
    drawn_ = std::move(drawn);
    const bool overview = inputs_.layout == Layout::overview;
    std::vector<LanePlan> plans;
    if (overview) {
        auto rows = overviewRows(*inputs_.model, inputs_.flags, focus_ ? focus_() : std::nullopt);
        shown_ = rows.shown;
        plans = std::move(rows.lanes);
    } else {
        // The full layout has no focused chart, so shown_ keeps the focus of the last overview.
        plans = fullLanes(*inputs_.model, inputs_.flags);
    }
    place(plans);
    focusHeader_->setVisible(overview);
    picker_->setSelection(shown_);
    // After place(), lanes_ has the number and order of the plans, so one index serves both.
    for (std::size_t i = 0; i < plans.size(); ++i) dress(lanes_[i], plans[i]);
    tooltip_->setInputs(inputs_.model, inputs_.snapshot, TimeAxisGeometry::plotInset, plotWidth_);
    // Lanes that place() has just created lie above their older siblings, so the tooltip is
    // brought back to the top.
    tooltip_->raise();
}

// The lanes are made once for a list of names and then updated in place.
void OverviewTimeAxis::place(const std::vector<LanePlan>& plans) {
    std::vector<std::string> names;
    for (const auto& plan : plans) names.push_back(plan.name);
    if (names == laneNames_) return;
    laneNames_ = std::move(names);
    auto* stack = static_cast<QVBoxLayout*>(layout());
    // Deleting a lane also takes it out of the layout. The focus header lives on and only changes
    // its place, so it has to be removed by hand and is added again below.
    for (auto* lane : lanes_) delete lane;
    lanes_.clear();
    stack->removeWidget(focusHeader_);
    for (const auto& plan : plans) {
        auto* lane = new TimeAxisLane(QString::fromStdString(plan.head.title), plan.height(), this);
        lane->setObjectName(QString::fromStdString(plan.name));
        lane->setStack(this);
        connect(lane, &TimeAxisLane::headTapped, this, [this](TimeAxisFocus focus) { choose(focus); });
        lanes_.push_back(lane);
    }
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        // The overview's focus header sits above its focused chart, the last lane.
        if (inputs_.layout == Layout::overview && i + 1 == lanes_.size()) stack->addWidget(focusHeader_);
        stack->addWidget(lanes_[i]);
    }
    if (inputs_.layout != Layout::overview) stack->addWidget(focusHeader_);
}

// Gives a lane its whole content from its plan: frame, style, marks, scale and axis. The callbacks
// capture this widget and read inputs_ when they fire, so a tap or a drag works on the stretch
// shown at that moment, not on the one the lane was dressed for.
void OverviewTimeAxis::dress(TimeAxisLane* lane, const LanePlan& plan) {
    const auto& model = *inputs_.model;
    const auto& drawn = *drawn_;
    LaneStyle style;
    style.model = inputs_.model;
    style.snapshot = inputs_.snapshot;
    style.axis = plan.axis;
    style.grid = plan.grid && !plan.axis;
    style.span = plan.span;
    style.pointer = pointer_;
    style.select = [this](PlotSpan dragged) { judgeSelection(dragged); };
    if (plan.tap)
        style.tap = [this](double time, double tolerance) {
            if (!inputs_.store) return;
            if (const auto span = LaneMarks::eventTap(*inputs_.model, inputs_.snapshot.start, inputs_.snapshot.now,
                                                      time, tolerance))
                inputs_.store->judgeSpan(span->first, span->second);
        };
    if (plan.strip) {
        // A grading that the model doesn't have gives an empty strip.
        const auto it = model.gradings.find(*plan.strip);
        style.strip = it == model.gradings.end() ? TimeAxisModel::Gradings{} : it->second;
    }
    style.cells = plan.cells;
    style.clip = plan.clip;
    lane->setFrame(plan);
    lane->setStyle(std::move(style), plotWidth_);

    using K = LanePlan::Kind;
    const double macStart = inputs_.snapshot.macTime(inputs_.snapshot.start);
    std::vector<LaneMark> marks;
    std::vector<AxisTick> axis = LaneMarks::blankAxis();
    // Without a valued scale the measuring lanes show only the window marks, on a scale from 0 to
    // 1 and with a blank axis, so gaps and the judged window stay visible.
    const bool valued = valuedScale(plan.values);
    switch (plan.kind) {
    case K::findings: marks = LaneMarks::findingMarks(inputs_.flags, model.domain, macStart); break;
    case K::events: marks = LaneMarks::eventMarks(!drawn.markers.empty(), drawn); break;
    case K::connection:
        // The last argument is the least width of a login's box, in time. It depends on the plot
        // width, so a short login stays wide enough to see at any width.
        marks = LaneMarks::connectionMarks(model, plan.cells, cellsOffset(plan.cells),
                                           timeOfThreePoints(model.domain, plotWidth_));
        break;
    case K::gradeRow: {
        marks = LaneMarks::windowMarks(model);
        // A clear rule at 0 keeps the row's scale when nothing else is drawn.
        LaneMark rule;
        rule.kind = LaneMark::Kind::horizontalRule;
        rule.y = 0;
        rule.opacity = 0;
        rule.plotted = {"Lane"};
        marks.push_back(std::move(rule));
        break;
    }
    case K::roaming: marks = LaneMarks::roamingMarks(model, macStart, cellsOffset(plan.cells)); break;
    case K::traffic:
        marks = valued ? LaneMarks::trafficMarks(model, drawn) : LaneMarks::windowMarks(model);
        if (valued) axis = LaneMarks::trafficAxis(model);
        break;
    case K::rate:
        marks = valued ? LaneMarks::rateMarks(model, drawn) : LaneMarks::windowMarks(model);
        if (valued) axis = LaneMarks::rateAxis(model);
        break;
    case K::channel: {
        const auto scale = channelScale(model);
        marks = valued ? LaneMarks::channelMarks(model, drawn, scale.load, scale.heard, scale.band)
                       : LaneMarks::windowMarks(model);
        if (valued) axis = LaneMarks::loadAxis(model);
        break;
    }
    case K::direction:
        // A plan of this kind has to carry its direction, which is read here without a test.
        marks = valued ? LaneMarks::directionMarks(model, drawn, *plan.direction) : LaneMarks::windowMarks(model);
        if (valued) axis = LaneMarks::lossAxis(model);
        break;
    case K::coverage:
        marks = valued ? LaneMarks::coverageMarks(model, drawn) : LaneMarks::windowMarks(model);
        if (valued) axis = LaneMarks::signalAxis(model);
        break;
    }
    lane->setMarks(std::move(marks), valued ? plan.values : PlotSpan{0, 1}, std::move(axis), ink());
}

void OverviewTimeAxis::judgeSelection(PlotSpan dragged) {
    if (!inputs_.store) return;
    // The qualified name is needed: inside this class the plain name finds the member and hides
    // the free function.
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

    // The chosen focus lives in this view, and the stack asks for it through the first callback
    // whenever it shows the overview.
    axis_ = new OverviewTimeAxis(
        pointer_, [this] { return focus_; },
        [this](TimeAxisFocus chosen) {
            // Stored before the refresh, since the refresh reads it back through the callback
            // above.
            focus_ = chosen;
            refresh();
        },
        this);
    // The plot width derives from the width of the lane stack, not of this view, so the stack's
    // resizes are watched in eventFilter().
    axis_->installEventFilter(this);
    stack->addWidget(axis_);
    stack->addStretch(1);

    // The link and the session strip only write the axis end to the store. This connection is what
    // makes the view show it.
    connect(&store_, &SessionStore::axisEndChanged, this, &TimeAxisView::refresh);
    strip_->hide();
    toTheEnd_->hide();
}

void TimeAxisView::setInputs(TimeAxisInputs inputs) {
    if (inputs_ && *inputs_ == inputs) return;
    // The outer optional says whether there were inputs before, the inner one whether they had a
    // window. The first inputs are therefore never followed, while going from a window to none
    // counts as a change.
    std::optional<std::optional<PlotSpan>> previousWindow;
    if (inputs_) previousWindow = inputs_->model->window;
    inputs_ = std::move(inputs);
    // follow() needs the new inputs_ but the old lastShown_, so it runs between the assignment and
    // the refresh, which then draws at whatever axis end results.
    if (previousWindow && *previousWindow != inputs_->model->window) follow(inputs_->model->window);
    refresh();
}

void TimeAxisView::follow(std::optional<PlotSpan> window) {
    if (!lastShown_) return;
    if (const auto end = followWindow(*inputs_->model, *lastShown_, store_.window(), window)) store_.setAxisEnd(*end);
}

void TimeAxisView::moveEnd(std::optional<double> end) { store_.setAxisEnd(end); }

// Calls before the first inputs do nothing; a plot width measured by then is kept and used by the
// first call that has them.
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
    // Clips again only for another model or span, so a resize or a new focus hands the stack the
    // very same pointer and skips comparing models. Holding clippedFrom_ as a shared pointer keeps
    // the old model alive, so a new one can't turn up at its address and pass for it.
    if (!clipped_ || clippedFrom_ != whole || clipped_->domain != shown_.span) {
        clippedFrom_ = whole;
        clipped_ = std::make_shared<const TimeAxisModel>(whole->clipped(shown_.span));
    }
    axis_->setInputs({clipped_, inputs_->snapshot, &store_, inputs_->flags,
                      overview ? OverviewTimeAxis::Layout::overview : OverviewTimeAxis::Layout::full},
                     plotWidth_);
}

void TimeAxisView::setPanes(PaneState* panes) { axis_->setPanes(panes); }

bool TimeAxisView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == axis_ && event->type() == QEvent::Resize) {
        const double width = TimeAxisGeometry::plotWidthFor(axis_->width());
        // Dressing the lanes can change the stack's height and so cause further resizes. Acting on
        // a new width alone keeps those from refreshing again.
        if (width != plotWidth_) {
            plotWidth_ = width;
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TimeAxisView::event(QEvent* event) {
    // The strip gets its ink as a plain value in refresh(), so a change of the environment has to
    // pass through there while the strip is showing.
    if (event->type() == Environment::changeEvent() && inputs_ && shown_.scrolls) refresh();
    return QWidget::event(event);
}

} // namespace veltrane
