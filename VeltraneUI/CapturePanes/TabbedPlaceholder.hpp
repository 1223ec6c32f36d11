#pragma once

// A pane whose views are still to come: its page with its tabs, the selected one kept in the
// window's pane state, over an empty state that says so.
//
// Threads: the main thread only.

#include "PanePage.hpp"
#include "Panes.hpp"
#include "Placeholders.hpp"

#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace veltrane {

template <PaneTab Tab>
void fillTabbedPlaceholder(QWidget& pane, PaneState& panes, Pane which, Tab PaneTabs::* member) {
    const auto& cases = TabCases<Tab>::all;
    PanePageSetup setup;
    setup.title = QString::fromUtf8(title(which).data(), qsizetype(title(which).size()));
    for (const auto tab : cases) setup.tabs << QString::fromUtf8(title(tab).data(), qsizetype(title(tab).size()));
    setup.selection = int(std::find(cases.begin(), cases.end(), panes.tabs().*member) - cases.begin());
    auto* empty = new EmptyState(QStringLiteral("info.circle"), setup.title + QStringLiteral(" is on its way"),
                                 QObject::tr("This pane comes with a later version."));
    auto* page = new PanePage(setup, nullptr, empty, &pane);
    auto* layout = new QVBoxLayout(&pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    QObject::connect(page, &PanePage::selectionChanged, &pane, [&panes, member, &cases](int selection) {
        if (selection < 0 || selection >= int(cases.size())) return;
        auto tabs = panes.tabs();
        tabs.*member = cases[std::size_t(selection)];
        panes.setTabs(tabs);
    });
}

} // namespace veltrane
