/*
 * Builds the column for one selected entry and, for an entry that came from a captured frame, the
 * buttons and decoded text of that frame. The whole body is thrown away and made again on a
 * change: each path first updates the stored state (entry, times, frame text, open failure), then
 * calls rebuild(), which reads nothing else about the selection. Frame text arrives by signal: a
 * click starts the load, the store's answer goes to the frame detail, and its change signals bring
 * the rebuild. Taking a new entry silences those signals so that the body is made once.
 */
#include "TimelineSelection.hpp"
#include "QtText.hpp"

#include "Clipboard.hpp"
#include "Environment.hpp"
#include "FlowLayout.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SessionStore.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "overview/WiresharkFilter.hpp"
#include "snapshot/Format.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltrane {

namespace {


// Selectable monospaced text, padded by 8, on the well's colour in a rounded rectangle.
class WellText final : public QWidget {
public:
    // The name becomes the widget's object name and, with "Label" added, the inner label's:
    // "rawText" holds "rawTextLabel". With wraps false the label asks for the width of its longest
    // line, which is what lets an enclosing scroll area scroll sideways.
    WellText(const QString& text, TextStyle style, const char* name, bool wraps, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        label_ = new InkLabel(text, textFont(style, QFont::Normal, true), Ink::primary(), this);
        label_->setObjectName(QStringLiteral("%1Label").arg(name));
        // Entry and frame text can hold angle brackets; as plain text they are shown as written,
        // never read as rich text.
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(wraps);
        // Short text stays in the top left corner when the layout makes the well larger than its
        // text.
        label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(label_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(Theme::well, this));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    InkLabel* label_;
};

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* made = new QPushButton(plainButtonText(text), parent);
    made->setObjectName(name);
    made->setFont(textFont(TextStyle::callout));
    return made;
}

} // namespace

TimelineSelection::TimelineSelection(SessionStore& store, CaptureOpener& opener, QWidget* parent)
    : QWidget(parent), store_(store), opener_(opener) {
    setObjectName("TimelineSelection");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new Section(QStringLiteral("Selected"), std::nullopt, std::nullopt, nullptr, this);
    outer->addWidget(section);
    // rebuild() adds the body to this layout, so it has to be set before the first call below.
    content_ = section->content();
    const auto follow = [this] {
        if (!settling_) rebuild();
    };
    connect(&frameDetail_, &FrameDetail::textChanged, this, follow);
    connect(&frameDetail_, &FrameDetail::loadingChanged, this, follow);
    rebuild();
}

void TimelineSelection::setEntry(const TimelineEntry* entry, const SessionSnapshot& snapshot) {
    // Read before entry_ is overwritten, or the test for another id below would compare the new
    // entry with itself.
    const std::optional<std::int64_t> before = entry_ ? std::optional(entry_->id) : std::nullopt;
    // A live session's next snapshot mostly repeats the entry: the column stays as it is, with the
    // reader's place in the frame text and any text selected.
    if (entry && entry_ && *entry == *entry_ && snapshot.macTime(entry->time) == macTime_ && snapshot.start == start_)
        return;
    // The note for no selection already stands, so clearing twice builds nothing.
    if (!entry && !entry_ && body_) return;
    if (entry) {
        entry_ = *entry;
        macTime_ = snapshot.macTime(entry->time);
        start_ = snapshot.start;
    } else {
        // The two times keep their old values; they are read only while an entry is held, and the
        // next entry sets them again.
        entry_.reset();
    }
    // Shown afresh or another id: that entry's frame text (kept for the same id) and no open failure.
    if (entry && before != entry->id) {
        // With entry 7 shown, a changed entry 7 skips this block and keeps its failure line; entry
        // 8 clears it. After a cleared selection the earlier id is empty, which differs from every
        // id, so coming back to 7 clears it too.
        openFailure_.reset();
        // select() may signal a change of text or loading while it runs; the flag makes those
        // handlers do nothing, since the rebuild below covers them.
        settling_ = true;
        frameDetail_.select(entry->id);
        settling_ = false;
    }
    rebuild();
}

void TimelineSelection::rebuild() {
    if (body_) {
        // Out of the tree at once; deleted later, since a button of it may be calling.
        content_->removeWidget(body_);
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    body_->setObjectName("selectionBody");
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    content_->addWidget(body_);
    // Past this return entry_ holds a value, which the rest of the body relies on.
    if (!entry_) {
        auto* none = new InkLabel(QStringLiteral("Select an entry to see its fields."), textFont(TextStyle::callout),
                                  Ink::secondary(), body_);
        none->setObjectName("noSelection");
        none->setWordWrap(true);
        column->addWidget(none);
        return;
    }
    const TimelineEntry& entry = *entry_;

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SeverityMark(entry.severity, body_), 0, Qt::AlignVCenter);
    auto* title = new InkLabel(qtText(entry.title), textFont(TextStyle::callout, QFont::DemiBold), Ink::primary(), body_);
    title->setObjectName("selectionTitle");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    heading->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(heading);

    FactRows rows;
    // The facts depend on the Mac time and the session start as well as on the entry, which is why
    // setEntry() compares all three before it leaves the column alone.
    for (const auto& [label, value] : TimelineRows::selectionFacts(entry, macTime_, start_, Format::currentZone()))
        rows.emplace_back(qtText(label), qtText(value));
    auto* grid = new FactGrid(rows, 76, body_);
    grid->setObjectName("selectionFacts");
    column->addWidget(grid);

    column->addWidget(new WellText(qtText(entry.raw), TextStyle::callout, "rawText", true, body_));
    // addFrameBlock() reads the radio without testing it, so this condition is its precondition.
    if (entry.radio) addFrameBlock(column, entry);
}

void TimelineSelection::addFrameBlock(QVBoxLayout* column, const TimelineEntry& entry) {
    // Copies for the click handlers: the entry passed in is the stored one, which a later
    // setEntry() overwrites.
    const Radio radio = *entry.radio;
    const std::int64_t frame = entry.frame;
    // The buttons wrap in the narrow column rather than widen it.
    auto* buttonRow = new QWidget(body_);
    buttonRow->setObjectName("frameButtons");
    auto* buttons = new FlowLayout(10, buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Without a capture file there is nothing to open, reveal or filter, but the decode button
    // below is still offered.
    if (const auto file = store_.captureURL(radio)) {
        if (opener_.wireshark()) {
            auto* open = button(QStringLiteral("Open in Wireshark"), "openInWireshark", body_);
            open->setToolTip(plainToolTip(QStringLiteral("%1 at frame %2").arg(isolatedName(qtText(file->filename().string()))).arg(frame)));
            connect(open, &QPushButton::clicked, this, [this, file = *file, frame] { openWireshark(file, frame); });
            buttons->addWidget(open);
        } else {
            auto* reveal = button(QStringLiteral("Show in Finder"), "showInFinder", body_);
            connect(reveal, &QPushButton::clicked, this, [this, file = *file] { opener_.reveal(file); });
            buttons->addWidget(reveal);
            const QString filter = qtText(WiresharkFilter::frame(frame));
            auto* copy = button(QStringLiteral("Copy Filter"), "copyFilter", body_);
            copy->setToolTip(plainToolTip(filter));
            connect(copy, &QPushButton::clicked, this, [filter] { Clipboard::shared().copy(filter); });
            buttons->addWidget(copy);
        }
    }
    // Gone once there is text, and disabled while a load runs so that a click cannot start a
    // second one. A load that ends without text brings it back enabled.
    if (!frameDetail_.text()) {
        const bool loading = frameDetail_.loading();
        auto* decode = button(loading ? QStringLiteral("Decoding…") : QStringLiteral("Every field of the frame"),
                              "decodeFrame", body_);
        decode->setEnabled(!loading);
        connect(decode, &QPushButton::clicked, this, [this, radio, frame] { this->decode(radio, frame); });
        buttons->addWidget(decode);
    }
    column->addWidget(buttonRow);

    if (openFailure_) {
        auto* failure = new InkLabel(*openFailure_, textFont(TextStyle::callout), Palette::fixedRed, body_);
        failure->setObjectName("openFailure");
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        column->addWidget(failure);
    }
    if (const auto& text = frameDetail_.text()) {
        auto* scroll = new QScrollArea(body_);
        scroll->setObjectName("frameScroll");
        scroll->setFixedHeight(260);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // tshark's lines keep their indentation unbroken; a line wider than the column scrolls.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget() takes ownership.
        auto* well = new WellText(*text, TextStyle::caption, "frameText", false);
        scroll->setWidget(well);
        column->addWidget(scroll);
    }
}

// Runs inside the click of a button that the rebuild on failure removes. The path is a reference
// into that button's handler, so it too relies on the body being deleted later and not at once.
void TimelineSelection::openWireshark(const std::filesystem::path& file, std::int64_t frame) {
    try {
        opener_.openWireshark(file, frame);
    } catch (const std::exception& failure) {
        openFailure_ = QStringLiteral("Wireshark did not open: ") + QString::fromUtf8(failure.what());
        rebuild();
    }
}

// Touches no widget itself: the load reports through the frame detail, whose signals rebuild the
// column.
void TimelineSelection::decode(Radio radio, std::int64_t frame) {
    frameDetail_.load([this, radio, frame](FrameDetail::Reply reply) {
        // The reply is moved into the store's callback, which then owns it and can answer after
        // this function has returned.
        store_.loadFrameDetail(radio, frame, [reply = std::move(reply)](SessionStore::Loaded<std::string> loaded) {
            // A missing value is passed on as no text, with the store's error beside it.
            reply(loaded.value ? std::optional(QString::fromStdString(*loaded.value)) : std::nullopt, loaded.error);
        });
    });
}

} // namespace veltrane
