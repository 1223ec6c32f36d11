#pragma once

// The Timeline pane: the session as a story (Story), every timeline entry with filters and a
// search (Events) and the joins with their handshakes (Handshakes), on a pane page titled
// "Timeline" whose Events tab counts the entries. The window keeps the chosen tab; the search text
// is the pane's own: it outlives tab switches and starts empty when the window showed another pane
// in between. The pane keeps one page, whose body scrolls on every tab but Events; each tab's
// content is made when it is shown, so its own state starts afresh.
//
// Threads: the main thread only.

#include "Panes.hpp"

#include <QString>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace veltrane {

class PanePage;
class SessionStore;
class TimelineEvents;
class TimelineKeys;
class TimelineStory;

class TimelinePane : public QWidget {
    Q_OBJECT
public:
    TimelinePane(SessionStore& store, PaneState& panes, QWidget* parent = nullptr);

    TimelineTab tab() const { return tab_; }
    const QString& search() const { return search_; }
    PanePage* page() const { return page_; }
    // The search field; none off the Events tab.
    QLineEdit* searchField() const;
    TimelineEvents* events() const;

private:
    void showTab();
    void followSnapshot();
    int entryCount() const;
    static bool scrolls(TimelineTab tab);

    SessionStore& store_;
    PaneState& panes_;
    TimelineTab tab_;
    Pane shownPane_; // the window's pane when last told
    QString search_;
    PanePage* page_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* accessory_ = nullptr; ///< the search field in its frame
    QVBoxLayout* content_ = nullptr; ///< holds the tab's content
    QWidget* shown_ = nullptr;
};

} // namespace veltrane
