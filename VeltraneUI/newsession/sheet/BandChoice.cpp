#include "BandChoice.hpp"

#include "HouseControls.hpp"
#include "InkText.hpp"
#include "NewSessionModel.hpp"
#include "SheetParts.hpp"
#include "Cards.hpp"
#include "Environment.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "mist/LocalizedText.hpp"
#include "mist/MistDeviceStats.hpp"
#include "newsession/ChannelRules.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <array>

namespace veltrane {

// One segment of the band choice: the accent behind the checked one, the surface behind the others,
// the hairline around the row with the outer corners rounded.
class BandSegment : public QToolButton {
public:
    BandSegment(bool first, bool last, QWidget* parent) : QToolButton(parent), first_(first), last_(last) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(rect());
        // The segment's share of the row's rounded rectangle: its outer corners round, the inner
        // ones straight (the rounded shape reaches past the inner edge and is clipped there).
        const QRectF shape = whole.adjusted(first_ ? 0 : -12, 0, last_ ? 0 : 12, 0);
        painter.setClipRect(whole);
        const QColor fill = isChecked() ? resolve(Ink::accent(), this) : resolve(isDown() ? Theme::border : Theme::surface, this);
        paintContinuousRounded(painter, shape, 6, fill, resolve(Theme::hairline, this));
        if (!last_) painter.fillRect(QRectF(whole.right(), 0, 1, whole.height()), resolve(Theme::hairline, this));
        if (!isEnabled()) painter.setOpacity(disabledOpacity);
        painter.setPen(isChecked() ? QColor(Qt::white) : resolve(Ink::primary(), this));
        painter.setFont(font());
        painter.drawText(whole, Qt::AlignCenter, text());
    }
    QSize sizeHint() const override { return {64, QFontMetrics(font()).height() + 8}; }

private:
    bool first_, last_;
};

NewSessionBandChoice::NewSessionBandChoice(const Bands& bands, QWidget* parent) : QWidget(parent) {
    setObjectName("bandChoice");
    setAccessibleName(QStringLiteral("Band"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::string& band = bands[i].first;
        auto* segment = new BandSegment(i == 0, i + 1 == bands.size(), this);
        segment->setObjectName(QStringLiteral("band.%1").arg(QString::fromStdString(band)));
        setPaintedText(*segment, QString::fromStdString(mistBandName(band).value_or(band)));
        segment->setCheckable(true);
        segment->setFixedWidth(64);
        segment->setFont(textFont(TextStyle::body));
        segment->setEnabled(bands[i].second);
        row->addWidget(segment);
        bands_.push_back(band);
        segments_.push_back(segment);
        // Exclusivity by hand: a checkable button toggles on its click, and only the selection
        // decides what shows checked afterwards.
        connect(segment, &QToolButton::clicked, this, [this, i] {
            const std::string band = bands_[i];
            Q_EMIT chosen(band);
            applySelection();
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NewSessionBandChoice::update(const Bands& bands, const std::optional<std::string>& selection) {
    for (std::size_t i = 0; i < segments_.size() && i < bands.size(); ++i) segments_[i]->setEnabled(bands[i].second);
    selection_ = selection;
    applySelection();
}

void NewSessionBandChoice::applySelection() {
    bool found = false;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const bool checked = !found && selection_ && bands_[i] == *selection_;
        found = found || checked;
        segments_[i]->setChecked(checked);
    }
}

static constexpr std::array<int, 4> widths{20, 40, 80, 160};

QString widthLabel(std::optional<int> width) {
    return width ? QStringLiteral("%1 MHz").arg(*width) : QStringLiteral("Auto");
}

std::string mistBandText(Band band) {
    switch (band) {
    case Band::ghz24: return "24";
    case Band::ghz5: return "5";
    case Band::ghz6: return "6";
    }
    return "5";
}

std::optional<Band> bandOfMistText(const std::string& text) { return bandFromRaw(text == "24" ? "2.4" : text); }

NewSessionWidthPicker::NewSessionWidthPicker(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName("widthPicker");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    picker_ = new HousePicker(title, widthLabel(std::nullopt), 110, false, this);
    picker_->setObjectName("widthPicker.menu");
    // 0 stands for "Auto" in the menu's tags.
    picker_->addChoice(QStringLiteral("Auto"), 0);
    for (const int width : widths) picker_->addChoice(widthLabel(width), width);
    picker_->setSelection(0);
    row->addWidget(picker_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(picker_, &HousePicker::selectionChanged, this, [this](const QVariant& value) {
        if (syncing_) return;
        const int width = value.toInt();
        Q_EMIT chosen(newsession::allowedWidth(width == 0 ? std::nullopt : std::optional<int>(width), band_));
    });
}

void NewSessionWidthPicker::update(std::optional<int> width, Band band) {
    band_ = band;
    syncing_ = true;
    for (QAction* action : picker_->menu()->actions()) {
        const int tag = action->data().toInt();
        action->setEnabled(tag == 0 || newsession::allowedWidth(tag, band).has_value());
    }
    picker_->setSelection(width ? *width : 0);
    picker_->setLabel(widthLabel(width));
    syncing_ = false;
}

NewSessionChannelEntry::NewSessionChannelEntry(NewSessionModel& model, Use use, const QString& title, const QString& prompt,
                                               QWidget* parent)
    : QWidget(parent), model_(model), use_(use) {
    setObjectName(use == Use::client ? "channelEntry" : "roamChannelEntry");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    bands_ = new NewSessionBandChoice({{"24", true}, {"5", true}, {"6", true}}, this);
    row->addWidget(bands_, 0, Qt::AlignVCenter);
    field_ = new QLineEdit;
    field_->setObjectName("channelEntry.field");
    field_->setPlaceholderText(prompt);
    field_->setAccessibleName(title);
    field_->setFont(textFont(TextStyle::body));
    frame_ = textFieldFrame(field_, this);
    frame_->setFixedWidth(150);
    row->addWidget(frame_, 0, Qt::AlignVCenter);
    width_ = new NewSessionWidthPicker(title + QStringLiteral(" width"), this);
    row->addWidget(width_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(bands_, &NewSessionBandChoice::chosen, this, [this](const std::string& text) {
        const auto band = bandOfMistText(text);
        if (!band) return;
        if (use_ == Use::client)
            model_.setChannelBand(*band);
        else
            model_.setRoamChannelBand(*band);
    });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (use_ == Use::client)
            model_.setChannel(text.toStdString());
        else
            model_.setRoamChannel(text.toStdString());
    });
    connect(width_, &NewSessionWidthPicker::chosen, this, [this](std::optional<int> width) {
        if (use_ == Use::client)
            model_.setWidth(width);
        else
            model_.setRoamWidth(width);
    });
    if (use == Use::client) {
        connect(&model, &NewSessionModel::channelBandChanged, this, &NewSessionChannelEntry::refresh);
        connect(&model, &NewSessionModel::channelChanged, this, &NewSessionChannelEntry::refresh);
        connect(&model, &NewSessionModel::widthChanged, this, &NewSessionChannelEntry::refresh);
    } else {
        connect(&model, &NewSessionModel::roamChannelBandChanged, this, &NewSessionChannelEntry::refresh);
        connect(&model, &NewSessionModel::roamChannelChanged, this, &NewSessionChannelEntry::refresh);
        connect(&model, &NewSessionModel::roamWidthChanged, this, &NewSessionChannelEntry::refresh);
    }
    refresh();
}

Band NewSessionChannelEntry::band() const { return use_ == Use::client ? model_.channelBand() : model_.roamChannelBand(); }
std::string NewSessionChannelEntry::text() const { return use_ == Use::client ? model_.channel() : model_.roamChannel(); }
std::optional<int> NewSessionChannelEntry::width() const { return use_ == Use::client ? model_.width() : model_.roamWidth(); }

void NewSessionChannelEntry::refresh() {
    bands_->update({{"24", true}, {"5", true}, {"6", true}}, mistBandText(band()));
    // Written back only when it differs, or the cursor would jump while typing.
    const QString typed = QString::fromStdString(text());
    if (field_->text() != typed) field_->setText(typed);
    width_->update(width(), band());
    width_->setEnabled(!trimmedHorizontalSpace(text()).empty());
}

} // namespace veltrane
