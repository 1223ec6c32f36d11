/*
 * Shows one of three tab contents on a single page and keeps it in step with the store and the
 * window's pane state. A click on a tab is only written to PaneState; its tabsChanged signal then
 * sets tab_ and calls showTab, so a change from elsewhere takes the same path. A new snapshot goes
 * to the content already on show, which keeps its own state. tab_ and shown_ must change together,
 * because followSnapshot picks the type of shown_ by tab_.
 */
#include "TimelinePane.hpp"

#include "PanePage.hpp"
#include "SessionStore.hpp"
#include "TimelineEvents.hpp"
#include "TimelineStory.hpp"

#include "TextFieldFrame.hpp"

#include <QLineEdit>
#include <QVBoxLayout>

namespace veltrane {

namespace {

constexpr std::array tabs = TabCases<TimelineTab>::all;

// A tab's place in `tabs` is also its index in the page's tab bar, in the setup as in later calls.
// A tab missing from the list would give the list's size.
int indexOf(TimelineTab tab) {
    return static_cast<int>(std::find(tabs.begin(), tabs.end(), tab) - tabs.begin());
}

// A snapshot for the moments the store has none: no frames, no entries, no story.
const SessionSnapshot& noSnapshot() {
    static const SessionSnapshot none;
    return none;
}

} // namespace

TimelinePane::TimelinePane(SessionStore& store, PaneState& panes, QWidget* parent)
    : QWidget(parent), store_(store), panes_(panes), tab_(panes.tabs().timeline), shownPane_(panes.pane()) {
    setObjectName("TimelinePane");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    PanePageSetup setup;
    setup.title = QStringLiteral("Timeline");
    for (const auto tab : tabs) setup.tabs << QString::fromUtf8(title(tab).data(), static_cast<int>(title(tab).size()));
    // The page starts on the tab the window remembers, so nothing has to be switched once it is
    // built.
    setup.selection = indexOf(tab_);
    setup.counts = {{indexOf(TimelineTab::events), entryCount()}};
    setup.scrolls = scrolls(tab_);
    setup.zones = {PathZone::client, PathZone::air, PathZone::ap, PathZone::upstream};
    field_ = new QLineEdit;
    field_->setObjectName("timelineSearch");
    field_->setPlaceholderText(QStringLiteral("Event, detail or frame"));
    field_->setAccessibleName(QStringLiteral("Search"));
    field_->setClearButtonEnabled(true);
    accessory_ = textFieldFrame(field_);
    accessory_->setFixedWidth(220);
    // One page for every tab, its accessory shown on Events only: a second page, even one on its way
    // out, would measure the pane's scroll width against this one.
    auto* holder = new QWidget;
    holder->setObjectName("timelineContent");
    holder->setSizePolicy(QSizePolicy::Preferred, scrolls(tab_) ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(0, 0, 0, 0);
    page_ = new PanePage(setup, accessory_, holder, this);
    stack->addWidget(page_);
    connect(page_, &PanePage::selectionChanged, this, [this](int selection) {
        // The index comes from the bar and is checked before it is used on the array.
        if (selection < 0 || selection >= static_cast<int>(tabs.size())) return;
        // The whole set of tabs is copied and one member changed, which leaves the choices of the
        // other panes as they are.
        PaneTabs next = panes_.tabs();
        next.timeline = tabs[static_cast<std::size_t>(selection)];
        panes_.setTabs(next);
    });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Kept here as well as handed on, because the events view is deleted with its tab and the
        // next one is made with this text.
        search_ = text;
        if (auto* shown = events()) shown->setSearch(text);
    });
    connect(&store_, &SessionStore::snapshotChanged, this, [this] { followSnapshot(); });
    connect(&panes_, &PaneState::tabsChanged, this, [this] {
        // Another pane's tab may have changed. tab_ is set before the bar below, so a tabsChanged
        // that came back from it would stop here.
        if (panes_.tabs().timeline == tab_) return;
        tab_ = panes_.tabs().timeline;
        page_->tabBar()->setSelection(indexOf(tab_));
        showTab();
    });
    connect(&panes_, &PaneState::paneChanged, this, [this] {
        // Another pane in between: the search starts empty, the tab's content afresh.
        const bool left = shownPane_ == Pane::timeline && panes_.pane() != Pane::timeline;
        shownPane_ = panes_.pane();
        if (!left) return;
        // Clearing comes first: textChanged runs at once and empties search_, which showTab then
        // gives to a new events view.
        field_->clear();
        showTab();
    });
    // Last, since it needs the page, the accessory and the content layout.
    showTab();
}

QLineEdit* TimelinePane::searchField() const { return tab_ == TimelineTab::events ? field_ : nullptr; }

// Null on the other tabs and while shown_ is null, so callers have to test it.
TimelineEvents* TimelinePane::events() const { return dynamic_cast<TimelineEvents*>(shown_); }

int TimelinePane::entryCount() const {
    const auto& snapshot = store_.snapshot();
    return static_cast<int>(snapshot ? snapshot->timeline->size() : 0);
}

bool TimelinePane::scrolls(TimelineTab tab) {
    // The events table scrolls by itself.
    return tab != TimelineTab::events;
}

void TimelinePane::showTab() {
    // The tab's content starts afresh each time it is shown.
    delete shown_;
    // The content below is made from scratch, and until then events() must not see the deleted
    // widget.
    shown_ = nullptr;
    const SessionSnapshot& snapshot = store_.snapshot() ? *store_.snapshot() : noSnapshot();
    accessory_->setVisible(tab_ == TimelineTab::events);
    // The events table takes the height the page leaves it.
    content_->parentWidget()->setSizePolicy(QSizePolicy::Preferred,
                                            scrolls(tab_) ? QSizePolicy::Preferred : QSizePolicy::Expanding);
    switch (tab_) {
    case TimelineTab::story: shown_ = new TimelineStory(snapshot); break;
    case TimelineTab::events: shown_ = new TimelineEvents(store_, snapshot, search_); break;
    case TimelineTab::handshakes: shown_ = new TimelineKeys(snapshot); break;
    }
    // The layout gives the new content its parent, the holder, which owns it from here on.
    content_->addWidget(shown_);
    page_->setScrolls(scrolls(tab_));
}

void TimelinePane::followSnapshot() {
    const SessionSnapshot& snapshot = store_.snapshot() ? *store_.snapshot() : noSnapshot();
    if (auto* bar = page_->tabBar())
        if (auto* events = bar->tab(indexOf(TimelineTab::events))) events->setCount(entryCount());
    // The static casts rest on showTab having made shown_ for this very tab_.
    switch (tab_) {
    case TimelineTab::story: static_cast<TimelineStory*>(shown_)->setSnapshot(snapshot); break;
    case TimelineTab::events: events()->setSnapshot(snapshot); break;
    case TimelineTab::handshakes: static_cast<TimelineKeys*>(shown_)->setSnapshot(snapshot); break;
    }
}

} // namespace veltrane
