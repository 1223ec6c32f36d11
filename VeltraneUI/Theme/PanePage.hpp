#pragma once

// The page the panes stand on: a head (title, subtitle, path diagram; the tab row with its tabs,
// counts and accessory) and a body that scrolls or fills the height, both in one centred column of
// at most 1680 whose trailing edges follow the "paneScrollReserve" and "paneScrollBar" environment
// values. And the plain canvas page on the surface colour.
//
// Threads: the main thread only.

#include "InkText.hpp"

#include "overview/PathZone.hpp"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <map>
#include <optional>
#include <set>

class QVBoxLayout;

namespace veltrane {

class MiniPath;

// Lays one child out as a page column: at most 1680 wide, centred in the width left after its
// trailing padding. A head column keeps the whole reserve; a body column (inside the scroll view,
// whose bar already took its width) keeps reserve - bar and reports its full width upward.
class PaneColumn : public QWidget {
    Q_OBJECT
public:
    enum class Kind { head, body };
    PaneColumn(Kind kind, QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }
    double trailingPadding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    // A body column's width to the pane's ancestors, while its page is on show.
    void report();
    Kind kind_;
    QWidget* child_;
};

class PaneTabButton : public QAbstractButton {
    Q_OBJECT
public:
    PaneTabButton(const QString& title, std::optional<int> count, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    std::optional<int> count() const { return count_; }
    // A page whose count follows its content (a live session's entries) changes it in place.
    void setCount(std::optional<int> count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> count_;
};

class PaneTabBar : public QWidget {
    Q_OBJECT
public:
    PaneTabBar(const QStringList& tabs, int selection, const std::map<int, int>& counts, QWidget* parent = nullptr);
    int selection() const { return selection_; }
    void setSelection(int selection);
    PaneTabButton* tab(int index) const;

Q_SIGNALS:
    void selectionChanged(int selection);

private:
    std::vector<PaneTabButton*> buttons_;
    int selection_;
};

struct PanePageSetup {
    QString title;
    std::optional<QString> subtitle;
    QStringList tabs;
    int selection = 0;
    std::map<int, int> counts;
    bool scrolls = true;
    std::set<PathZone> zones;
};

class PanePage : public QWidget {
    Q_OBJECT
public:
    // The page takes the accessory (may be none) and the content.
    PanePage(const PanePageSetup& setup, QWidget* accessory, QWidget* content, QWidget* parent = nullptr);
    PaneTabBar* tabBar() const { return tabBar_; }
    // None while the body does not scroll.
    QScrollArea* scrollArea() const;
    // The body scrolls below the head, or takes the height left (a tab whose content scrolls by
    // itself), the same body column and content either way.
    void setScrolls(bool scrolls);
    // The content's column, which hands the viewport height to the content.
    PaneColumn* bodyColumn() const { return body_; }

Q_SIGNALS:
    void selectionChanged(int selection);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBody(bool scrolls);

    PaneTabBar* tabBar_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    PaneColumn* body_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* bodyStack_ = nullptr;
    QVBoxLayout* pageStack_ = nullptr;
    bool scrolls_ = false;
};

// A scrolling full-width canvas on the surface colour; centred content is at least the visible
// height and sits in its vertical middle.
class CanvasPage : public QScrollArea {
    Q_OBJECT
public:
    CanvasPage(bool centered, QWidget* content, QWidget* parent = nullptr);
    double viewportHeight() const { return viewport_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    QWidget* holder_;
    bool centered_;
    double viewport_ = 0;
};

} // namespace veltrane
