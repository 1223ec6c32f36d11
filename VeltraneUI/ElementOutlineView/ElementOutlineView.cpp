/*
 * Shows one frame's element tree in a table with the selected row's bytes beneath, and wraps that
 * in a section that loads the tree on demand. In the section, the setters end in keyChanged, which
 * starts the loader when the load key is new and lets only the latest load write read_;
 * showContent then picks what to display, a matching preset before read_. In the view, a change to
 * outline_ or expanded_ must be followed by refresh, which rebuilds the table's rows, and then by
 * showBytes, which reads the selected row back from the table.
 */
#include "ElementOutlineView.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SessionStore.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {

static QString qs(const std::string& s) { return QString::fromStdString(s); }

// ---- the bytes box ----

RowBytes::RowBytes(QWidget* parent) : QWidget(parent) {
    setObjectName("rowBytes");
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(8, 8, 8, 8);
    stack_->setSpacing(4);
    setRow(std::nullopt);
}

std::string RowBytes::countText(const ElementOutline::Row& row) {
    const std::size_t n = row.bytes.size();
    std::string text = std::to_string(n) + " byte" + (n == 1 ? "" : "s");
    if (row.offset) text += " at offset " + std::to_string(*row.offset);
    return text;
}

// Replaces the old labels with new ones for the row: its text, then hex and count when it has
// bytes. The scope guard adds the stretch on each way out, early returns included, so it comes
// after the labels.
void RowBytes::setRow(std::optional<ElementOutline::Row> row) {
    // takeAt hands over the layout item but not its widget, so both are deleted. The stretch item
    // has no widget, and deleting null does nothing.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The texts at the top, the box's spare height below them.
    const auto end = qScopeGuard([this] { stack_->addStretch(1); });
    const QFont font = textFont(TextStyle::callout, QFont::Normal, true);
    const auto add = [&](const QString& text, Ink ink) {
        auto* label = new InkLabel(text, font, ink, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack_->addWidget(label);
    };
    if (!row) return add("Select a row for its bytes.", Ink::secondary());
    add(qs(row->text), Ink::primary());
    if (row->bytes.empty()) return add("No bytes in the frame.", Ink::secondary());
    add(qs(row->hex()), Ink::primary());
    add(qs(countText(*row)), Ink::secondary());
}

QStringList RowBytes::lines() const {
    QStringList texts;
    for (int i = 0; i < stack_->count(); ++i)
        if (const auto* label = qobject_cast<const QLabel*>(stack_->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

void RowBytes::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Theme::panel, this));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- the outline ----

static void paintLine(QPainter& painter, const ElementLine& line, const QRect& rect, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double left = rect.left() + static_cast<double>(line.row.depth) * ElementOutlineView::indent;
    if (line.row.hasChildren) {
        // The chevron in an 18 × 26 frame, turned down when open.
        painter.save();
        // Moving the origin to the chevron's centre makes the quarter turn spin it in place.
        painter.translate(left + 9, rect.center().y() + 0.5);
        if (line.open) painter.rotate(90);
        drawSymbol(painter, "chevron.right", QRectF(-4, -4, 8, 8), resolve(Ink::secondary(), widget));
        painter.restore();
    }
    painter.setFont(textFont(TextStyle::callout, QFont::Normal, true));
    painter.setPen(resolve(Ink::primary(), widget));
    const QRectF textRect(left + 18 + 2, rect.top(), std::max(0.0, rect.right() - left - 20), rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(qs(line.row.text), Qt::ElideRight, textRect.width()));
    painter.restore();
}

ElementOutlineView::ElementOutlineView(std::shared_ptr<const ElementOutline> outline, std::set<std::int64_t> expanded,
                                       std::optional<std::int64_t> selection, QWidget* parent)
    : QWidget(parent), outline_(std::move(outline)), expanded_(std::move(expanded)) {
    setObjectName("elementOutline");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    TableCopy<ElementOutline::Row> copy{{}, [](const ElementOutline::Row& row) {
                                            std::string indented;
                                            for (std::int64_t i = 0; i < row.depth; ++i) indented += "  ";
                                            return std::vector<std::string>{indented + row.text};
                                        }};
    ElementTable::Drawing drawing{
        [this](QPainter& painter, const QRect& rect, bool) {
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, headText());
        },
        [this](const ElementOutline::Row& row, bool) { return ElementLine{row, expanded_.contains(row.id)}; },
        [this](QPainter& painter, const ElementLine& line, const QRect& rect, bool) { paintLine(painter, line, rect, this); },
        [](const ElementLine& line) {
            QString name = qs(line.row.text);
            if (line.row.hasChildren) name += line.open ? QStringLiteral(", open") : QStringLiteral(", closed");
            return name;
        }};
    table_ = new ElementTable("Elements", 0, std::move(copy), std::move(drawing), this);
    table_->setObjectName("elementTable");
    // Up to twenty lines show without scrolling, and without a scroll bar beside them.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Key presses arrive at the table and mouse presses at its viewport, so the filter goes on
    // both.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    stack->addWidget(table_);
    bytes_ = new RowBytes(this);
    stack->addWidget(bytes_);
    connect(table_, &HairlineTableCore::selectionChanged, this, [this] { showBytes(); });
    refresh();
    // Set after refresh has filled the rows. The direct call to showBytes fills the box whether or
    // not a selection change was signalled.
    table_->setSelection(selection);
    showBytes();
}

QString ElementOutlineView::headText() const {
    if (!outline_) return {};
    return qs(outline_->title()) + " · frame " + QString::number(outline_->frame().number) + " in " +
           qs(std::string(rawValue(outline_->frame().radio))) + ".pcap";
}

// The first test compares pointers, so an equal outline in a new object is still taken in.
// sameFrame has to be worked out before the move replaces outline_; for another frame, or when
// either side is null, the open rows and the selection are dropped.
void ElementOutlineView::setOutline(std::shared_ptr<const ElementOutline> outline) {
    if (outline == outline_) return;
    const bool sameFrame = outline && outline_ && outline->frame() == outline_->frame();
    outline_ = std::move(outline);
    if (!sameFrame) {
        expanded_.clear();
        table_->setSelection(std::nullopt);
    }
    refresh();
    table_->viewport()->update();
    showBytes();
}

void ElementOutlineView::refresh() {
    auto rows = outline_ ? outline_->rows(expanded_) : std::vector<ElementOutline::Row>{};
    // The cut to 20 is made before the narrowing to int. At 26 a row, 5 rows take 130 and 50 rows
    // take 520, plus the head; the rest is reached by scrolling.
    const auto shown = static_cast<int>(std::min<std::size_t>(rows.size(), maxShownRows));
    table_->setFixedHeight(26 * shown + HairlineTableCore::headHeight);
    table_->setRows(std::move(rows));
}

void ElementOutlineView::toggle(std::int64_t id) {
    if (!expanded_.erase(id)) expanded_.insert(id);
    refresh();
    showBytes();
}

// Takes the row from the table's current list, so it must run after refresh: toggling a row above
// the selected one shifts its index.
void ElementOutlineView::showBytes() {
    const auto index = table_->selectedIndex();
    bytes_->setRow(index ? std::optional(table_->rows()[*index]) : std::nullopt);
}

bool ElementOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) || (key->modifiers() & Qt::ControlModifier))
            return false;
        const auto index = table_->selectedIndex();
        if (!index || !table_->rows()[*index].hasChildren) return false;
        const std::int64_t id = table_->rows()[*index].id;
        // Right on a closed row and Left on an open one toggle it. Right on an open row and Left
        // on a closed one change nothing, but the press is still consumed.
        if ((key->key() == Qt::Key_Right) != expanded_.contains(id)) toggle(id);
        key->accept();
        return true;
    }
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A click on a row with children also opens or closes it; the table selects it as well.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // Turns the position in the viewport into one in the whole list: a click at 30 with the
        // scroll bar at 52 gives 82, which is row 3 at 26 a row.
        const int y = mouse->position().toPoint().y() + table_->verticalScrollBar()->value();
        const auto row = static_cast<std::size_t>(std::max(0, y) / 26);
        // A negative y was clamped to row 0 above, so it is ruled out here; a click below the last
        // row fails the size test. The id goes by value, because toggle replaces the rows it is
        // read from.
        if (y >= 0 && row < table_->rows().size() && table_->rows()[row].hasChildren) toggle(table_->rows()[row].id);
    }
    return false;
}

// ---- the environment value ----

void setElementsPreset(QWidget* container, std::optional<ElementsPreset> preset) {
    if (!preset) return Environment::clear(container, EnvironmentKey::elementsPreset);
    Environment::set(container, EnvironmentKey::elementsPreset, QVariant::fromValue(*preset));
}

std::optional<ElementsPreset> elementsPreset(const QWidget* widget) {
    const QVariant value = Environment::value(widget, EnvironmentKey::elementsPreset);
    if (!value.canConvert<ElementsPreset>()) return std::nullopt;
    return value.value<ElementsPreset>();
}

// ---- the section ----

ElementsDisclosure::ElementsDisclosure(SessionStore& store, QVariant subject, std::optional<FrameReference> frame,
                                       QWidget* parent)
    : ElementsDisclosure(
          [store = QPointer<SessionStore>(&store)](FrameReference reference, std::function<void(Outline, std::exception_ptr)> done) {
              if (!store) return;
              store->loadElementOutline(reference.radio, reference.number,
                                        [done](SessionStore::Loaded<Outline> loaded) {
                                            done(loaded.value ? *loaded.value : nullptr, loaded.error);
                                        });
          },
          std::move(subject), frame, store.mode() == SessionStore::Mode::live || store.isPlaying(), parent) {
    // The store can be captured by reference because the connections below have it as sender and
    // this as context: Qt drops them when either is destroyed, so the lambda doesn't run after
    // that.
    const auto follow = [this, &store] { setMoving(store.mode() == SessionStore::Mode::live || store.isPlaying()); };
    connect(&store, &SessionStore::modeChanged, this, follow);
    connect(&store, &SessionStore::isPlayingChanged, this, follow);
}

ElementsDisclosure::ElementsDisclosure(Loader loader, QVariant subject, std::optional<FrameReference> frame, bool moving,
                                       QWidget* parent)
    : QWidget(parent), loader_(std::move(loader)), subject_(std::move(subject)), frame_(frame), moving_(moving) {
    setObjectName("elementsDisclosure");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(0);
    content_ = new QWidget(this);
    contentStack_ = new QVBoxLayout(content_);
    contentStack_->setContentsMargins(0, 8, 0, 0);
    message_ = new InkLabel({}, textFont(TextStyle::callout), Ink::secondary(), content_);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentStack_->addWidget(message_);
    disclosure_ = new HouseDisclosure("Elements", content_, false, this);
    disclosure_->header()->setFont(textFont(TextStyle::callout, QFont::Medium));
    outer->addWidget(disclosure_);
    connect(disclosure_, &HouseDisclosure::expandedChanged, this, [this](bool open) {
        // While a preset matches, opening and closing the header only folds the content; open_
        // stays as it is and no load starts.
        if (matchingPreset()) return;
        setOpen(open);
    });
    setVisible(frame_.has_value());
    showContent();
}

// A preset counts only for the frame its outline belongs to, so a section on another frame inside
// the same container ignores it.
std::optional<ElementsPreset> ElementsDisclosure::matchingPreset() const {
    auto preset = elementsPreset(this);
    if (!preset || !preset->outline || !frame_ || !(preset->outline->frame() == *frame_)) return std::nullopt;
    return preset;
}

std::optional<ElementsDisclosure::Load> ElementsDisclosure::loadKey() const {
    if (!open_) return std::nullopt;
    // While moving, the moment is left empty, so going from frame 12 to 13 gives an equal key and
    // no load. Pausing on frame 13 puts that frame into the key, which makes it new and loads
    // once.
    return Load{subject_, moving_ ? std::nullopt : frame_};
}

void ElementsDisclosure::setSubject(QVariant subject) {
    if (subject == subject_) return;
    subject_ = std::move(subject);
    keyChanged();
}

void ElementsDisclosure::setFrame(std::optional<FrameReference> frame) {
    if (frame == frame_) return;
    frame_ = frame;
    setVisible(frame_.has_value());
    keyChanged();
    // Needed even when the key stayed the same, as while closed or moving: the new frame may have
    // gained or lost a matching preset.
    showContent();
}

void ElementsDisclosure::setMoving(bool moving) {
    if (moving == moving_) return;
    moving_ = moving;
    keyChanged();
}

void ElementsDisclosure::setOpen(bool open) {
    if (open == open_) return;
    // Set before setExpanded, so that if the disclosure reports the change back, the nested
    // setOpen finds nothing to do.
    open_ = open;
    if (!matchingPreset()) disclosure_->setExpanded(open);
    keyChanged();
}

void ElementsDisclosure::keyChanged() {
    const auto key = loadKey();
    if (key == key_) return;
    key_ = key;
    // A new key stands for a new task: the running load's result will be dropped.
    const std::uint64_t generation = ++generation_;
    if (!open_ || !frame_) {
        loading_ = false;
        return showContent();
    }
    // Set before the loader is called, so that a loader that calls back at once can clear it
    // again.
    loading_ = true;
    showContent();
    loader_(*frame_, [self = QPointer<ElementsDisclosure>(this), generation](Outline outline, std::exception_ptr error) {
        // The widget may be gone or a newer key in place by the time this runs; either way the
        // result is ignored, and loading_ is left to the newer key.
        if (!self || self->generation_ != generation) return;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                self->read_ = std::string(e.what());
            } catch (...) {
                self->read_ = std::string("The frame could not be read.");
            }
        } else {
            self->read_ = outline;
        }
        self->loading_ = false;
        self->showContent();
    });
}

// isHidden tells whether the label itself was hidden, so the message is reported even while the
// section is folded or not on screen.
QString ElementsDisclosure::message() const { return message_->isHidden() ? QString() : message_->text(); }

void ElementsDisclosure::showContent() {
    const auto preset = matchingPreset();
    // A preset opens the section once; after that the user can fold it, and later calls leave it
    // folded.
    if (preset && !presetShown_) {
        presetShown_ = true;
        disclosure_->setExpanded(true);
    }
    Outline outline;
    std::set<std::int64_t> expanded;
    std::optional<std::int64_t> selection;
    if (preset) {
        outline = preset->outline;
        expanded = preset->expanded;
        selection = preset->selection;
    } else if (read_ && std::holds_alternative<Outline>(*read_)) {
        outline = std::get<Outline>(*read_);
    }
    if (!outline) {
        if (view_) {
            delete view_;
            view_ = nullptr;
        }
        const bool failed = !preset && read_ && std::holds_alternative<std::string>(*read_);
        message_->setText(failed ? qs(std::get<std::string>(*read_)) : QStringLiteral("Reading the frame…"));
        message_->setTextInteractionFlags(failed ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
        message_->show();
        return;
    }
    message_->hide();
    // One view a frame: another outline of the same frame keeps what is open and selected.
    if (view_ && view_->outline() && view_->outline()->frame() == outline->frame()) {
        // The preset's open rows and selection go only into a new view, so a preset for the frame
        // already shown doesn't undo what the user opened or selected.
        view_->setOutline(outline);
    } else {
        delete view_;
        view_ = new ElementOutlineView(outline, expanded, selection, content_);
        contentStack_->addWidget(view_);
        view_->setGraphicsEffect(new QGraphicsOpacityEffect(view_));
    }
    const bool dim = loading_ && !preset;
    static_cast<QGraphicsOpacityEffect*>(view_->graphicsEffect())->setOpacity(dim ? 0.4 : 1.0);
    view_->setEnabled(!dim);
}

bool ElementsDisclosure::event(QEvent* event) {
    // The preset is an enclosing view's: it may come with a new parent as well as be set.
    if (event->type() == Environment::changeEvent() || event->type() == QEvent::ParentChange) {
        // When no preset matches any more the flag is reset, so one that arrives later opens the
        // section again.
        presetShown_ = presetShown_ && matchingPreset().has_value();
        showContent();
    }
    return QWidget::event(event);
}

void ElementsDisclosure::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), resolve(Theme::hairline, this));
}

} // namespace veltrane
