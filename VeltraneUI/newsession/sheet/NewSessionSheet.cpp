/*
 * Builds the new-session dialog, a scrolled form above a fixed footer, and keeps it in step with a
 * model it shares ownership of. Model changes run refresh, which swaps the client section when the
 * mode changes; layout requests from the form or the footer run measure, which sets the scroll
 * height. Showing the sheet starts its background work under one stop source; destruction, or a
 * hide that the window system did not cause, stops it. Callbacks that arrive later reach the sheet
 * through a QPointer and do nothing once it has gone.
 */
#include "NewSessionSheet.hpp"

#include "ClientSearchRow.hpp"
#include "DesktopOpen.hpp"
#include "EntryRows.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "NewSessionChecks.hpp"
#include "NewSessionModel.hpp"
#include "Palette.hpp"
#include "SheetParts.hpp"
#include "SymbolMark.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLocale>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane {

// Caps the form's own height at what the footer leaves of the limit, rounded to a whole pixel. A
// form of 820 with a footer of 75 and a limit of 700 gets 625; a limit of 50 would give -25, which
// becomes 0. An unmeasured form gives no height, and measure then leaves the scroll area free.
std::optional<int> formScrollHeight(std::optional<double> maxHeight, double footerHeight, double formHeight) {
    if (formHeight <= 0) return std::nullopt;
    double height = formHeight;
    if (maxHeight) height = std::min(height, *maxHeight - footerHeight);
    return int(std::lround(std::max(0.0, height)));
}

// The order of the tests matters: an empty mac ends the expression before mac->bluetooth is read
// through it.
bool showsReadyNote(const std::optional<ChannelSpan>& channel, const std::optional<MacWiFi>& mac) {
    return !channel || !mac || !mac->bluetooth;
}

namespace {

// Plain text is forced so that markup characters in a message from outside, such as a Mist problem
// or a failed save, appear as they are and are not laid out as rich text.
InkLabel* plain(const QString& objectName, const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new InkLabel(text, font, ink, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

class SectionRule : public QWidget {
public:
    explicit SectionRule(QWidget* parent) : QWidget(parent) {
        setObjectName("sectionRule");
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The colour is resolved at paint time and not stored, so a repaint takes whatever the theme
    // gives then.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), resolve(Theme::hairline, this)); }
};

} // namespace

// The model must not be null: it is dereferenced while the footer and form are built, and those
// views keep references into it.
NewSessionSheet::NewSessionSheet(std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                                 std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), start_(std::move(start)), cancel_(std::move(cancel)) {
    // A limit of 0 or less is dropped, so an empty maxHeight_ is the one way to say "no limit", as
    // in setMaxHeight.
    if (maxHeight && *maxHeight > 0) maxHeight_ = maxHeight;
    setObjectName("newSessionSheet");
    setWindowTitle("New session");
    setWindowModality(Qt::WindowModal);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setSizeGripEnabled(false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The dialog takes its layout's size hint as its fixed size. This is why measure needs to set
    // just the scroll area's height: the window follows, and the user cannot drag it to another
    // size.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("formScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // The 660 less the form's 600 leaves 30 on either side, in line with the footer's padding of
    // 30. When the vertical scroll bar takes room, it comes out of these margins and the form
    // keeps its width.
    scroll_->setFixedWidth(660);
    auto* page = new QWidget;
    page->setObjectName("formPage");
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    form_ = new QWidget(page);
    form_->setObjectName("form");
    form_->setFixedWidth(600);
    centre->addWidget(form_, 0, Qt::AlignHCenter | Qt::AlignTop);
    // QScrollArea::setWidget takes ownership of the page and turns its background fill on, so the
    // call that turns the fill off has to come after this one.
    scroll_->setWidget(page);
    // The sheet's surface shows through to every edge.
    page->setAutoFillBackground(false);
    stack->addWidget(scroll_);

    footerBlock_ = new QWidget(this);
    footerBlock_->setObjectName("footerBlock");
    footerBlock_->setFixedWidth(660);
    auto* block = new QVBoxLayout(footerBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    block->addWidget(new SheetDivider(footerBlock_));
    auto* padded = new QWidget(footerBlock_);
    padded->setObjectName("footerBlock.padding");
    auto* pad = new QVBoxLayout(padded);
    pad->setContentsMargins(30, 14, 30, 14);
    footer_ = new NewSessionFooter(*model_, padded);
    pad->addWidget(footer_);
    block->addWidget(padded);
    stack->addWidget(footerBlock_);

    connect(footer_->cancel(), &QPushButton::clicked, this, &NewSessionSheet::reject);
    connect(footer_->start(), &QPushButton::clicked, this, &NewSessionSheet::startAction);

    buildForm();
    // A change inside either block posts a layout request to it, which eventFilter turns into a
    // new measurement.
    form_->installEventFilter(this);
    footerBlock_->installEventFilter(this);

    NewSessionModel& m = *model_;
    watchModel(m, this, [this] { refresh(); });
    // The site row enables the search field on the same signal: the focus moves after it.
    connect(&m, &NewSessionModel::siteChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // Visibility and mode are tested again because either can change before the timer
            // fires. A line edit that already has the focus keeps it, so someone typing a label is
            // not interrupted by a change of site.
            if (isVisible() && model_->useMist() && !qobject_cast<QLineEdit*>(focusWidget())) setFocusField(Field::search);
        });
    });
    // Closing the site list sends the focus to the search field even from another line edit,
    // unlike the site change above. The zero timer lets the close finish before the focus moves.
    connect(&m, &NewSessionModel::sitesOpenChanged, this, [this] {
        if (model_->sitesOpen()) return;
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && model_->useMist()) setFocusField(Field::search);
        });
    });
    // Refresh comes first because it decides which notes are visible, and the heights measured
    // next depend on that.
    refresh();
    measure();
}

NewSessionSheet::~NewSessionSheet() {
    // Tasks stop first, while the model and the views are all still there. If hideEvent has
    // already stopped them, this does nothing.
    stopTasks();
    // The views read the model to their end: they go while the sheet still holds it.
    delete scroll_;
    // Without the two explicit deletes the child widgets would go in the QObject base destructor,
    // which runs after model_ and the other members have been destroyed.
    delete footerBlock_;
}

// Lays out the fixed parts of the form from top to bottom. It runs once, from the constructor;
// later changes of mode replace just the client section, through buildSection.
void NewSessionSheet::buildForm() {
    formLayout_ = new QVBoxLayout(form_);
    formLayout_->setContentsMargins(0, 26, 0, 18);
    formLayout_->setSpacing(20);

    auto* header = new QWidget(form_);
    header->setObjectName("header");
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(plain("header.title", "New session", systemFont(24, QFont::Bold), Ink::primary(), header));
    headerColumn->addWidget(plain("header.subtitle", "The sensor listens next to the client you pick.", textFont(TextStyle::body),
                                  Ink::secondary(), header));
    // What the sheet stores (the site, "find in Mist", the compare-with device) is kept only for
    // this run while the settings file refuses it: said here, where the change was made, until a
    // save keeps everything. In the header, so that the form's sections keep their places.
    auto* saveProblem = plain("saveProblem", QString(), textFont(TextStyle::callout), Palette::fixedRed, header);
    saveProblem->setWordWrap(true);
    saveProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The settings are captured by reference and the label by pointer. The label is also the
    // connection's context, so the connection ends when the label does and the lambda is not run
    // on a deleted label.
    const auto showSaveProblem = [saveProblem, &settings = model_->settings()] {
        const auto& problem = settings.saveProblem();
        saveProblem->setText(problem.value_or(QString()));
        saveProblem->setVisible(problem.has_value());
    };
    connect(&model_->settings(), &AppSettings::saveProblemChanged, saveProblem, showSaveProblem);
    // A save may have failed before this sheet was made, and no signal would come for that, so the
    // present state is shown once by hand.
    showSaveProblem();
    headerColumn->addWidget(saveProblem);
    formLayout_->addWidget(header);

    auto* sources = new QWidget(form_);
    sources->setObjectName("sources");
    auto* sourcesColumn = new QVBoxLayout(sources);
    sourcesColumn->setContentsMargins(0, 0, 0, 0);
    sourcesColumn->setSpacing(10);
    sourcesColumn->addWidget(plain("sources.title", "Sources", textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), sources));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    mistCard_ = new NewSessionChoice("Mist", QString::fromUtf8("Sensor capture with Mist\u2019s client and AP data."), "cloud", sources);
    mistCard_->setObjectName("choice.mist");
    sensorCard_ = new NewSessionChoice("Sensor only", "Sensor capture, no controller data.", "antenna.radiowaves.left.and.right", sources);
    sensorCard_->setObjectName("choice.sensorOnly");
    // Equal stretch shares the form's 600, less the gap of 10, between the two cards: 295 apiece,
    // unless one needs more room.
    cards->addWidget(mistCard_, 1);
    cards->addWidget(sensorCard_, 1);
    sourcesColumn->addLayout(cards);
    connect(mistCard_, &QAbstractButton::clicked, this, &NewSessionSheet::chooseMist);
    connect(sensorCard_, &QAbstractButton::clicked, this, &NewSessionSheet::chooseSensorOnly);
    formLayout_->addWidget(sources);

    // The client section goes here (index 2), made for the mode shown.
    buildSection();

    auto* label = new NewSessionRow("Label", form_);
    label->add(boundField(*model_, "labelField", "Label", "Ticket or note, optional", false, &NewSessionModel::label,
                          &NewSessionModel::setLabel, &NewSessionModel::labelChanged, label));
    formLayout_->addWidget(label);
    formLayout_->addWidget(new SectionRule(form_));
    auto* roam = new NewSessionRow("Roam target", form_);
    roamRow_ = new NewSessionRoamTargetRow(*model_, roam);
    roam->add(roamRow_);
    formLayout_->addWidget(roam);
    auto* compare = new NewSessionRow("Compare with", form_);
    // The handler is looked up at the moment of the click, so setOpenLink may be called after the
    // sheet is built. With none set, the desktop opens the link.
    compareRow_ = new NewSessionCompareRow(*model_, [this](const QUrl& url) {
        if (openLink_)
            openLink_(url);
        else
            openWithDesktop(url);
    }, compare);
    compare->add(compareRow_);
    formLayout_->addWidget(compare);
    formLayout_->addWidget(new SectionRule(form_));

    auto* ready = new QWidget(form_);
    ready->setObjectName("ready");
    auto* readyColumn = new QVBoxLayout(ready);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(10);
    readyColumn->addWidget(plain("ready.title", "Ready to start", textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), ready));
    checks_ = new NewSessionChecks(*model_, ready);
    readyColumn->addWidget(checks_);
    readyNote_ = plain("ready.note",
                       QString::fromUtf8("Keep this Mac\u2019s own traffic low while recording. Turn Bluetooth off for a client on 2.4 GHz."),
                       textFont(TextStyle::callout), Ink::secondary(), ready);
    // Wrapped text makes the form's height depend on its width, which is why measure asks for
    // heightForWidth before it falls back on the size hint.
    readyNote_->setWordWrap(true);
    readyColumn->addWidget(readyNote_);
    formLayout_->addWidget(ready);
}

// Chooses the client section from two facts: Mist off gives the sensor fields, Mist on with a
// client gives the site and search rows, and Mist on without a client gives the problem line.
// Turning Mist on before its client exists therefore shows the problem line first and the rows on
// a later refresh.
void NewSessionSheet::buildSection() {
    const Section kind = !model_->useMist() ? Section::sensorOnly : model_->mist() ? Section::mistRows : Section::mistProblem;
    // Refresh runs often, so an unchanged kind must leave the section alone: rebuilding it would
    // throw away the focus and the cursor of a field in use.
    if (sectionKind_ == kind) return;
    sectionKind_ = kind;
    // The index has to be read before the delete, which takes the section out of the layout. On
    // the first call there is no section, and 2 is the place after the header (0) and the sources
    // (1).
    const int at = section_ ? formLayout_->indexOf(section_) : 2;
    // The fields and rows of the old section are held in QPointers, which become null here on
    // their own. A new member that points into the section should be a QPointer too, as the
    // getters rely on null for the mode not shown.
    delete section_;
    section_ = new QWidget(form_);
    section_->setObjectName("clientSection");
    auto* column = new QVBoxLayout(section_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    NewSessionModel& m = *model_;
    switch (kind) {
    case Section::sensorOnly: {
        auto* mac = new NewSessionRow("MAC address", section_);
        auto* macFrame = boundField(m, "macField", "MAC", "aa:bb:cc:dd:ee:ff", true, &NewSessionModel::mac, &NewSessionModel::setMac,
                                    &NewSessionModel::macChanged, mac);
        macFrame->setFixedWidth(240);
        mac->add(macFrame);
        mac_ = macFrame->field();
        column->addWidget(mac);
        auto* channel = new NewSessionRow("Channel", section_);
        channel->add(channelRowContent(m, channel));
        column->addWidget(channel);
        auto* bssid = new NewSessionRow("BSSID", section_);
        auto* bssidFrame = boundField(m, "bssidField", "BSSID", "optional", false, &NewSessionModel::bssid, &NewSessionModel::setBSSID,
                                      &NewSessionModel::bssidChanged, bssid);
        bssidFrame->setFixedWidth(240);
        bssid->add(bssidFrame);
        column->addWidget(bssid);
        break;
    }
    case Section::mistRows:
        siteRow_ = new NewSessionSiteRow(m, section_);
        column->addWidget(siteRow_);
        clientRow_ = new NewSessionClientRow(m, section_);
        column->addWidget(clientRow_);
        break;
    case Section::mistProblem: {
        auto* row = new QWidget(section_);
        row->setObjectName("mistProblem");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* mark = new SymbolMark("exclamationmark.triangle.fill", Ink(Palette::amber), 13, row);
        mark->setObjectName("mistProblem.mark");
        line->addWidget(mark, 0, Qt::AlignVCenter);
        mistProblemMark_ = mark;
        mistProblemText_ = plain("mistProblem.text", QString(), textFont(TextStyle::callout), Ink::secondary(), row);
        mistProblemText_->setWordWrap(true);
        line->addWidget(mistProblemText_, 0, Qt::AlignVCenter);
        auto* settings = new QPushButton("Settings", row);
        settings->setObjectName("mistProblem.settings");
        settings->setFlat(true);
        // Push buttons in a dialog are auto-default unless told otherwise, so Return in a field
        // could press Settings.
        settings->setAutoDefault(false);
        settings->setCursor(Qt::PointingHandCursor);
        settings->setFont(textFont(TextStyle::callout));
        settings->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                    .arg(resolve(Ink::accent(), this).name()));
        // The callback is read at the click, so setOpenSettings can come after this row is built;
        // until then the button does nothing.
        connect(settings, &QPushButton::clicked, this, [this] {
            if (openSettings_) openSettings_();
        });
        line->addWidget(settings, 0, Qt::AlignVCenter);
        line->addStretch(1);
        mistSettings_ = settings;
        mistProblemRow_ = row;
        column->addWidget(row);
        break;
    }
    }
    formLayout_->insertWidget(at, section_);
    // Shown at once, so that the focus can move into it on the same turn.
    section_->show();
}

// Brings the widgets up to date with the model, and may be run at any time on the main thread. The
// section is settled first because the problem line's pointers below belong to the section now in
// place.
void NewSessionSheet::refresh() {
    buildSection();
    mistCard_->setChosen(model_->useMist());
    sensorCard_->setChosen(!model_->useMist());
    // Null unless the problem section is the one shown, so the other two modes skip this block.
    if (mistProblemText_) {
        // While the client is made nothing is wrong yet: the line says so, without the warning.
        const bool preparing = model_->preparingMist();
        mistProblemText_->setText(preparing ? QString::fromUtf8("Preparing Mist\u2026")
                                            : QString::fromStdString(model_->mistProblem().value_or("Mist is not set up.")));
        if (mistProblemMark_) mistProblemMark_->setVisible(!preparing);
        if (mistSettings_) mistSettings_->setVisible(!preparing);
    }
    // Showing or hiding the note changes the form's height; the layout request that follows leads
    // to a new measurement.
    readyNote_->setVisible(showsReadyNote(model_->liveChannel(), model_->macState()));
}

// Null in the Mist modes, since the QPointer is cleared with the sensor section and casting null
// gives null.
QLineEdit* NewSessionSheet::macField() const { return qobject_cast<QLineEdit*>(mac_.data()); }

QLineEdit* NewSessionSheet::searchField() const { return clientRow_ ? clientRow_->searchField() : nullptr; }

// Asks hasFocus, which is about the application's real keyboard focus. The answer is therefore
// empty while another window is active, even if the sheet remembers one of these fields as its
// focus widget.
std::optional<NewSessionSheet::Field> NewSessionSheet::focusField() const {
    if (auto* field = searchField(); field && field->hasFocus()) return Field::search;
    if (auto* field = macField(); field && field->hasFocus()) return Field::mac;
    return std::nullopt;
}

void NewSessionSheet::setFocusField(std::optional<Field> field) {
    if (!field) {
        if (auto* focused = focusWidget()) focused->clearFocus();
        return;
    }
    QLineEdit* target = *field == Field::search ? searchField() : macField();
    // Visibility is asked relative to the sheet, so a field counts as visible even before the
    // sheet itself is on screen. A field that is missing, hidden or disabled leaves the focus
    // where it was.
    if (!target || !target->isVisibleTo(this) || !target->isEnabled()) return;
    target->setFocus(Qt::OtherFocusReason);
}

void NewSessionSheet::setMaxHeight(double points) {
    maxHeight_ = points > 0 ? std::optional<double>(points) : std::nullopt;
    measure();
}

// The measured heights are only ever written from the layout.
void NewSessionSheet::measure() {
    const double form = form_->hasHeightForWidth() ? form_->heightForWidth(600) : form_->sizeHint().height();
    // A height of 0 or less is not taken as a measurement, so the last good value stays. The
    // widths 600 and 660 used here must match the fixed widths of the form and the footer.
    if (form > 0) formHeight_ = form;
    const double footer = footerBlock_->hasHeightForWidth() ? footerBlock_->heightForWidth(660) : footerBlock_->sizeHint().height();
    if (footer > 0) footerHeight_ = footer;
    if (const auto height = formScrollHeight(maxHeight_, footerHeight_, formHeight_)) {
        scroll_->setFixedHeight(*height);
    } else {
        // setFixedHeight sets both the minimum and the maximum, so both have to be reset to free
        // the scroll area.
        scroll_->setMinimumHeight(0);
        scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

bool NewSessionSheet::eventFilter(QObject* watched, QEvent* event) {
    // The measurement waits for the next turn of the event loop so that the layout has handled the
    // request first. The event is passed on, not consumed; the layout still needs it.
    if ((watched == form_ || watched == footerBlock_) && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { measure(); });
    return QDialog::eventFilter(watched, event);
}

void NewSessionSheet::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), resolve(Theme::surface, this)); }

void NewSessionSheet::chooseMist() {
    // Owns the model to its end, and finds the sheet only if it is still there.
    auto keep = model_;
    QPointer<NewSessionSheet> self(this);
    // Setting the mode comes before the check, so that the check runs on a model already in Mist
    // mode. The choice is also stored in the settings.
    keep->setUseMist(true);
    keep->settings().setFindInMist(true);
    keep->checkMist(
        [keep, self] {
            if (self) self->setFocusField(Field::search);
        },
        life_ ? life_->get_token() : std::stop_token());
}

void NewSessionSheet::chooseSensorOnly() {
    model_->chooseSensorOnly();
    // This relies on the model's change having already rebuilt the section, so that the MAC field
    // exists; with no such field the call does nothing.
    setFocusField(Field::mac);
}

void NewSessionSheet::startAction() {
    // The slot is public and can be called without the button, so the readiness is checked here as
    // well.
    if (!model_->canStart()) return;
    // The session's link is made off the main thread; the sheet may be gone, or closing, when it is.
    QPointer<NewSessionSheet> self(this);
    model_->start(model_->now(), [self](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr error) {
        // A sheet that was hidden while the link was being made drops the outcome, success and
        // refusal alike.
        if (!self || !self->isVisible()) return;
        if (start) {
            // The caller's handler may take the sheet away, so nothing touches it after this call.
            if (self->start_) self->start_(std::move(*start));
            return;
        }
        try {
            // An empty start must come with an exception, because rethrowing a null exception_ptr
            // is undefined. Rethrowing is how the text is got out of it; anything not derived from
            // std::exception gets the fixed sentence.
            std::rethrow_exception(error);
        } catch (const std::exception& refused) {
            self->startError_ = refused.what();
        } catch (...) {
            self->startError_ = "The session could not be started.";
        }
        self->footer_->setStartError(self->startError_);
    });
}

// Escape, Cancel and closing alike: the caller's cancel, which may take the sheet away itself (a
// close from inside it comes back here and only hides the sheet).
void NewSessionSheet::reject() {
    // The flag stops the loop: Cancel calls cancel_, cancel_ closes the sheet, and that brings a
    // second reject, which skips this block and hides the dialog. Back in the first call the sheet
    // is no longer visible, so QDialog::reject does not run again. The sheet must outlive cancel_,
    // as the flag is written after it returns; deleteLater fits, a direct delete does not.
    if (!cancelling_ && cancel_) {
        cancelling_ = true;
        cancel_();
        cancelling_ = false;
    }
    if (isVisible()) QDialog::reject();
}

void NewSessionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show can come again without a stop in between, such as when the window is restored after
    // being minimised; the tasks then go on and are not started twice.
    if (!life_) startTasks();
    setFocusField(model_->useMist() ? Field::search : Field::mac);
    // Measured again on the next turn, when the layouts and fonts of the sheet on screen are
    // settled.
    QTimer::singleShot(0, this, [this] { measure(); });
}

void NewSessionSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Spontaneous hides come from the window system, for example on minimising. The sheet still
    // counts as open, so its tasks go on.
    if (event->spontaneous()) return;
    stopTasks();
}

// Begins the work of one showing, all of it under a fresh stop source, so a stop from an earlier
// showing cannot affect it. Callers check that life_ is empty first.
void NewSessionSheet::startTasks() {
    life_ = std::make_unique<std::stop_source>();
    lifeContext_ = new QObject(this);
    const std::stop_token stop = life_->get_token();
    NewSessionModel& m = *model_;
    m.checkMist({}, stop);
    // The search field comes with the Mist client, which is made off the main thread: the focus
    // the sheet came on screen with goes there once it is, unless another field took it meanwhile.
    if (m.useMist() && m.preparingMist()) {
        QPointer<NewSessionSheet> self(this);
        m.prepareMist([self] {
            if (self && self->isVisible() && self->model_->useMist() && !qobject_cast<QLineEdit*>(self->focusWidget()))
                self->setFocusField(Field::search);
        });
    }
    m.watchSensor(stop);
    m.watchAWDLAndSpace(stop);
    m.watchMacRadios(stop);
    // No decoder result until the new one arrives; one that comes after the close is dropped.
    m.setTshark(std::nullopt);
    // A weak pointer, so that a slow check in the background does not keep the model alive after
    // the sheet and its caller have let it go.
    std::weak_ptr<NewSessionModel> weak = model_;
    QPointer<QObject> context = lifeContext_;
    // The check function is copied into the job, so the background thread does not touch the
    // model. The context pointer just travels along and is tested on the main thread.
    m.port()->background(StorePort::Work::decode, [check = m.operations().tsharkCheck, weak, context, stop] {
        std::optional<TsharkCheck> result;
        try {
            result = check(std::nullopt);
        } catch (...) {
            // A check that throws posts nothing, and the model keeps the empty result set above.
            return;
        }
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [weak, context, stop, result = std::move(result)]() mutable {
                // Both tests concern the showing that asked: its context is deleted and its token
                // stopped when the sheet closes, so a late result cannot overwrite that of a later
                // showing.
                if (!context || stop.stop_requested()) return;
                if (auto model = weak.lock()) model->setTshark(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Ends one showing's work, and may be called twice: the second call finds life_ empty. The stop is
// requested before the source is dropped, and tokens already handed out still see it, since they
// share the stop state.
void NewSessionSheet::stopTasks() {
    if (!life_) return;
    life_->request_stop();
    life_.reset();
    delete lifeContext_;
    model_->stopClientFetch();
    // A closed sheet leaves no update behind holding the sensor.
    model_->updater()->cancel();
}

// Returns the dialog without showing it. With a parent, Qt deletes it along with the parent; with
// none, the caller has to.
QDialog* makeNewSessionSheet(std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                             std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent) {
    return new NewSessionSheet(std::move(model), maxHeight, std::move(start), std::move(cancel), parent);
}

} // namespace veltrane
