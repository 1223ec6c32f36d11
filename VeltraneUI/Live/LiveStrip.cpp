/*
 * Shows the notices of a live session as rows across the top of its detail, and takes no room when
 * there are none. A change of the live state, of the snapshot or of the progress flag leads to
 * refresh, which computes a StripTexts::Lines value and compares it with the one on show. Only a
 * different value makes build throw away the rows and create new ones. Visibility is settled after
 * that, and once more when the strip gets a parent. The buttons in the rows call back into the
 * store.
 */
#include "LiveStrip.hpp"
#include "QtText.hpp"

#include "LiveWidgets.hpp"

#include "InkText.hpp"
#include "Palette.hpp"
#include "PanePage.hpp"
#include "SessionStore.hpp"
#include "TextStyles.hpp"

#include "snapshot/Format.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {


LiveStrip::LiveStrip(SessionStore& store, bool progress, QWidget* parent)
    : QWidget(parent), store_(&store), progress_(progress) {
    setObjectName("LiveStrip");
    // The strip never grows beyond its size hint, which leaves the remaining height to the detail
    // below.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    column_ = new QWidget;
    column_->setObjectName("stripRows");
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(40, 14, 40, 0);
    rows_->setSpacing(6);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new PaneColumn(PaneColumn::Kind::head, column_, this));

    connect(&store, &SessionStore::liveChanged, this, &LiveStrip::refresh);
    // The snapshot matters too: the warnings about this computer's Wi-Fi are worked out from it as
    // well as from the live state.
    connect(&store, &SessionStore::snapshotChanged, this, &LiveStrip::refresh);
    // Hidden explicitly before the first refresh, so that showing the parent does not bring up an
    // empty strip. With no lines, refresh then finds content and visibility already right and
    // returns.
    setVisible(false);
    refresh();
}

// Turning the flag on drops the failure row, because the progress page shows that failure then;
// turning it off brings the row back if the phase is still a failed one.
void LiveStrip::setProgress(bool progress) {
    if (progress == progress_) return;
    progress_ = progress;
    refresh();
}

void LiveStrip::refresh() {
    // Stays empty without a store or a live session, which clears the strip of a session that has
    // gone.
    StripTexts::Lines lines;
    if (store_ && store_->live()) {
        const auto& snapshot = store_->snapshot();
        lines = StripTexts::lines(*store_->live(), snapshot ? &*snapshot : nullptr, progress_, Format::currentZone());
    }
    // Equal lines are not enough to return: a strip with one warning that had no parent yet is
    // still hidden. It goes on to applyVisibility, but keeps its rows.
    if (lines == shown_ && isHidden() == lines.empty()) return;
    // Has to be worked out before shown_ takes over the new lines, as the two would no longer
    // differ afterwards.
    const bool changed = !(lines == shown_);
    shown_ = std::move(lines);
    if (changed) build();
    applyVisibility();
}

void LiveStrip::applyVisibility() {
    // No line, no strip: not even its padding. A strip not yet placed in a window waits for its
    // parent rather than showing as a window of its own.
    if (shown_.empty()) {
        setVisible(false);
        return;
    }
    if (parentWidget()) setVisible(true);
}

// Qt sends ParentChange once the new parent is set, so parentWidget() already answers for it. This
// is where a strip filled before it was placed comes to show.
bool LiveStrip::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) applyVisibility();
    return handled;
}

// A row of its own, its parts 10 apart and kept at the leading edge.
static QHBoxLayout* lineOf(QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    return line;
}

// The button becomes a child of the row that the layout belongs to, so it goes, with its
// connection, when build deletes the row. The command is handed the store at the time of the click
// instead of holding on to one.
void LiveStrip::addButton(QHBoxLayout* line, const QString& title, std::string_view help, const char* name,
                          std::function<void(SessionStore&)> command) {
    auto* button = new QPushButton(plainButtonText(title), line->parentWidget());
    button->setObjectName(name);
    button->setToolTip(plainToolTip(qtText(help)));
    // The store tests the live state again; nothing waits here for what follows.
    connect(button, &QPushButton::clicked, this, [this, command = std::move(command)] {
        if (store_) command(*store_);
    });
    line->addWidget(button, 0, Qt::AlignVCenter);
}

void LiveStrip::build() {
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted here.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) delete widget;
        delete item;
    }
    const QFont callout = textFont(TextStyle::callout);
    if (const auto& detach = shown_.detach) {
        auto* row = new QWidget(column_);
        row->setObjectName("detachRow");
        auto* line = lineOf(row);
        if (detach->fetching) line->addWidget(new Spinner(14, row), 0, Qt::AlignVCenter);
        auto* label = new SymbolLabel(qtText(detach->text),
                                      detach->fetching ? QStringLiteral("arrow.down.circle") : QStringLiteral("figure.walk"),
                                      callout, Ink::primary(), row);
        label->setObjectName("detachLine");
        line->addWidget(label, 1, Qt::AlignVCenter);
        if (detach->reattach)
            addButton(line, QStringLiteral("Reattach"), StripTexts::reattachHelp, "reattach", [](SessionStore& s) { s.reattach(); });
        line->addStretch(0);
        rows_->addWidget(row);
    }
    for (const auto& warning : shown_.warnings) {
        // Without a command the row gets nullopt and not an empty text, so the two cases stay
        // apart.
        auto* row = new WarningRow(qtText(warning.text),
                                   warning.command ? std::optional<QString>(qtText(*warning.command)) : std::nullopt, column_);
        rows_->addWidget(row);
    }
    if (const auto& failure = shown_.failure) {
        auto* row = new QWidget(column_);
        row->setObjectName("failureRow");
        auto* line = lineOf(row);
        auto* label = new SymbolLabel(qtText(failure->text), QStringLiteral("xmark.octagon.fill"), callout,
                                      Palette::fixedRed, row);
        label->setObjectName("failure");
        line->addWidget(label, 1, Qt::AlignVCenter);
        if (failure->resetRadios)
            addButton(line, QStringLiteral("Reset Radios"), StripTexts::resetRadiosHelp, "resetRadios",
                      [](SessionStore& s) { s.resetRadios(); });
        if (failure->takeOver)
            addButton(line, QStringLiteral("Take Over"), ProgressTexts::takeOverHelp, "takeOver",
                      [](SessionStore& s) { s.takeOver(); });
        line->addStretch(0);
        rows_->addWidget(row);
    }
    // The note comes from the live state's own failure and not from its phase, so it can show
    // under any phase. Its label shares the object name "failure" with the row above; the parents'
    // names tell them apart.
    if (const auto& note = shown_.note) {
        auto* block = new QWidget(column_);
        block->setObjectName("failureNote");
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto* label = new SymbolLabel(qtText(note->failure), QStringLiteral("xmark.octagon.fill"), callout,
                                      Palette::fixedRed, block);
        label->setObjectName("failure");
        stack->addWidget(label);
        auto* kept = new InkLabel(qtText(note->kept), callout, Ink::secondary(), block);
        kept->setObjectName("kept");
        kept->setWordWrap(true);
        stack->addWidget(kept);
        rows_->addWidget(block);
    }
    // Rows made while the strip shows are shown now, not at the layout's next turn.
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* row = rows_->itemAt(i)->widget()) row->show();
}

} // namespace veltrane
