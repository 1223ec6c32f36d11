#include "HairlineTable.hpp"

#include "Clipboard.hpp"
#include "Environment.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace veltrane {

namespace {

// The head is pinned in the viewport's top margin: the rows scroll beneath it, it never moves.
class HeadBar final : public QWidget {
public:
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
        paint_(painter, rect().adjusted(8, 6, -8, -6));
        const QColor rule = resolve(Theme::hairline, this);
        painter.fillRect(QRect(0, 0, width(), 1), rule);
        painter.fillRect(QRect(0, height() - 1, width(), 1), rule);
    }

private:
    std::function<void(QPainter&, const QRect&)> paint_;
};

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

constexpr int rowPixels = static_cast<int>(tableRowHeight);

} // namespace

HairlineTableCore::HairlineTableCore(const QString& name, double compactBelow, QWidget* parent)
    : QAbstractScrollArea(parent), compactBelow_(compactBelow) {
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, headHeight, 0, 0);
    verticalScrollBar()->setSingleStep(rowPixels);
    auto* head = new HeadBar(this, [this](QPainter& painter, const QRect& rect) { paintHead(painter, rect, compact()); });
    head->setGeometry(0, 0, width(), headHeight);
}

void HairlineTableCore::rowsChanged() {
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rowCount()) * rowPixels - viewport()->height()));
    rebuild();
    viewport()->update();
}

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
    if (compactFlipped) {
        viewport()->update();
        if (QWidget* head = findChild<QWidget*>("head", Qt::FindDirectChildrenOnly))
            head->update();
    }
}

void HairlineTableCore::geometryChanged() {
    const RowWindow::Frame frame{static_cast<double>(verticalScrollBar()->value()),
                                 static_cast<double>(viewport()->height())};
    if (frame == window_.frame)
        return;
    window_.frame = frame;
    const RowRange next = builtRows(built_, window_);
    if (next != built_) {
        built_ = next;
        rebuild();
    }
}

QRect HairlineTableCore::rowRect(std::size_t row) const {
    return {0, static_cast<int>(row) * rowPixels - verticalScrollBar()->value(), viewport()->width(), rowPixels};
}

void HairlineTableCore::updateRow(std::size_t row) { viewport()->update(rowRect(row)); }

std::optional<std::size_t> HairlineTableCore::rowAt(int viewportY) const {
    const int y = viewportY + verticalScrollBar()->value();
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
    const bool isCompact = compact();
    for (long i = rows.lower; i < rows.upper; ++i) {
        const auto row = static_cast<std::size_t>(i);
        const QRect rect = rowRect(row);
        if (!rect.intersects(event->rect()))
            continue;
        if (selected == row)
            painter.fillRect(rect, fill);
        painter.save();
        painter.setPen(resolve(Ink::primary(), this));
        painter.setClipRect(rect);
        paintRow(painter, row, rect.adjusted(8, 0, -8, 0), isCompact);
        painter.restore();
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), rule);
    }
}

void HairlineTableCore::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (QWidget* head = findChild<QWidget*>("head", Qt::FindDirectChildrenOnly))
        head->setGeometry(0, 0, viewport()->width(), headHeight);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rowCount()) * rowPixels - viewport()->height()));
    measuredWidth_ = viewport()->width();
    geometryChanged();
    rebuild();
}

void HairlineTableCore::scrollContentsBy(int, int dy) {
    viewport()->scroll(0, dy);
    geometryChanged();
}

void HairlineTableCore::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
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
    event->accept();
    const auto target = keyTarget(*key, rowCount(), selectedIndex(), window_);
    if (!target)
        return;
    selectRow(*target);
    if (const auto offset = scrollOffsetShowing(*target, window_.frame))
        verticalScrollBar()->setValue(static_cast<int>(std::lround(*offset)));
}

void HairlineTableCore::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto row = rowAt(event->position().toPoint().y()))
        selectRow(*row);
}

QMenu* HairlineTableCore::menuFor(std::size_t row) {
    auto* menu = new QMenu(this);
    for (const CopyItem& item : rowMenu(row)) {
        const QString text = QString::fromStdString(item.text);
        menu->addAction(QString::fromStdString(item.title), this, [this, row, text] {
            if (row < rowCount())
                selectRow(row);
            Clipboard::shared().copy(text);
        });
    }
    menu->addAction("Copy Table", this, [this] { Clipboard::shared().copy(tableCopyText()); });
    return menu;
}

void HairlineTableCore::contextMenuEvent(QContextMenuEvent* event) {
    const auto row = rowAt(viewport()->mapFrom(this, event->pos()).y());
    if (!row)
        return;
    QMenu* menu = menuFor(*row);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void HairlineTableCore::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == Environment::changeEvent())
        viewport()->update();
}

} // namespace veltrane
