#include "LinkPane.hpp"

#include "MistViews.hpp"
#include "PanePage.hpp"
#include "Placeholders.hpp"
#include "SessionStore.hpp"
#include "TimeAxisView.hpp"

#include "overview/OverviewModel.hpp"
#include "snapshot/Format.hpp"

#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

constexpr std::array tabs = TabCases<LinkTab>::all;

int indexOf(LinkTab tab) { return static_cast<int>(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin()); }

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

LinkPane::LinkPane(SessionStore& store, PaneState& panes, QWidget* parent)
    : QWidget(parent), store_(store), panes_(panes), tab_(panes.tabs().link) {
    setObjectName(QStringLiteral("LinkPane"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    PanePageSetup setup;
    setup.title = qs(title(Pane::link));
    for (const auto tab : tabs) setup.tabs << qs(title(tab));
    setup.selection = indexOf(tab_);
    // One page for every tab: a second page, even one on its way out, would measure the pane's
    // scroll width against this one.
    auto* holder = new QWidget;
    holder->setObjectName("linkContent");
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(0, 0, 0, 0);
    page_ = new PanePage(setup, nullptr, holder, this);
    stack->addWidget(page_);
    connect(page_, &PanePage::selectionChanged, this, [this](int selection) {
        if (selection < 0 || selection >= static_cast<int>(tabs.size())) return;
        PaneTabs next = panes_.tabs();
        next.link = tabs[static_cast<std::size_t>(selection)];
        panes_.setTabs(next);
    });
    connect(&panes_, &PaneState::tabsChanged, this, [this] {
        if (panes_.tabs().link == tab_) return;
        tab_ = panes_.tabs().link;
        page_->tabBar()->setSelection(indexOf(tab_));
        showTab();
    });
    connect(&store_, &SessionStore::snapshotChanged, this, &LinkPane::followSnapshot);
    // Whether the session still records decides whether the axis follows its end; the snapshot and
    // its axis stay as they are.
    connect(&store_, &SessionStore::liveChanged, this, [this] {
        if (!timeAxis_ || !timeAxis_->inputs() || !store_.snapshot()) return;
        auto inputs = *timeAxis_->inputs();
        inputs.live = recording(*store_.snapshot());
        timeAxis_->setInputs(std::move(inputs));
    });
    showTab();
}

void LinkPane::showTab() {
    // The tab's content starts afresh each time it is shown.
    delete shown_;
    timeAxis_ = nullptr;
    mistHolder_ = nullptr;
    mist_ = nullptr;
    mistState_.reset();
    mistSeries_.reset();
    switch (tab_) {
    case LinkTab::overTime:
        // Its own pointer, the store's judged window and shown stretch, as the Overview's axis has them.
        timeAxis_ = new TimeAxisView(store_, new TimeAxisPointer);
        timeAxis_->setObjectName("linkTimeAxis");
        shown_ = timeAxis_;
        break;
    case LinkTab::mist: {
        mistHolder_ = new QWidget;
        mistHolder_->setObjectName("linkMist");
        auto* column = new QVBoxLayout(mistHolder_);
        column->setContentsMargins(0, 0, 0, 0);
        shown_ = mistHolder_;
        break;
    }
    case LinkTab::delivery:
    case LinkTab::signal:
    case LinkTab::powerSave:
        shown_ = new EmptyState(QStringLiteral("info.circle"), qs(title(tab_)),
                                QStringLiteral("The Link pane shows more here in a later version."));
        break;
    }
    content_->addWidget(shown_);
    followSnapshot();
}

void LinkPane::followSnapshot() {
    const auto& snapshot = store_.snapshot();
    if (!snapshot) return;
    if (timeAxis_) {
        TimeAxisInputs inputs;
        inputs.model = OverviewModel::timeAxisOf(*snapshot);
        inputs.snapshot = *snapshot;
        inputs.store = &store_;
        // No flags: the full layout then has no findings lane and begins with the events.
        inputs.overviewLayout = false;
        inputs.live = recording(*snapshot);
        // Equal inputs redraw nothing; others update the lanes in place.
        timeAxis_->setInputs(std::move(inputs));
    }
    if (mistHolder_) showMist(*snapshot);
}

bool LinkPane::recording(const SessionSnapshot& snapshot) const {
    const auto& live = store_.live();
    return live && OverviewModel::isRecording(*live) && !snapshot.finished;
}

void LinkPane::showMist(const SessionSnapshot& snapshot) {
    // Every snapshot of a running session brings the Mist state and series in boxes of their own,
    // mostly holding what the last one held: they are compared by value (at the cost of a pointer
    // where the boxes are shared), with the zone the clock times are written in.
    const std::string zone = Format::currentZone();
    if (mist_ && *mistState_ == snapshot.mist && *mistSeries_ == snapshot.mistSeries && mistZone_ == zone) return;
    // The Mist views keep no state: a new state or series makes them anew.
    delete mist_;
    mist_ = new MistLink(snapshot, mistHolder_);
    mistHolder_->layout()->addWidget(mist_);
    mistState_ = snapshot.mist;
    mistSeries_ = snapshot.mistSeries;
    mistZone_ = zone;
}

} // namespace veltrane
