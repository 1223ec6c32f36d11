/*
 * Offers the store's window and the presets as menu entries whose values are places in options_. A
 * choice only writes to the store; the store's change signals then lead to refresh(), which renews
 * label, entries and selection, so the store stays the one source of the current window.
 */
#include "WindowPicker.hpp"

#include "OverviewRules.hpp"
#include "SessionStore.hpp"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>

namespace veltrane {

WindowPicker::WindowPicker(SessionStore& store, QWidget* parent)
    : HousePicker(QStringLiteral("Window"), QString(), std::nullopt, false, parent), store_(store) {
    setObjectName("WindowPicker");
    connect(this, &HousePicker::selectionChanged, this, [this](const QVariant& value) {
        const int index = value.toInt();
        if (index >= 0 && index < int(options_.size())) store_.setWindow(options_[std::size_t(index)]);
    });
    connect(&store_, &SessionStore::windowChanged, this, &WindowPicker::refresh);
    connect(&store_, &SessionStore::snapshotChanged, this, &WindowPicker::refresh);
    refresh();
}

QStringList WindowPicker::optionTexts() const { return texts_; }

// Entries are added in the order of options_, so an action's place is the option's index; an index
// out of range does nothing.
void WindowPicker::choose(int index) {
    const auto actions = menu()->actions();
    if (index >= 0 && index < actions.size()) actions[index]->trigger();
}

void WindowPicker::refresh() {
    const auto& current = store_.window();
    const SessionSnapshot* snapshot = store_.snapshot() ? &*store_.snapshot() : nullptr;
    auto options = OverviewRules::windowOptions(current);
    QStringList texts;
    for (const auto& option : options) texts << QString::fromStdString(OverviewRules::windowText(option, snapshot));
    setLabel(QString::fromStdString(OverviewRules::windowText(current, snapshot)));
    // Without this, selecting the current entry below could write the window back to the store.
    const QSignalBlocker quiet(this);
    // Both are compared, since a new snapshot can change a text while the windows stay the same.
    if (!(options == options_ && texts == texts_)) {
        options_ = std::move(options);
        texts_ = std::move(texts);
        menu()->clear();
        setSelection(QVariant());
        for (int i = 0; i < int(options_.size()); ++i) addChoice(texts_[i], i);
    }
    // The selection is the option's place: the current window is always one of the options.
    for (int i = 0; i < int(options_.size()); ++i)
        if (options_[std::size_t(i)] == current) setSelection(i);
}

} // namespace veltrane
