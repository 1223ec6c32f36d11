/*
 * Runs a scrolling list whose row positions are pure arithmetic on a fixed row height. Scrolling
 * and resizing end in geometryChanged, which records the visible frame and asks builtRows for the
 * range to keep built; when that range moves, rebuild has the subclass make the lines and repaints
 * those that differ. Painting, hit testing and the accessible children work from the same range,
 * scroll value and row count. Keys, clicks and menu entries select through the subclass, which
 * reports back through selectionMoved. The scroll bar's range has to be set before a rebuild,
 * since clamping its value can itself move the frame.
 */
#include "HairlineTable.hpp"

#include "WindowLoops.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <map>

namespace veltrane {

namespace {

// The head is pinned in the viewport's top margin: the rows scroll beneath it, it never moves.
class HeadBar final : public QWidget {
public:
    // A child of the table and not of the viewport, so scrolling the viewport's pixels leaves it
    // in place. `paint` may capture the table, because the head goes with its parent.
    HeadBar(HairlineTableCore* table, std::function<void(QPainter&, const QRect&)> paint)
        : QWidget(table), paint_(std::move(paint)) {
        setObjectName("head");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), resolve(Theme::surface, this));
        painter.setFont(textFont(TextStyle::callout, QFont::Medium));
        painter.setPen(resolve(Ink::secondary(), this));
        // The 8 at each side matches the inset paintEvent gives the rows, so head and cells share
        // their columns. Of the head's 30 pixels, 6 above and 6 below leave 18 for the text.
        paint_(painter, rect().adjusted(8, 6, -8, -6));
        const QColor rule = resolve(Theme::hairline, this);
        painter.fillRect(QRect(0, 0, width(), 1), rule);
        painter.fillRect(QRect(0, height() - 1, width(), 1), rule);
    }

private:
    std::function<void(QPainter&, const QRect&)> paint_;
};

// Translates the navigation keys; none for other keys lets keyPressEvent pass them on.
std::optional<TableKey> tableKey(int key) {
    switch (key) {
    case Qt::Key_Up: return TableKey::up;
    case Qt::Key_Down: return TableKey::down;
    case Qt::Key_Home: return TableKey::home;
    case Qt::Key_End: return TableKey::end;
    case Qt::Key_PageUp: return TableKey::pageUp;
    case Qt::Key_PageDown: return TableKey::pageDown;
    default: return std::nullopt;
    }
}

// Row geometry here is in whole pixels: with 26, row 10 starts at 260 in the content.
constexpr int rowPixels = static_cast<int>(tableRowHeight);

// One row read as one sentence: its line's accessible text, selected or not, no children.
class RowAccessible final : public QAccessibleInterface {
public:
    // Bound to an index, not to a row's identity: after rows come or go it speaks for whichever
    // row now has that place, and turns invalid once the index is past the end or the table is
    // gone.
    RowAccessible(HairlineTableCore* table, std::size_t row) : table_(table), row_(row) {}
    bool isValid() const override { return table_ && row_ < table_->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_ ? table_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(table_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? table_->accessibleRow(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QWidget* viewport = table_->viewport();
        // From content to viewport coordinates: with 26-pixel rows and the frame at 100, row 12
        // lies at 312 - 100 = 212. A built row outside the visible part gets a place beyond the
        // viewport.
        const int top = static_cast<int>(row_) * rowPixels - static_cast<int>(table_->rowWindow().frame.top);
        return {viewport->mapToGlobal(QPoint(0, top)), QSize(viewport->width(), rowPixels)};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        // An empty selectedIndex equals no row, so nothing reads as selected without a selection.
        s.selected = isValid() && table_->selectedIndex() == row_;
        return s;
    }

private:
    QPointer<HairlineTableCore> table_;
    std::size_t row_;
};

// The table keeps its children: the built rows.
class TableAccessible final : public QAccessibleWidget {
public:
    explicit TableAccessible(HairlineTableCore* table) : QAccessibleWidget(table, QAccessible::List) {}
    // The row interfaces belong to no QObject that would end them, so they are taken out of Qt's
    // registry here.
    ~TableAccessible() override {
        for (const auto& [row, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return static_cast<int>(built().upper - built().lower); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Child indices count from the first built row: with rows 40 to 69 built, child 0 is row
        // 40, and the same child index means another row after scrolling.
        const auto row = static_cast<std::size_t>(built().lower + index);
        auto found = rows_.find(row);
        // Each row is registered once and found again by its number, so asking twice gives the
        // same interface. indexOfChild relies on that when it compares pointers.
        if (found == rows_.end())
            found = rows_.emplace(row, QAccessible::registerAccessibleInterface(new RowAccessible(table(), row))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }

private:
    HairlineTableCore* table() const { return static_cast<HairlineTableCore*>(widget()); }
    // Clamped at each use, because the stored range may reach past the end of a short or shrunken
    // list.
    RowRange built() const { return table()->builtRange().clamped(table()->rowCount()); }
    mutable std::map<std::size_t, QAccessible::Id> rows_;
};

// Qt tries its installed factories in turn; null leaves the object to the others. HairlineTable
// declares no Q_OBJECT, so its instances report the core's class name.
QAccessibleInterface* tableAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("veltrane::HairlineTableCore") || qobject_cast<HairlineTableCore*>(object))
        if (auto* table = qobject_cast<HairlineTableCore*>(object))
            return new TableAccessible(table);
    return nullptr;
}

} // namespace

HairlineTableCore::HairlineTableCore(const QString& name, double compactBelow, QWidget* parent)
    : QAbstractScrollArea(parent), compactBelow_(compactBelow) {
    // A local static, so the factory is installed with the first table only.
    static const bool installed = [] {
        QAccessible::installFactory(tableAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Keeping the bar on keeps the viewport's width, and with it the compact test, independent of
    // the number of rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, headHeight, 0, 0);
    verticalScrollBar()->setSingleStep(rowPixels);
    // paintHead is pure virtual here; the lambda calls it only when painting, by which time the
    // subclass is constructed.
    auto* head = new HeadBar(this, [this](QPainter& painter, const QRect& rect) { paintHead(painter, rect, compact()); });
    head->setGeometry(0, 0, width(), headHeight);
}

void HairlineTableCore::rowsChanged() {
    // The content's height less the visible part: 100 rows of 26 in a viewport of 400 give 2600 -
    // 400 = 2200, and a list that fits gives 0. If the old value is now too large, the bar clamps
    // it and geometryChanged runs before the rebuild below.
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rowCount()) * rowPixels - viewport()->height()));
    rebuild();
    viewport()->update();
}

void HairlineTableCore::rowsChangedInPlace(std::size_t countBefore, std::optional<std::size_t> selectedBefore) {
    const auto count = rowCount();
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(count) * rowPixels - viewport()->height()));
    rebuild();
    if (count != countBefore) {
        // Everything from the first row that came or went down to the bottom: going from 10 rows
        // to 8 repaints from row 8, which also clears the places left empty.
        const QRect from = rowRect(std::min(count, countBefore));
        viewport()->update(QRect(0, from.top(), viewport()->width(), std::max(0, viewport()->height() - from.top())));
    }
    const auto selected = selectedIndex();
    // Lines do not carry the selected state, so a moved selection has to be repainted on its own.
    if (selected != selectedBefore) {
        if (selectedBefore)
            updateRow(*selectedBefore);
        if (selected)
            updateRow(*selected);
    }
}

// `before` is the index from before the change, with the rows themselves unchanged since. The
// signal is also emitted when neither the old nor the new selection names a row.
void HairlineTableCore::selectionMoved(std::optional<std::size_t> before) {
    const auto now = selectedIndex();
    if (before)
        updateRow(*before);
    if (now)
        updateRow(*now);
    Q_EMIT selectionChanged();
}

void HairlineTableCore::rebuild() {
    const bool isCompact = compact();
    const bool compactFlipped = isCompact != lastCompact_;
    lastCompact_ = isCompact;
    for (std::size_t row : rebuildLines(built_.clamped(rowCount()), isCompact))
        updateRow(row);
    // A flip between compact and full changes the layout passed to the head and to the lines, so
    // both are repainted whole, even where a line compares equal.
    if (compactFlipped) {
        viewport()->update();
        if (QWidget* head = findChild<QWidget*>("head", Qt::FindDirectChildrenOnly))
            head->update();
    }
}

void HairlineTableCore::geometryChanged() {
    const RowWindow::Frame frame{static_cast<double>(verticalScrollBar()->value()),
                                 static_cast<double>(viewport()->height())};
    // A call without movement ends here, and a small scroll that leaves the built range as it was
    // ends at the next test, without building lines.
    if (frame == window_.frame)
        return;
    window_.frame = frame;
    const RowRange next = builtRows(built_, window_);
    if (next != built_) {
        built_ = next;
        rebuild();
    }
}

// The inverse of rowAt: scrolled by 100, row 10 lies at 260 - 100 = 160, and a click at 165 gives
// 265 / 26 = 10.
QRect HairlineTableCore::rowRect(std::size_t row) const {
    return {0, static_cast<int>(row) * rowPixels - verticalScrollBar()->value(), viewport()->width(), rowPixels};
}

void HairlineTableCore::updateRow(std::size_t row) { viewport()->update(rowRect(row)); }

std::optional<std::size_t> HairlineTableCore::rowAt(int viewportY) const {
    const int y = viewportY + verticalScrollBar()->value();
    // Tested before dividing, since integer division rounds towards zero and would make -5 into
    // row 0.
    if (y < 0)
        return std::nullopt;
    const auto row = static_cast<std::size_t>(y / rowPixels);
    return row < rowCount() ? std::optional(row) : std::nullopt;
}

void HairlineTableCore::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(textFont(TextStyle::callout));
    const RowRange rows = built_.clamped(rowCount());
    const auto selected = selectedIndex();
    const QColor rule = resolve(Theme::hairline, this);
    const QColor fill = resolve(Theme::border, this);
    for (long i = rows.lower; i < rows.upper; ++i) {
        const auto row = static_cast<std::size_t>(i);
        const QRect rect = rowRect(row);
        if (!rect.intersects(event->rect()))
            continue;
        if (selected == row)
            painter.fillRect(rect, fill);
        // The clip keeps a long text within its row; restoring lifts it before the rule is drawn.
        painter.save();
        painter.setPen(resolve(Ink::primary(), this));
        painter.setClipRect(rect);
        paintRow(painter, row, rect.adjusted(8, 0, -8, 0), selected == row);
        painter.restore();
        // The rule takes the row's own last pixel line, over the selection's fill, so rows stay
        // exactly rowPixels apart.
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), rule);
    }
}

void HairlineTableCore::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (QWidget* head = findChild<QWidget*>("head", Qt::FindDirectChildrenOnly))
        head->setGeometry(0, 0, viewport()->width(), headHeight);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rowCount()) * rowPixels - viewport()->height()));
    // Set before geometryChanged, because a rebuild there already asks compact().
    measuredWidth_ = viewport()->width();
    geometryChanged();
    // Needed besides geometryChanged: the frame holds no width, so a change of width alone would
    // not reach the compact test.
    rebuild();
}

void HairlineTableCore::scrollContentsBy(int, int dy) {
    // Moves the pixels already painted, so only the uncovered strip needs painting. Scrolling down
    // by one row gives a dy of -26.
    viewport()->scroll(0, dy);
    geometryChanged();
}

void HairlineTableCore::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // With no selection the key goes on to the parent. A selection that names no row still
        // takes the key but leaves the clipboard as it was.
        if (!selectedIndex() && !hasSelection()) {
            event->ignore();
            return;
        }
        if (const auto row = selectedIndex())
            Clipboard::shared().copy(rowCopyText(*row));
        event->accept();
        return;
    }
    const auto key = tableKey(event->key());
    if (!key || (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Accepted even when there is nowhere to go, as in an empty list, so the key does not reach
    // the parent.
    event->accept();
    const auto target = keyTarget(*key, rowCount(), selectedIndex(), window_);
    if (!target)
        return;
    selectRow(*target);
    // No offset leaves the scroll position alone; otherwise setting the value runs
    // scrollContentsBy and builds the rows that come into view.
    if (const auto offset = scrollOffsetShowing(*target, window_.frame))
        verticalScrollBar()->setValue(static_cast<int>(std::lround(*offset)));
}

void HairlineTableCore::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // Other buttons only take the focus; a right click leaves the selection as it is. A left click
    // below the last row keeps it too.
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto row = rowAt(event->position().toPoint().y()))
        selectRow(*row);
}

QMenu* HairlineTableCore::menuFor(std::size_t row) {
    auto* menu = new QMenu(this);
    // The rows may change while the menu is open (late events come in above it): its entries act on
    // the row by its identity, not on the place it had.
    const auto select = rowSelection(row);
    for (const CopyItem& item : rowMenu(row)) {
        const QString text = QString::fromStdString(item.text);
        // The row's text is fixed when the menu is made, so it can still be copied after the row
        // has gone, when select() does nothing.
        menu->addAction(plainButtonText(QString::fromStdString(item.title)), this, [select, text] {
            select();
            Clipboard::shared().copy(text);
        });
    }
    // In contrast to the row entries, this text is made when the entry is chosen, from the rows of
    // that moment.
    menu->addAction("Copy Table", this, [this] { Clipboard::shared().copy(tableCopyText()); });
    return menu;
}

void HairlineTableCore::contextMenuEvent(QContextMenuEvent* event) {
    // A click's event comes through the viewport, in its coordinates; the menu key's comes to the
    // table itself and opens at the selected row.
    std::optional<std::size_t> row;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        row = selectedIndex();
        if (row) {
            const QRect shown = rowRect(*row);
            // The selected row may be scrolled out of sight: above the top the menu opens at 0,
            // below the bottom at the last pixel. The inner max keeps clamp's bounds in order when
            // the viewport has no height.
            const int y = std::clamp(shown.center().y(), 0, std::max(0, viewport()->height() - 1));
            at = viewport()->mapToGlobal(QPoint(8, y));
        }
    } else {
        row = rowAt(event->pos().y());
    }
    if (!row)
        return;
    QMenu* menu = menuFor(*row);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone.
    WindowLoops::hold(menu, this);
}

void HairlineTableCore::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Colours are resolved while painting, so a repaint is enough and the lines stay as built.
    if (event->type() == QEvent::PaletteChange || event->type() == Environment::changeEvent())
        viewport()->update();
}

} // namespace veltrane
