#pragma once

// A hairline table's row menu opened as the platform opens it: a right click's context menu event
// sent to the table's viewport at the middle of the row, or the menu key's sent to the table.

#include "Clipboard.hpp"
#include "HairlineTable.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace veltrane::testing {

inline QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The menu that opened; none when no menu opened.
inline QMenu* rightClickRow(HairlineTableCore& table, std::size_t row, int x = 40) {
    const QPoint at(x, static_cast<int>(row) * 26 + 13 - table.verticalScrollBar()->value());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
    QApplication::sendEvent(table.viewport(), &event);
    return openMenu();
}

inline QMenu* pressMenuKey(HairlineTableCore& table) {
    const QPoint at(table.width() / 2, table.height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, table.mapToGlobal(at));
    QApplication::sendEvent(&table, &event);
    return openMenu();
}

// Chooses the menu's entry of that title and closes the menu; false when it has none.
inline bool choose(QMenu* menu, const QString& title) {
    if (!menu) return false;
    QAction* chosen = nullptr;
    for (auto* action : menu->actions())
        if (action->text() == title) chosen = action;
    if (chosen) chosen->trigger();
    menu->close();
    return chosen != nullptr;
}

// For each of `rows` (their order as given): a right click on it opens its menu, whose "Copy"
// selects that row and copies its line of the table's copy. The table's copy is taken through the
// first row's menu; the clipboard is the one installed.
inline void expectRowMenusActOnTheirRow(HairlineTableCore& table, const RecordingClipboard& clipboard,
                                        const std::vector<std::size_t>& rows) {
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(choose(rightClickRow(table, rows.front()), "Copy Table")) << "no menu on row " << rows.front();
    const QStringList lines = clipboard.copies.back().split('\n');
    const auto head = lines.size() - static_cast<qsizetype>(table.rowCount());
    ASSERT_TRUE(head == 0 || head == 1) << lines.size() << " lines for " << table.rowCount() << " rows";
    for (const auto row : rows) {
        SCOPED_TRACE(row);
        ASSERT_LT(row, table.rowCount());
        ASSERT_TRUE(choose(rightClickRow(table, row), "Copy")) << "no menu";
        EXPECT_EQ(clipboard.copies.back().toStdString(), lines[head + static_cast<qsizetype>(row)].toStdString());
        EXPECT_EQ(table.selectedIndex(), std::optional(row));
    }
}

} // namespace veltrane::testing
