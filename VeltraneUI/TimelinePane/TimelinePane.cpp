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
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&store_, &SessionStore::snapshotChanged, this, [this] { followSnapshot(); });
    connect(&panes_, &PaneState::tabsChanged, this, [this] {
        if (panes_.tabs().timeline == tab_) return;
        tab_ = panes_.tabs().timeline;
        rebuild();
    });
    connect(&panes_, &PaneState::paneChanged, this, [this] {
        // Another pane in between: the search starts empty, the tab's content afresh.
        const bool left = shownPane_ == Pane::timeline && panes_.pane() != Pane::timeline;
        shownPane_ = panes_.pane();
        if (!left) return;
        search_.clear();
        rebuild();
    });
}

TimelineEvents* TimelinePane::events() const { return dynamic_cast<TimelineEvents*>(content_); }

int TimelinePane::entryCount() const {
    const auto& snapshot = store_.snapshot();
    return static_cast<int>(snapshot ? snapshot->timeline->size() : 0);
}

void TimelinePane::rebuild() {
    if (page_) {
        stack_->removeWidget(page_);
        page_->deleteLater();
        page_->hide();
    }
    const SessionSnapshot& snapshot = store_.snapshot() ? *store_.snapshot() : noSnapshot();
    PanePageSetup setup;
    setup.title = QStringLiteral("Timeline");
    for (const auto tab : tabs) setup.tabs << QString::fromUtf8(title(tab).data(), static_cast<int>(title(tab).size()));
    setup.selection = indexOf(tab_);
    setup.counts = {{indexOf(TimelineTab::events), entryCount()}};
    // The events table scrolls by itself.
    setup.scrolls = tab_ != TimelineTab::events;
    setup.zones = {PathZone::client, PathZone::air, PathZone::ap, PathZone::upstream};

    field_ = nullptr;
    QWidget* accessory = nullptr;
    switch (tab_) {
    case TimelineTab::story: content_ = new TimelineStory(snapshot); break;
    case TimelineTab::events: {
        field_ = new QLineEdit(search_);
        field_->setObjectName("timelineSearch");
        field_->setPlaceholderText(QStringLiteral("Event, detail or frame"));
        field_->setAccessibleName(QStringLiteral("Search"));
        field_->setClearButtonEnabled(true);
        accessory = textFieldFrame(field_);
        accessory->setFixedWidth(220);
        auto* events = new TimelineEvents(store_, snapshot, search_);
        content_ = events;
        connect(field_, &QLineEdit::textChanged, this, [this, events](const QString& text) {
            search_ = text;
            events->setSearch(text);
        });
        break;
    }
    case TimelineTab::handshakes: content_ = new TimelineKeys(snapshot); break;
    }
    page_ = new PanePage(setup, accessory, content_, this);
    stack_->addWidget(page_);
    connect(page_, &PanePage::selectionChanged, this, [this](int selection) {
        if (selection < 0 || selection >= static_cast<int>(tabs.size())) return;
        const TimelineTab chosen = tabs[static_cast<std::size_t>(selection)];
        if (chosen == tab_) return;
        tab_ = chosen;
        PaneTabs next = panes_.tabs();
        next.timeline = chosen;
        panes_.setTabs(next);
        rebuild();
    });
}

void TimelinePane::followSnapshot() {
    const SessionSnapshot& snapshot = store_.snapshot() ? *store_.snapshot() : noSnapshot();
    if (auto* bar = page_->tabBar())
        if (auto* events = bar->tab(indexOf(TimelineTab::events))) events->setCount(entryCount());
    switch (tab_) {
    case TimelineTab::story: static_cast<TimelineStory*>(content_)->setSnapshot(snapshot); break;
    case TimelineTab::events: events()->setSnapshot(snapshot); break;
    case TimelineTab::handshakes: static_cast<TimelineKeys*>(content_)->setSnapshot(snapshot); break;
    }
}

} // namespace veltrane
