#include "OverviewPane.hpp"

#include "PanePage.hpp"
#include "SessionStore.hpp"

#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace veltrane {

OverviewPane::OverviewPane(SessionStore& store, PaneState&, std::optional<LiveState> liveOverride, QWidget* parent)
    : QWidget(parent), store_(store), liveOverride_(std::move(liveOverride)) {
    setObjectName(QStringLiteral("OverviewPane"));
    verdict_ = new QLabel;
    verdict_->setObjectName(QStringLiteral("verdictLine"));
    // Verdicts name SSIDs: outside text, never markup.
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setWordWrap(true);
    QFont font = verdict_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    verdict_->setFont(font);
    PanePageSetup setup;
    setup.title = QStringLiteral("Overview");
    auto* page = new PanePage(setup, nullptr, verdict_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    connect(&store_, &SessionStore::snapshotChanged, this, &OverviewPane::refresh);
    connect(&store_, &SessionStore::liveChanged, this, &OverviewPane::refresh);
    refresh();
}

void OverviewPane::refresh() {
    const auto& snapshot = store_.snapshot();
    if (!snapshot) {
        verdict_->clear();
        return;
    }
    const auto& live = liveOverride_ ? liveOverride_ : store_.live();
    const auto model = OverviewModel::build(*snapshot, live ? &*live : nullptr);
    // The summary's verdict line: the one after the client's, when it names the client.
    const std::string summary = WiresharkFilter::summary(model);
    std::string_view rest = summary;
    if (model.client) rest = rest.substr(std::min(rest.size(), rest.find('\n') + 1));
    rest = rest.substr(0, rest.find('\n'));
    verdict_->setText(QString::fromUtf8(rest.data(), qsizetype(rest.size())));
}

} // namespace veltrane
