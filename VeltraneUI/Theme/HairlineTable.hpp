#pragma once

// The list of the panes and sheets: uniform 26-pixel rows under a pinned head, one selected row,
// keyboard navigation and copying as tab-separated text. Only the rows near the visible part are
// built; the content's height is computed, never measured.
//
// HairlineTableCore works on row indices (moc takes no templates); HairlineTable<Row, Line> is the
// façade over the caller's rows. `line` is called for the built rows only, and a built row is
// repainted only when its Line or its selected state changes.
//
// Threads: the main thread only.

#include "RowWindow.hpp"

#include <QAbstractScrollArea>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace veltrane {

class HairlineTableCore : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int headHeight = 30; // callout line + 6 above and below, inside two hairlines

    explicit HairlineTableCore(const QString& name, double compactBelow, QWidget* parent = nullptr);

    const RowWindow& rowWindow() const { return window_; }
    RowRange builtRange() const { return built_; }
    bool compact() const { return compactTable(measuredWidth_, compactBelow_); }
    // The selected row's index, none when the selection names no row.
    virtual std::optional<std::size_t> selectedIndex() const = 0;
    virtual std::size_t rowCount() const = 0;
    // Whether a selection is set, naming a row or not.
    virtual bool hasSelection() const = 0;
    // The row's context menu: its copy entries, then "Copy Table"; the caller owns it.
    QMenu* menuFor(std::size_t row);
    // The row's accessible sentence.
    virtual QString accessibleRow(std::size_t row) const = 0;

Q_SIGNALS:
    void selectionChanged();

protected:
    // Builds the lines of the clamped built range; returns the rows whose line changed.
    virtual std::vector<std::size_t> rebuildLines(RowRange rows, bool compact) = 0;
    virtual void paintRow(QPainter& painter, std::size_t row, const QRect& rect, bool selected) const = 0;
    virtual void paintHead(QPainter& painter, const QRect& rect, bool compact) const = 0;
    virtual void selectRow(std::size_t row) = 0;
    // What selects that row later by its identity, wherever rows that came or went meanwhile have
    // moved it; nothing once it has gone (the selection stays as it is).
    virtual std::function<void()> rowSelection(std::size_t row) = 0;
    virtual QString rowCopyText(std::size_t row) const = 0;
    virtual QString tableCopyText() const = 0;
    virtual std::vector<CopyItem> rowMenu(std::size_t row) const = 0;

    // After the rows or the selection changed: rebuilds and repaints what changed.
    void rowsChanged();
    // After a change in place from `countBefore` rows and the selection at `selectedBefore`: rebuilds,
    // and repaints the rows whose line changed, the rows that came or went and the selection moved.
    void rowsChangedInPlace(std::size_t countBefore, std::optional<std::size_t> selectedBefore);
    void selectionMoved(std::optional<std::size_t> before);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void geometryChanged();
    void rebuild();
    std::optional<std::size_t> rowAt(int viewportY) const;
    QRect rowRect(std::size_t row) const;
    void updateRow(std::size_t row);
    void paintHeadBar();

    double compactBelow_;
    double measuredWidth_ = 0;
    RowWindow window_;
    RowRange built_ = initialBuiltRows;
    bool lastCompact_ = false;
};

template <typename Row, typename Line>
class HairlineTable final : public HairlineTableCore {
public:
    using Id = decltype(Row::id);
    struct Drawing {
        std::function<void(QPainter&, const QRect&, bool compact)> head;
        std::function<Line(const Row&, bool compact)> line;
        std::function<void(QPainter&, const Line&, const QRect&, bool selected)> paint;
        std::function<QString(const Line&)> accessibleLine;
    };

    HairlineTable(const QString& name, double compactBelow, TableCopy<Row> copy, Drawing drawing,
                  QWidget* parent = nullptr)
        : HairlineTableCore(name, compactBelow, parent), copy_(std::move(copy)), drawing_(std::move(drawing)) {}

    void setRows(std::vector<Row> rows) {
        rows_ = std::move(rows);
        selectedIndex_ = findSelected();
        rowsChanged();
    }
    // The rows changed in place: a long list that keeps most of its rows is not made anew, and only
    // the rows whose line changed, came or went are painted again. A selected row still at its
    // place keeps the selection without a search of the rows (no two rows of a table share an id).
    template <typename Change>
    void changeRows(Change&& change) {
        const auto count = rows_.size();
        const auto selected = selectedIndex_;
        change(rows_);
        if (!(selected && *selected < rows_.size() && selection_ && rows_[*selected].id == *selection_))
            selectedIndex_ = findSelected();
        rowsChangedInPlace(count, selected);
    }
    const std::vector<Row>& rows() const { return rows_; }

    const std::optional<Id>& selection() const { return selection_; }
    // A selection set by the caller does not scroll.
    void setSelection(std::optional<Id> id) {
        if (id == selection_)
            return;
        const auto before = selectedIndex_;
        selection_ = std::move(id);
        selectedIndex_ = findSelected();
        selectionMoved(before);
    }

    std::optional<std::size_t> selectedIndex() const override { return selectedIndex_; }
    std::size_t rowCount() const override { return rows_.size(); }
    bool hasSelection() const override { return selection_.has_value(); }
    QString accessibleRow(std::size_t row) const override {
        const Line* line = lineOf(row);
        return line ? drawing_.accessibleLine(*line) : QString();
    }

protected:
    std::vector<std::size_t> rebuildLines(RowRange range, bool compact) override {
        std::vector<std::optional<Line>> lines;
        lines.reserve(static_cast<std::size_t>(range.upper - range.lower));
        std::vector<std::size_t> changed;
        for (long i = range.lower; i < range.upper; ++i) {
            const auto index = static_cast<std::size_t>(i);
            Line line = drawing_.line(rows_[index], compact);
            const Line* old = lineOf(index);
            if (!old || !(*old == line))
                changed.push_back(index);
            lines.emplace_back(std::move(line));
        }
        lines_ = std::move(lines);
        linesFrom_ = static_cast<std::size_t>(range.lower);
        return changed;
    }
    void paintRow(QPainter& painter, std::size_t row, const QRect& rect, bool selected) const override {
        if (const Line* line = lineOf(row))
            drawing_.paint(painter, *line, rect, selected);
    }
    void paintHead(QPainter& painter, const QRect& rect, bool compact) const override {
        drawing_.head(painter, rect, compact);
    }
    void selectRow(std::size_t row) override { setSelection(rows_[row].id); }
    std::function<void()> rowSelection(std::size_t row) override {
        return [this, id = rows_[row].id] {
            for (const auto& each : rows_)
                if (each.id == id) return setSelection(id);
        };
    }
    QString rowCopyText(std::size_t row) const override {
        return QString::fromStdString(rowText(copy_, rows_[row]));
    }
    QString tableCopyText() const override { return QString::fromStdString(tableText(copy_, rows_)); }
    std::vector<CopyItem> rowMenu(std::size_t row) const override { return copyMenu(copy_, rows_[row]); }

private:
    // The first row with the selected id (the one a Copy and the keys act on).
    std::optional<std::size_t> findSelected() const {
        if (!selection_)
            return std::nullopt;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].id == *selection_)
                return i;
        return std::nullopt;
    }

    const Line* lineOf(std::size_t row) const {
        if (row < linesFrom_ || row - linesFrom_ >= lines_.size() || !lines_[row - linesFrom_])
            return nullptr;
        return &*lines_[row - linesFrom_];
    }

    TableCopy<Row> copy_;
    Drawing drawing_;
    std::vector<Row> rows_;
    std::optional<Id> selection_;
    std::optional<std::size_t> selectedIndex_;
    std::vector<std::optional<Line>> lines_;
    std::size_t linesFrom_ = 0;
};

} // namespace veltrane
