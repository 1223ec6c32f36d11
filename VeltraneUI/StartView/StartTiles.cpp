#include "StartTiles.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "UpdateChecker.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace veltrane {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

// A symbol drawn in one ink at a fixed size.
class SymbolMark : public QWidget {
public:
    SymbolMark(std::string name, double size, Ink ink, QWidget* parent) : QWidget(parent), name_(std::move(name)), ink_(ink) {
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSymbol(painter, name_, QRectF(rect()), resolve(ink_, this));
    }

private:
    std::string name_;
    Ink ink_;
};

} // namespace

TwoLineText::TwoLineText(const QFont& font, Ink ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TwoLineText::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

QStringList TwoLineText::lines(const QString& text, const QFont& font, int width) {
    QStringList out;
    if (text.isEmpty() || width <= 0) return out;
    QString flat = text;
    flat.replace('\n', ' ');
    QTextLayout layout(flat, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (out.size() == 1) {
            // The second line takes the rest, cut with an ellipsis.
            out << QFontMetrics(font).elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        out << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

bool TwoLineText::hasHeightForWidth() const { return true; }

int TwoLineText::heightForWidth(int width) const {
    return int(lines(text_, font(), width).size()) * fontMetrics().lineSpacing();
}

QSize TwoLineText::sizeHint() const { return {200, heightForWidth(200)}; }

QSize TwoLineText::minimumSizeHint() const { return {40, text_.isEmpty() ? 0 : fontMetrics().lineSpacing()}; }

void TwoLineText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(resolve(ink_, this));
    painter.setFont(font());
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const auto& line : lines(text_, font(), width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

UpdateLine::UpdateLine(UpdateChecker* updates, URLOpener open, QWidget* parent)
    : QWidget(parent), updates_(updates), open_(std::move(open)) {
    setObjectName("updateLine");
    const auto& colors = BannerColors::blue;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolMark("arrow.down.circle", 18, colors.ink, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    title_ = new InkLabel(QString(), textFont(TextStyle::body, QFont::DemiBold), colors.title, this);
    title_->setObjectName("updateTitle");
    notes_ = new TwoLineText(textFont(TextStyle::callout), Ink::secondary(), this);
    notes_->setObjectName("updateNotes");
    texts->addWidget(title_);
    texts->addWidget(notes_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* download = new QPushButton("Download", this);
    download->setObjectName("download");
    row->addWidget(download, 0, Qt::AlignVCenter);
    connect(download, &QPushButton::clicked, this, [this] { openReleaseURL(download_, open_); });
    if (updates) connect(updates, &UpdateChecker::stateChanged, this, &UpdateLine::follow);
    follow();
}

void UpdateLine::follow() {
    const auto* available = updates_ ? std::get_if<UpdateChecker::Available>(&updates_->state()) : nullptr;
    setVisible(available != nullptr);
    if (!available) return;
    const auto& release = available->release;
    title_->setText("Veltrane " + qText(release.version) + " is out");
    notes_->setText(qText(release.notes));
    notes_->setToolTip(qText(release.notes));
    notes_->setVisible(!release.notes.empty());
    download_ = qText(release.download);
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
    painter.setPen(QPen(resolve(Ink::accent(), this), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

} // namespace veltrane
