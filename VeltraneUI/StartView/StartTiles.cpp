/*
 * Builds and paints the release line and the action tile. Whenever the checker's state or its
 * settings' save problem changes, follow() reads the current state afresh and sets the line's
 * texts and visibility from it; the download address it stores is what the button uses when
 * clicked. The tile is one button whose child widgets ignore the mouse, so a click on its icon or
 * text becomes the button's own signal and runs the given action.
 */
#include "StartTiles.hpp"
#include "QtText.hpp"

#include "AppSettings.hpp"
#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SheetParts.hpp"
#include "SymbolMark.hpp"
#include "TextStyles.hpp"
#include "UpdateChecker.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

namespace {


} // namespace

// The labels start empty; the closing follow() fills them, or hides the line when there is no
// checker or no newer release.
UpdateLine::UpdateLine(UpdateChecker* updates, URLOpener open, QWidget* parent)
    : QWidget(parent), updates_(updates), open_(std::move(open)) {
    setObjectName("updateLine");
    const auto& colors = BannerColors::blue;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolMark("arrow.down.circle", colors.ink, 18, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    title_ = new InkLabel(QString(), textFont(TextStyle::body, QFont::DemiBold), colors.title, this);
    title_->setObjectName("updateTitle");
    // Two lines at most; the tooltip holds the whole notes.
    notes_ = new ClampedText(QString(), Ink::secondary(), 2, this);
    notes_->setFont(textFont(TextStyle::callout));
    notes_->setObjectName("updateNotes");
    saveProblem_ = new InkLabel(QString(), textFont(TextStyle::callout), Palette::fixedRed, this);
    saveProblem_->setObjectName("updateSaveProblem");
    saveProblem_->setWordWrap(true);
    saveProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title_);
    texts->addWidget(notes_);
    texts->addWidget(saveProblem_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* download = new QPushButton("Download", this);
    download->setObjectName("download");
    row->addWidget(download, 0, Qt::AlignVCenter);
    // The address is read at the click, not captured here, so the button opens the release that
    // follow() stored last.
    connect(download, &QPushButton::clicked, this, [this] { openReleaseURL(download_, open_); });
    if (updates) {
        connect(updates, &UpdateChecker::stateChanged, this, &UpdateLine::follow);
        // The save problem is signalled by the settings, another sender than the checker, so this
        // connection is kept to be dropped separately.
        saves_ = connect(&updates->settings(), &AppSettings::saveProblemChanged, this, &UpdateLine::follow);
    }
    follow();
}

void UpdateLine::setUpdates(UpdateChecker* updates) {
    // Passing the checker already followed changes nothing, so StartView can call this at every
    // show without connecting the signals twice.
    if (updates == updates_) return;
    // This drops only what the old checker itself sends. The QPointer is null once that checker is
    // destroyed, and Qt has then removed its connections.
    if (updates_) disconnect(updates_, nullptr, this, nullptr);
    disconnect(saves_);
    updates_ = updates;
    if (updates) {
        connect(updates, &UpdateChecker::stateChanged, this, &UpdateLine::follow);
        saves_ = connect(&updates->settings(), &AppSettings::saveProblemChanged, this, &UpdateLine::follow);
    }
    follow();
}

void UpdateLine::follow() {
    const auto* available = updates_ ? std::get_if<UpdateChecker::Available>(&updates_->state()) : nullptr;
    setVisible(available != nullptr);
    const auto* problem = updates_ ? &updates_->settings().saveProblem() : nullptr;
    // The first * reaches the optional and the second its text. This runs before the return below,
    // so the text follows the settings even while the line is hidden.
    saveProblem_->setText(problem && *problem ? **problem : QString());
    saveProblem_->setVisible(problem && problem->has_value());
    // The last title, notes and address stay in place unseen, because the whole line is hidden;
    // the next release overwrites them.
    if (!available) return;
    const auto& release = available->release;
    title_->setText("Veltrane " + qtText(release.version) + " is out");
    notes_->setText(qtText(release.notes));
    notes_->setToolTip(plainToolTip(qtText(release.notes)));
    notes_->setVisible(!release.notes.empty());
    download_ = qtText(release.download);
}

void UpdateLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = BannerColors::blue;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, resolve(colors.fill, this));
    painter.setPen(QPen(resolve(colors.border, this), 1));
    painter.drawPath(path);
}

StartTile::StartTile(const QString& title, const QString& text, const QString& symbol, const BannerColors& colors,
                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(16, this);
    outer->addWidget(tile);
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    row->addWidget(new IconTile(symbol, 52, colors.ink, colors.fill, tile), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(3);
    QFont titleFont = textFont(TextStyle::body, QFont::DemiBold);
    titleFont.setPointSizeF(15);
    auto* titleText = new InkLabel(title, titleFont, Ink::primary(), tile);
    titleText->setObjectName("tileTitle");
    auto* line = new InkLabel(text, textFont(TextStyle::callout), Ink::secondary(), tile);
    line->setObjectName("tileText");
    lines->addWidget(titleText);
    lines->addWidget(line);
    row->addLayout(lines);
    row->addStretch(1);
    tile->body()->addLayout(row);
    // Clicks anywhere on the tile, its empty end too, reach the button: the children take none.
    for (auto* child : tile->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // findChildren() yields the tile's descendants but not the tile, which needs the attribute
    // itself. The loop reaches only widgets that exist by now, so a child added later would need
    // it too.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void StartTile::paintEvent(QPaintEvent*) {
    // The tile paints the button; focus shows as an outline in the accent.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and its path lies 1 inside the edge, so the outline covers 0 to 2 and is
    // not clipped.
    painter.setPen(QPen(resolve(Ink::accent(), this), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

} // namespace veltrane
