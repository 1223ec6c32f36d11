#include "OverviewPane.hpp"

#include "OverviewLatest.hpp"
#include "OverviewLock.hpp"
#include "OverviewVerdict.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "LoadsRecordings.hpp"
#include "Palette.hpp"
#include "TextStyles.hpp"
#include "SeenBeforeView.hpp"
#include "PanePage.hpp"
#include "Panes.hpp"
#include "SessionStore.hpp"
#include "TimeAxisView.hpp"
#include "WindowPicker.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace veltrane {

OverviewPane::OverviewPane(SessionStore& store, PaneState& panes, std::optional<LiveState> liveOverride, QWidget* parent,
                           AppSettings* settings)
    : QWidget(parent), store_(store), panes_(panes), liveOverride_(std::move(liveOverride)), settings_(settings) {
    setObjectName("OverviewPane");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* padded = new QWidget;
    padded->setObjectName("overviewStack");
    stack_ = new QVBoxLayout(padded);
    stack_->setContentsMargins(40, 26, 40, 40);
    stack_->setSpacing(18);
    stack_->addStretch(1);
    auto* column = new PaneColumn(PaneColumn::Kind::body, padded);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("overviewScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(column);
    scroll_->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    page->addWidget(scroll_, 1);
    // The column has no layout of its own: when its content asks for another height, the scroll
    // area sizes the column to its height for the width again, at once. The stack's own request is
    // caught before its layout runs, so that the sections are laid out at the new height: a request
    // passed on to a later turn would leave one in which the window server draws them squeezed
    // into the old height.
    column->installEventFilter(this);
    padded->installEventFilter(this);
    column_ = column;

    // Until the Capture pane shows the thresholds, a file that could not be used is said here.
    thresholds_ = new InkLabel(QString(), textFont(TextStyle::callout), Palette::fixedRed, padded);
    thresholds_->setObjectName("thresholdsProblem");
    thresholds_->setWordWrap(true);
    thresholds_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->insertWidget(0, thresholds_);
    connect(&store_, &SessionStore::thresholdsRead, this, &OverviewPane::applyThresholds);
    applyThresholds();

    connect(&store_, &SessionStore::snapshotChanged, this, &OverviewPane::rebuild);
    // A given live state stands in for the store's: the store's changes then change nothing here.
    if (!liveOverride_) connect(&store_, &SessionStore::liveChanged, this, &OverviewPane::rebuild);
    connect(&store_, &SessionStore::windowChanged, this, &OverviewPane::applySections);
    connect(&store_, &SessionStore::directoryChanged, this, &OverviewPane::applySections);
    if (settings) {
        // The scan runs off the main thread; its list comes back here.
        new LoadsRecordings(this, *settings, RecordingsInUse::shared(), [this](std::vector<RecentRecording> list) {
            library_ = std::move(list);
            applySections();
        });
    }
    rebuild();
}

void OverviewPane::setClock(std::function<double()> now) {
    now_ = std::move(now);
    // The start texts are written when the line is built.
    delete seen_;
    seen_ = nullptr;
    applySections();
}

OverviewPane::~OverviewPane() = default;

bool OverviewPane::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == column_ || watched == stack_->parentWidget()) && event->type() == QEvent::LayoutRequest) fitColumn();
    return QWidget::eventFilter(watched, event);
}

void OverviewPane::fitColumn() {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
}

std::optional<RuleName> OverviewPane::activeRule() const { return OverviewRules::activeRule(chosenFrom_, store_.window()); }

void OverviewPane::selectWindow(const RuleName& rule, const TimeWindow& window) {
    store_.judgeSpan(window.start, window.end);
    // The window the store took, which its change announced before this was noted.
    chosenFrom_ = OverviewRules::ChosenWindow{rule, store_.window()};
    applySections();
}

void OverviewPane::clearWindow() { store_.setWindow(WindowSelection::whole()); }

void OverviewPane::showAll() { panes_.setPane(Pane::timeline); }

void OverviewPane::toggle(const RuleName& rule) {
    if (!open_.erase(rule)) open_.insert(rule);
    applySections();
}

void OverviewPane::rebuild() {
    const auto& snapshot = store_.snapshot();
    if (!snapshot) {
        model_.reset();
    } else if (!liveOverride_ && store_.overview()) {
        model_ = store_.overview();
    } else {
        model_ = SessionStore::buildOverview(*snapshot, liveOverride_ ? liveOverride_ : store_.live(),
                                             store_.sharedOverviewCache());
        ++builds_;
    }
    applySections();
}

void OverviewPane::applySections() {
    if (!model_) {
        for (QWidget* section : std::initializer_list<QWidget*>{verdict_, reconnect_, next_, seen_, timeAxis_, lastRow_})
            if (section) section->hide();
        return;
    }
    const auto& model = *model_;
    const bool reconnectNeeded = model.reconnect && std::holds_alternative<ReconnectState::Needed>(model.reconnect->value);
    if (reconnectNeeded) {
        if (!reconnect_) {
            reconnect_ = new OverviewReconnectNeeded(model.chips);
            stack_->insertWidget(0, reconnect_);
        }
        reconnect_->setChips(model.chips);
        reconnect_->show();
        if (verdict_) verdict_->hide();
    } else {
        OverviewVerdict::Inputs inputs{model.verdict,
                                       model.chips,
                                       model.notSeen ? std::optional<std::string>(OverviewRules::notSeenText(*model.notSeen))
                                                     : std::nullopt,
                                       model.searching,
                                       model.recording,
                                       open_,
                                       model.clientAddresses,
                                       activeRule(),
                                       true,
                                       true};
        if (!verdict_) {
            OverviewVerdict::Actions actions{
                [this](const RuleName& rule, const TimeWindow& window) { selectWindow(rule, window); },
                [this] { clearWindow(); }, [this](const RuleName& rule) { toggle(rule); }};
            verdict_ = new OverviewVerdict(std::move(inputs), std::move(actions));
            stack_->insertWidget(0, verdict_);
        } else {
            verdict_->setInputs(std::move(inputs));
        }
        verdict_->setPath(model);
        verdict_->show();
        if (reconnect_) reconnect_->hide();
    }
    if (!next_) {
        next_ = new OverviewNext(model.next);
        stack_->insertWidget(stack_->count() - 1, next_);
    }
    next_->setNext(model.next);
    next_->show();

    applySeenBefore();
    applyTimeAxis();

    // Section 5, while recording: the "Listening" card when it has something to tell (with the store
    // only while capB's target may be changed), beside the newest three story lines in story order.
    if (model.recording) {
        if (!lastRow_) {
            lastRow_ = new QWidget;
            lastRow_->setObjectName("overviewLastRow");
            auto* row = new QHBoxLayout(lastRow_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(40);
            lock_ = new OverviewLock(lastRow_);
            row->addWidget(lock_, 1, Qt::AlignTop);
            latest_ = new OverviewLatestEvents([this] { showAll(); }, lastRow_);
            row->addWidget(latest_, 1, Qt::AlignTop);
            // In the stack before it is shown: a widget without a parent would show as a window.
            stack_->insertWidget(stack_->count() - 1, lastRow_);
        }
        const auto& events = model.latestEvents;
        const std::vector<StoryLine> newest(events.end() - std::ptrdiff_t(std::min<std::size_t>(events.size(), 3)),
                                            events.end());
        latest_->setLines(newest, *store_.snapshot());
        if (OverviewRules::showsLock(model)) {
            lock_->setInputs({model.lock, model.statusLine, model.reference}, model.canChangeTarget ? &store_ : nullptr);
            lock_->show();
        } else {
            lock_->setInputs({}, nullptr);
            lock_->hide();
        }
        lastRow_->show();
    } else if (lastRow_) {
        lock_->setInputs({}, nullptr);
        lastRow_->hide();
    }
    order();
    // A section shown lays the stack out at once, in the column's old height; the column takes its
    // new one before anything is drawn, and the stack is laid out in it.
    fitColumn();
    stack_->activate();
}

void OverviewPane::applySeenBefore() {
    const auto& snapshot = *store_.snapshot();
    const auto session = SeenBefore::Session::make(snapshot, store_.shownDirectory());
    // A list set on the window stands in for the folder's, even an empty one.
    const auto given = recentRecordings(this);
    std::optional<SeenBefore> seen;
    if (session) seen = seenBefore_.seen(*session, given ? *given : library_);
    if (!seen || (seen->ap.empty() && seen->client.empty())) {
        if (seen_) seen_->hide();
        return;
    }
    if (!seen_) {
        seen_ = new OverviewSeenBefore(*seen, now_);
        stack_->insertWidget(stack_->count() - 1, seen_);
    } else {
        seen_->setSeen(*seen);
    }
    seen_->show();
}

void OverviewPane::applyTimeAxis() {
    if (!timeAxis_) {
        timeAxis_ = new TimeAxisView(store_, new TimeAxisPointer, new WindowPicker(store_));
        timeAxis_->setObjectName("overviewTimeAxis");
        timeAxis_->setPanes(&panes_);
        stack_->insertWidget(stack_->count() - 1, timeAxis_);
    }
    const auto& snapshot = *store_.snapshot();
    TimeAxisInputs inputs;
    inputs.model = model_->timeAxis.axis;
    inputs.snapshot = snapshot;
    inputs.store = &store_;
    inputs.flags = model_->flags;
    inputs.overviewLayout = true;
    inputs.live = model_->recording && !snapshot.finished;
    // Equal inputs redraw nothing.
    timeAxis_->setInputs(std::move(inputs));
    timeAxis_->show();
}

void OverviewPane::applyThresholds() {
    const auto said = store_.thresholdsSaid();
    thresholds_->setText(said ? QString::fromStdString(*said) : QString());
    thresholds_->setVisible(said.has_value());
}

void OverviewPane::order() {
    // The sections in their fixed order, then the stretch that keeps them at the top.
    std::vector<QWidget*> sections;
    for (QWidget* section : std::initializer_list<QWidget*>{static_cast<QWidget*>(thresholds_), reconnect_, verdict_,
                                                            next_, static_cast<QWidget*>(seen_),
                                                            static_cast<QWidget*>(timeAxis_), lastRow_})
        if (section) sections.push_back(section);
    bool inOrder = true;
    for (std::size_t i = 0; inOrder && i < sections.size(); ++i)
        inOrder = stack_->indexOf(sections[i]) == int(i);
    if (inOrder) return;
    for (auto* section : sections) stack_->removeWidget(section);
    for (std::size_t i = 0; i < sections.size(); ++i) stack_->insertWidget(int(i), sections[i]);
}

} // namespace veltrane
