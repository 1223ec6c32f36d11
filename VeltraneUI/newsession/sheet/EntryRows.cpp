/*
 * Builds the rows, cards, fields and footer of the new session form and keeps them in step with
 * the model. User input goes to the model through its setters, and the model's change signals lead
 * back to a refresh that reads the state again, so the widgets decide nothing themselves.
 * watchModel() provides that link for parts that depend on much of the model, while boundField()
 * and the compare row connect to just the signals they need. The footer's line is worked out in
 * two steps: statusSources() copies plain values from the model, and statusLine() chooses among
 * them.
 */
#include "EntryRows.hpp"
#include "QtText.hpp"

#include "BandChoice.hpp"
#include "Cards.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "NewSessionModel.hpp"
#include "Palette.hpp"
#include "RoamMenu.hpp"
#include "SheetParts.hpp"
#include "SymbolMark.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "mist/MistDeviceStats.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

namespace {


// Connects by name at run time: a new signal of the model is picked up without a change here if
// its name ends in "Changed", and is missed otherwise. poke() must stay a slot without arguments;
// Qt then drops whatever arguments a signal carries.
void connectEverySignal(QObject* source, ModelWatch* watch) {
    const QMetaMethod poke = watch->metaObject()->method(watch->metaObject()->indexOfSlot("poke()"));
    const QMetaObject* meta = source->metaObject();
    // Starting at methodOffset() leaves out inherited methods, among them QObject's own
    // objectNameChanged, whose name would match too.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("Changed"))
            QObject::connect(source, method, watch, poke);
    }
}

// Names from outside reach these labels. With Qt's automatic format a hostname containing tags
// could be drawn as rich text; PlainText shows it letter by letter.
InkLabel* plainLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new InkLabel(text, font, ink, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

InkLabel* wrappingNote(const QString& objectName, const QString& text, Ink ink, QWidget* parent) {
    auto* note = plainLabel(text, textFont(TextStyle::callout), ink, parent);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    return note;
}

} // namespace

// Makes no first call by itself, so the constructors that use it call refresh() once afterwards.
void watchModel(NewSessionModel& model, QObject* receiver, std::function<void()> refresh) {
    auto* watch = new ModelWatch(std::move(refresh), receiver);
    connectEverySignal(&model, watch);
    // The settings and the updater are objects of their own, so the walk over the model's signals
    // does not cover theirs. The updater connected is the one the model has at this moment.
    QObject::connect(&model.settings(), &AppSettings::referenceClientChanged, watch, &ModelWatch::poke);
    QObject::connect(model.updater().get(), &SensorUpdater::stateChanged, watch, &ModelWatch::poke);
}

// ---- the status line -------------------------------------------------------------------------------

std::optional<StatusLine> statusLine(const StatusSources& s) {
    // The colour is decided apart from the text. A problem alone is shown without red; a problem
    // together with a decoder problem shows the first one's text, in red.
    const bool red = s.startError || s.error || s.decoderProblem;
    // The first value that is set wins: a failed start, then the model's error, its problem, and
    // last the decoder's.
    std::optional<std::string> text = s.startError ? s.startError : s.error ? s.error : s.problem ? s.problem : s.decoderProblem;
    if (!text) {
        // With nothing to report and a start possible there is no line at all. If the start is not
        // possible, the reason is shown without red.
        if (s.canStart) return std::nullopt;
        text = s.startStatus;
    }
    return StatusLine{*text, red};
}

StatusSources statusSources(const NewSessionModel& model, const std::optional<std::string>& startError) {
    StatusSources s;
    s.startError = startError;
    s.error = model.error();
    s.problem = model.problem();
    // Before the tshark check has a result, decoderProblem stays unset and so does not count as a
    // problem.
    if (model.tshark()) s.decoderProblem = model.tshark()->problem();
    s.canStart = model.canStart();
    if (!s.canStart) s.startStatus = model.startStatus();
    return s;
}

// ---- the row and the card ------------------------------------------------------------------------

NewSessionRow::NewSessionRow(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName("row." + title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    title_ = plainLabel(title, textFont(TextStyle::body), Ink::secondary(), this);
    title_->setObjectName("row.title");
    // The same fixed width in each row makes the controls of all rows begin at the same x
    // position.
    title_->setFixedWidth(110);
    // The controls' first line of text sits about 5 below their top (the fields' padding).
    title_->setContentsMargins(0, 5, 0, 0);
    row->addWidget(title_, 0, Qt::AlignTop | Qt::AlignLeft);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(6);
    content_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addLayout(content_, 1);
}

// Widgets stack from top to bottom in the order of the calls.
void NewSessionRow::add(QWidget* widget) { content_->addWidget(widget); }

QString NewSessionRow::title() const { return title_->text(); }

NewSessionChoice::NewSessionChoice(const QString& title, const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setCheckable(true);
    setPaintedText(*this, title);
    setAccessibleName(title);
    setAccessibleDescription(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 14, 14, 14);
    row_->setSpacing(12);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* heading = plainLabel(title, textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    heading->setObjectName("choice.title");
    auto* sentence = wrappingNote("choice.text", text, Ink::secondary(), this);
    words->addWidget(heading);
    words->addWidget(sentence);
    words->addStretch(1);
    row_->addLayout(words, 1);
    mark_ = new SymbolMark("circle", Ink::secondary(), 16, this);
    mark_->setObjectName("choice.mark");
    row_->addWidget(mark_, 0, Qt::AlignTop);
    refreshLook();
    // The whole card is one button, so its children let the mouse through. This runs once; the
    // tiles made later by refreshLook() set the attribute themselves.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NewSessionChoice::setChosen(bool chosen) {
    if (chosen == isChecked() && tile_) return;
    // The checked state is set first because refreshLook() and borderColor() read it.
    setChecked(chosen);
    refreshLook();
}

void NewSessionChoice::refreshLook() {
    const bool on = isChecked();
    // The tile's ink is fixed when it is made.
    delete tile_;
    tile_ = new IconTile(symbol_, 36, on ? Ink::primary() : Ink::secondary(), Ink(Theme::panel), this);
    tile_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Deleting the old tile also took it out of the layout, so the new one goes back in at index
    // 0, before the words and the mark.
    row_->insertWidget(0, tile_, 0, Qt::AlignTop);
    mark_->setSymbol(on ? "checkmark.circle.fill" : "circle", on ? Ink::primary() : Ink::secondary());
    mark_->setOpacity(on ? 1.0 : 0.5);
    update();
}

// A chosen card has a border in the primary ink at 70 percent, any other the theme's hairline.
QColor NewSessionChoice::borderColor() const {
    return chosen() ? withAlpha(resolve(Ink::primary(), this), 0.7) : resolve(Theme::hairline, this);
}

QSize NewSessionChoice::sizeHint() const { return layout()->sizeHint(); }

// The sentence wraps, so a narrower card needs more lines and more height; the layout works that
// out for the given width.
int NewSessionChoice::heightForWidth(int width) const { return layout()->heightForWidth(width); }

void NewSessionChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    painter.fillPath(continuousRoundedRect(frame, 6), resolve(Theme::surface, this));
    const double line = borderWidth();
    // A pen is centred on its path, so the path is moved in by half the line to keep the whole
    // stroke inside the widget. For a line of 2 the inset is 1 and the radius 5, which puts the
    // outer edge at the fill's radius of 6.
    const QRectF inside = frame.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPen pen(borderColor(), line);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(inside, 6 - line / 2));
}

// ---- a search result -------------------------------------------------------------------------------

std::string resultName(const MistClientSummary& summary) {
    // The hostname wins over the MAC when both are set, and a result with neither still gets a
    // text to show.
    if (summary.hostname) return *summary.hostname;
    if (summary.mac) return summary.mac->description();
    return "unknown";
}

// The texts are taken from the summary once, here. The label does not follow the model; a changed
// result is shown by making a new label.
NewSessionResultLabel::NewSessionResultLabel(const NewSessionModel& model, const MistClientSummary& summary, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName("resultLabel");
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    name_ = plainLabel(qtText(resultName(summary)), textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    name_->setObjectName("resultLabel.name");
    auto* detail = new LineText(qtText(model.resultDetail(summary)), textFont(TextStyle::body), Ink::secondary(), this);
    detail->setObjectName("resultLabel.detail");
    left->addWidget(name_);
    left->addWidget(detail);
    row->addLayout(left, 1);
    row->addSpacing(8);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    // A missing time or band becomes an empty label, not a missing one, so both members can be
    // read by seen() and band() in any case.
    seen_ = plainLabel(qtText(model.seenText(summary).value_or("")), textFont(TextStyle::callout), Ink::secondary(), this);
    seen_->setObjectName("resultLabel.seen");
    band_ = plainLabel(qtText(mistBandName(summary.band).value_or("")), textFont(TextStyle::callout), Ink::secondary(), this);
    band_->setObjectName("resultLabel.band");
    for (auto* label : {seen_, band_}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->addWidget(label, 0, Qt::AlignRight);
    }
    row->addLayout(right);
    setAccessibleName(name_->text());
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString NewSessionResultLabel::name() const { return name_->text(); }
QString NewSessionResultLabel::seen() const { return seen_->text(); }
QString NewSessionResultLabel::band() const { return band_->text(); }

QSize NewSessionResultLabel::sizeHint() const { return layout()->sizeHint(); }

// Nothing is drawn at rest, so the list's panel shows through; a pressed row gets the accent
// colour at 14 percent.
void NewSessionResultLabel::paintEvent(QPaintEvent*) {
    if (!isDown()) return;
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(resolve(Ink::accent(), this), 0.14));
}

// ---- the fields ----------------------------------------------------------------------------------

FieldFrame* boundField(NewSessionModel& model, const QString& objectName, const QString& title, const QString& prompt,
                       bool monospaced, const std::string& (NewSessionModel::*get)() const,
                       void (NewSessionModel::*set)(std::string), void (NewSessionModel::*changed)(), QWidget* parent) {
    // Binds one text property of the model to a field in both directions, through the getter,
    // setter and signal passed in. The lambdas hold the model by reference, so it must outlive the
    // field.
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(title);
    field->setPlaceholderText(prompt);
    field->setFont(textFont(TextStyle::body, QFont::Normal, monospaced));
    field->setText(qtText((model.*get)()));
    auto* frame = textFieldFrame(field, parent);
    frame->setObjectName(objectName + ".frame");
    // textEdited reports typing only, so the setText() below does not call the setter again.
    QObject::connect(field, &QLineEdit::textEdited, field, [&model, set](const QString& text) { (model.*set)(text.toStdString()); });
    QObject::connect(&model, changed, field, [&model, field, get] {
        const QString held = qtText((model.*get)());
        // Writes only when the texts differ, since setText() would move the cursor to the end
        // while the user types. If the model holds another text than the one typed, the field
        // takes over the model's.
        if (field->text() != held) field->setText(held);
    });
    return frame;
}

QWidget* channelRowContent(NewSessionModel& model, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("channelRow");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The left alignment keeps the entry at its own size, while the note below has the full width
    // to wrap in.
    column->addWidget(new NewSessionChannelEntry(model, NewSessionChannelEntry::Use::client, "Channel", "optional, such as 36", box),
                      0, Qt::AlignLeft);
    column->addWidget(wrappingNote("channelRow.note", "Without a channel the sensor sweeps to find the client.", Ink::secondary(), box));
    return box;
}

// ---- the roam target -----------------------------------------------------------------------------

NewSessionRoamTargetRow::NewSessionRoamTargetRow(NewSessionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("roamRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Kept as a member because refresh() later inserts the band control into it, between the menu
    // and the stretch.
    top_ = new QHBoxLayout;
    top_->setSpacing(10);
    menu_ = new NewSessionRoamMenu(model, this);
    top_->addWidget(menu_, 0, Qt::AlignVCenter);
    top_->addStretch(1);
    column->addLayout(top_);
    channel_ = new NewSessionChannelEntry(model, NewSessionChannelEntry::Use::roamTarget, "Roam target channel", "such as 52", this);
    column->addWidget(channel_, 0, Qt::AlignLeft);
    column->addWidget(wrappingNote("roamRow.note", "capB listens on the likely roam target, or on an AP or channel you choose.",
                                   Ink::secondary(), this));
    watchModel(model, this, [this] { refresh(); });
    refresh();
}

void NewSessionRoamTargetRow::refresh() {
    // The channel entry exists all the time and is only shown while the roam choice is a channel,
    // so it does not have to be rebuilt.
    channel_->setVisible(std::holds_alternative<newsession::RoamChoiceChannel>(model_.roamChoice()));
    const auto ap = model_.chosenRoamAP();
    // The AP's MAC as a number identifies which AP the band control was built for.
    const std::optional<std::uint64_t> key = ap ? std::optional<std::uint64_t>(ap->mac.rawValue()) : std::nullopt;
    // Without a chosen AP there are no bands to offer. The key is cleared with the control, so
    // choosing the same AP again builds a new one.
    if (!ap) {
        delete bands_;
        bandsFor_.reset();
        return;
    }
    const auto offered = model_.roamBands(*ap);
    const NewSessionBandChoice::Bands bands(offered.begin(), offered.end());
    // A new control is made only for another AP. If the bands or the selection change on the same
    // AP, the existing control is updated in place.
    if (!bands_ || bandsFor_ != key) {
        delete bands_;
        bands_ = new NewSessionBandChoice(bands, this);
        bands_->setObjectName("roamRow.bands");
        bands_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(bands_, &NewSessionBandChoice::chosen, this, [this](const std::string& band) { model_.setRoamBand(band); });
        // Index 1 is the place right after the menu and before the stretch.
        top_->insertWidget(1, bands_, 0, Qt::AlignVCenter);
        bandsFor_ = key;
    }
    // Runs for a new control as well, which gets its selected band from here.
    bands_->update(bands, model_.roamBand());
}

// ---- compare with ----------------------------------------------------------------------------------

NewSessionCompareRow::NewSessionCompareRow(NewSessionModel& model, std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("compareRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    frame_ = boundField(model, "compareField", "Compare with", "MAC of a device to compare with, optional", true,
                        &NewSessionModel::reference, &NewSessionModel::setReference, &NewSessionModel::referenceChanged, this);
    top->addWidget(frame_, 1);
    clear_ = new QPushButton("Clear", this);
    clear_->setObjectName("compareRow.clear");
    // In a dialog an auto-default button can take over the Return key when it has the focus; this
    // leaves it to Start.
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // The model's reference and the one in the settings are separate values. Clearing only the
        // first would leave the other in place.
        model_.setReference("");
        model_.settings().setReferenceClient(QString());
    });
    top->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addLayout(top);
    // Constant text: the only rich text of the form, for its link.
    note_ = new QLabel(this);
    note_->setObjectName("compareRow.note");
    note_->setTextFormat(Qt::RichText);
    note_->setWordWrap(true);
    note_->setFont(textFont(TextStyle::callout));
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label only reports a click on its link, since a QLabel does not open links unless told
    // to. An empty openLink is allowed and the click then does nothing.
    connect(note_, &QLabel::linkActivated, this, [openLink = std::move(openLink)](const QString& link) {
        if (openLink) openLink(QUrl(link));
    });
    column->addWidget(note_);
    remembered_ = wrappingNote("compareRow.remembered", "Remembered from the last session.", Ink::tertiary(), this);
    column->addWidget(remembered_);
    thisMac_ = new QCheckBox(QString::fromUtf8("This Mac, when it is on the client\u2019s AP"), this);
    thisMac_->setObjectName("compareRow.thisMac");
    thisMac_->setToolTip(plainToolTip("This Mac fetches a little traffic on that AP to get Block Acks to compare (Settings)."));
    connect(thisMac_, &QCheckBox::toggled, this, [this](bool on) { model_.setCompareWithThisMac(on); });
    column->addWidget(thisMac_, 0, Qt::AlignLeft);
    // The row depends on three signals only, so it connects to them directly instead of refreshing
    // on each change of the model.
    connect(&model, &NewSessionModel::referenceChanged, this, &NewSessionCompareRow::refresh);
    connect(&model, &NewSessionModel::compareWithThisMacChanged, this, &NewSessionCompareRow::refresh);
    connect(&model.settings(), &AppSettings::referenceClientChanged, this, &NewSessionCompareRow::refresh);
    refresh();
}

QLineEdit* NewSessionCompareRow::field() const { return frame_->field(); }

void NewSessionCompareRow::refresh() {
    const bool empty = model_.reference().empty();
    clear_->setVisible(!empty);
    remembered_->setVisible(model_.referenceRemembered());
    // This Mac is offered only while no device is entered; a typed reference hides the box and
    // shows Clear in its place.
    thisMac_->setVisible(empty);
    // toggled is also emitted for setChecked(), so a change made here calls the model's setter
    // with the value it already holds.
    if (thisMac_->isChecked() != model_.compareWithThisMac()) thisMac_->setChecked(model_.compareWithThisMac());
    const QString ink = resolve(Theme::ink, this).name();
    // The link's colour is part of the HTML, so the text is built again with the ink resolved at
    // each refresh. The two-argument arg() fills both places in one pass, so a percent sign in the
    // address is not taken for a place marker.
    note_->setText(QStringLiteral("A device to compare with, on the same AP. <a href=\"%1\" style=\"color:%2\">More</a>")
                       .arg(QString::fromLatin1(definitionsAddress), ink));
}

// ---- the footer ----------------------------------------------------------------------------------

NewSessionFooter::NewSessionFooter(NewSessionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("footer");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Everything sits at the trailing end.
    row->addSpacing(8);
    row->addStretch(1);
    status_ = new ClampedText(QString(), Ink::secondary(), 2, this);
    status_->setObjectName("footer.status");
    status_->setFont(textFont(TextStyle::callout));
    status_->setTrailing(true);
    status_->setMaximumWidth(380);
    row->addWidget(status_, 0);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("footer.cancel");
    // Cancel gives up the auto-default role so that in a dialog Return goes to Start, which is
    // made the default below.
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    start_ = new QPushButton("Start", this);
    start_->setObjectName("footer.start");
    start_->setProperty(prominentProperty, true);
    start_->setDefault(true);
    row->addWidget(start_, 0, Qt::AlignVCenter);
    watchModel(model, this, [this] { refresh(); });
    refresh();
}

// The text stays until the next call and goes before every other message in statusLine(); passing
// no value removes it.
void NewSessionFooter::setStartError(std::optional<std::string> text) {
    startError_ = std::move(text);
    refresh();
}

void NewSessionFooter::refresh() {
    // The button and the line use the same copy of the values, so they cannot disagree. An error
    // does not disable Start by itself: with canStart true and an error set, the button is enabled
    // beside a red line.
    const auto sources = statusSources(model_, startError_);
    shown_ = statusLine(sources);
    start_->setEnabled(sources.canStart);
    start_->setText(model_.starting() ? QString::fromUtf8("Starting\u2026") : QStringLiteral("Start"));
    status_->setVisible(shown_.has_value());
    status_->setText(shown_ ? qtText(shown_->text) : QString());
    // The presence test comes first because shown_ is empty when there is nothing to say, and its
    // red flag may only be read when it is set.
    status_->setInk(shown_ && shown_->red ? Ink(Palette::fixedRed) : Ink::secondary());
}

} // namespace veltrane
