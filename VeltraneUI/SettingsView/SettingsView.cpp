/*
 * Builds the settings window and keeps it in step with AppSettings, in both directions. Text
 * fields are bound to settings through a typing pause, and actions flush typed text first so that
 * they work on what the user sees. Slow work (secret store, Mist, tshark, ssh) runs as a task that
 * returns a step, and the step alone touches the widgets. Counters for saves, sensor tests and
 * showings let a late step notice that its answer is out of date. State changes end in refresh
 * methods, which derive what is visible from the members.
 */
#include "SettingsView.hpp"
#include "QtText.hpp"

#include "InkText.hpp"
#include "SensorResultBlock.hpp"
#include "SettingsComponents.hpp"
#include "SettingsLines.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InUse.hpp"
#include "NewSessionChecks.hpp"
#include "SessionStore.hpp"
#include "Palette.hpp"
#include "SensorUpdater.hpp"
#include "SheetParts.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "UpdateChecker.hpp"
#include "WindowLoops.hpp"

#include "host/Error.hpp"
#include "host/ReleaseFeed.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistSelf.hpp"
#include "mist/MistTokenStore.hpp"
#include "probes/LocalNetwork.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "snapshot/AppVersion.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QShowEvent>
#include <QHideEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace veltrane {

namespace {


std::optional<QString> folderPanel(QWidget* parent, const QString& title, bool createFolders) {
    // A QPointer, because the parent can be destroyed while the panel's loop runs and would take
    // the panel with it. A plain pointer would then dangle in the lines after the loop.
    const QPointer<QFileDialog> panel = new QFileDialog(parent, title);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    // Qt's own panel, whose read-only model really offers no "Create New Folder".
    if (!createFolders) panel->setOptions(panel->options() | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(Qt::ApplicationModal);
    const auto answer = WindowLoops::exec(panel, parent);
    // No answer, or a panel that is gone, counts as nothing chosen; the panel must not be touched
    // after that.
    if (!answer || !panel) return std::nullopt;
    // Read before the panel is deleted, as the list comes from the dialog itself.
    const QStringList chosen = panel->selectedFiles();
    delete panel.data();
    if (*answer != QDialog::Accepted || chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}

QPushButton* button(const char* name, const QString& title, QWidget* parent = nullptr) {
    auto* made = new QPushButton(plainButtonText(title), parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setProperty(prominentProperty, false);
    // Inside a dialog, Return would otherwise press an auto-default button while the user is
    // typing in a field.
    made->setAutoDefault(false);
    return made;
}

// Made empty. The refresh methods fill it and, for the notes that can have nothing to say, also
// hide it.
InkLabel* note(const char* name, Ink ink, QWidget* parent = nullptr) {
    auto* label = new InkLabel(QString(), textFont(TextStyle::callout), ink, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Outside text (an error's words, a path) is shown as written, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

SettingsView::Parts SettingsView::Parts::application() {
    Parts parts;
    // The token chain is put together when the function is called, not here, so checkToken() does
    // that work on its task and not while the window is built.
    parts.mistClient = [](const AppSettings::MistSetup& setup) -> std::shared_ptr<const MistClient> {
        return AppSettings::mistClient(setup, MistTokenChain::standard());
    };
    parts.tsharkCheck = [] { return TsharkCheck::run(); };
    parts.chooseFolder = folderPanel;
    parts.openURL = desktopURLOpener();
    parts.home = QDir::homePath();
    parts.sensorLink = standardSensorLink;
    parts.clock = std::make_shared<SystemClock>();
    parts.localNetwork = [](double timeout) { return LocalNetwork::check(timeout); };
    // A factory and not one shared updater, because each change of host starts over with a fresh
    // one.
    parts.makeUpdater = [] { return std::make_shared<SensorUpdater>(); };
    return parts;
}

SettingsView::SettingsView(AppSettings& settings, UpdateChecker* updates, Parts parts, QWidget* parent)
    : QWidget(parent), settings_(settings), updates_(updates), parts_(std::move(parts)) {
    // Fills the gaps that the caller left: a part that was given is kept, and an empty one takes
    // the application's. Calling an empty std::function would throw, so this comes before any part
    // is used.
    auto standard = Parts::application();
    if (!parts_.mistClient) parts_.mistClient = std::move(standard.mistClient);
    if (!parts_.tsharkCheck) parts_.tsharkCheck = std::move(standard.tsharkCheck);
    if (!parts_.chooseFolder) parts_.chooseFolder = std::move(standard.chooseFolder);
    if (!parts_.openURL) parts_.openURL = std::move(standard.openURL);
    if (parts_.home.isEmpty()) parts_.home = standard.home;
    if (!parts_.sensorLink) parts_.sensorLink = std::move(standard.sensorLink);
    if (!parts_.clock) parts_.clock = std::move(standard.clock);
    if (!parts_.localNetwork) parts_.localNetwork = std::move(standard.localNetwork);
    if (!parts_.makeUpdater) parts_.makeUpdater = std::move(standard.makeUpdater);
    // Must follow the filling above, as the caller may have given no factory.
    updater_ = parts_.makeUpdater();

    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("Settings"));
    // Numbers and dates read one way here, whatever the system's region.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("settingsForm"));
    auto* stack = new QVBoxLayout(form_);
    stack->setContentsMargins(24, 8, 24, 8);
    stack->setSpacing(0);
    // The settings file's refusal, above everything: what is set here lasts only for this run.
    saveProblem_ = note("settingsProblem", Palette::fixedRed);
    saveProblem_->setContentsMargins(0, 12, 0, 4);
    saveProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(&settings_, &AppSettings::saveProblemChanged, this, &SettingsView::refreshSaveProblem);
    stack->addWidget(saveProblem_);
    // A braced list is evaluated from left to right, so the sections are built in the order in
    // which they are shown. They must all exist before the refresh calls below, which write to
    // their widgets.
    for (QWidget* part : {mistSection(), sensorSection(), referenceSection(), filesSection(), updatesSection(),
                          appearanceSection(), developerSection()})
        stack->addWidget(part);
    stack->addStretch(1);
    // The scroll area takes ownership of the form, and only from here on are the form's widgets
    // descendants of this view.
    scroll_->setWidget(form_);
    outer->addWidget(scroll_);
    // The viewport paints the surface colour that refreshSurface() gives it, and the form on top
    // stays unfilled so that the colour shows through.
    scroll_->viewport()->setAutoFillBackground(true);
    form_->setAutoFillBackground(false);

    // Has to come after setWidget(): findChildren() searches this view's descendants, and before
    // that the form was not one of them.
    for (auto* pressable : findChildren<QAbstractButton*>()) pressable->setStyle(&settingsButtonStyle());

    // The first fill is made by hand. The bound fields got their text through setText(), which
    // does not emit textEdited, so no connection has brought the notes and buttons up to date yet.
    refreshSaveProblem();
    refreshToken();
    refreshReference();
    refreshRecordingFolder();
    refreshRecordingsNote();
    refreshTshark();
    refreshUpdates();
    refreshSimulatedSession();
    refreshSensor();
    refreshSurface();
    // Installed once the form is complete, so the layout requests of building it do not resize the
    // window one by one; the refit() below sets the first size.
    form_->installEventFilter(this);
    refit();
}

// A check still running ends on the reaper's thread; its result has nowhere to go. A word typed and
// not stored yet is stored now.
SettingsView::~SettingsView() {
    // Must run while the fields and bindings still exist, which is true in the destructor's body
    // but no longer once the members are destroyed.
    storeTyped();
    // The window is hidden after the bindings are gone, and a field's editing ends once more then.
    for (const auto& binding : bindings_) binding.field->disconnect(this);
}

// ---- sections ------------------------------------------------------------------------------------

SettingsSection* SettingsView::section(const char* name, const QString& title, bool first) {
    auto* made = new SettingsSection(title, first);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

QLineEdit* SettingsView::bind(QLineEdit* field, const char* name, QString (AppSettings::*read)() const,
                              void (AppSettings::*write)(const QString&), void (AppSettings::*changed)()) {
    field->setObjectName(QString::fromLatin1(name));
    // A local reference lets the two accessors capture the settings without capturing the view.
    // The settings object must outlive this view.
    AppSettings& settings = settings_;
    // Owned by the field, so the timer goes when the field does.
    auto* pause = new QTimer(field);
    pause->setSingleShot(true);
    pause->setInterval(typingPause);
    bindings_.push_back({field, [&settings, read] { return (settings.*read)(); },
                         [&settings, write](const QString& text) { (settings.*write)(text); }, pause});
    // The slots keep an index and not a reference, because a later bind() appends to bindings_,
    // and growing the vector can move its elements.
    const std::size_t index = bindings_.size() - 1;
    // Done before the connections are made, so that the opening value is not taken for typing.
    field->setText(bindings_.back().value());
    // A key costs nothing but the pause's restart; the word is stored once.
    connect(field, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
    connect(pause, &QTimer::timeout, this, [this, index] { store(bindings_[index]); });
    connect(field, &QLineEdit::editingFinished, this, [this, index] { store(bindings_[index]); });
    connect(&settings_, changed, field, [this, index] {
        const auto& binding = bindings_[index];
        // What is being typed wins over a change made elsewhere meanwhile: it is stored next.
        if (binding.pause->isActive()) return;
        const QString now = binding.value();
        // Writing back the same text would move the cursor to the end. The compare also ends the
        // round trip, as storing a word makes the settings announce it to this very slot.
        if (binding.field->text() != now) binding.field->setText(now);
    });
    return field;
}

void SettingsView::store(const Binding& binding) {
    // Stopped first for two reasons: the word is not stored a second time when the pause would
    // have ended, and the change signal that the store sets off is not ignored as if typing were
    // still going on.
    binding.pause->stop();
    const QString typed = binding.field->text();
    // Leaving a field without a change, or after the pause has already stored it, writes nothing.
    if (binding.value() != typed) binding.store(typed);
}

void SettingsView::storeTyped() {
    // Flushes every field without waiting for the pauses. Methods that go on to read the settings
    // call this first, or they would work with the text from before the last keys.
    for (const auto& binding : bindings_) store(binding);
}

QWidget* SettingsView::mistSection() {
    // Marked as the first section, so it draws no line above itself.
    auto* s = section("mistSection", QStringLiteral("Mist"), true);
    auto* url = new SettingsField(QStringLiteral("API URL"), QString::fromLatin1(apiURLPrompt));
    url->setObjectName(QStringLiteral("mistAPIURLRow"));
    apiURLField_ = bind(url->field(), "mistAPIURL", &AppSettings::mistAPIURL, &AppSettings::setMistAPIURL,
                        &AppSettings::mistAPIURLChanged);
    auto* org = new SettingsField(QStringLiteral("Org ID"), QString::fromLatin1(orgIDPrompt));
    org->setObjectName(QStringLiteral("mistOrgIDRow"));
    orgIDField_ = bind(org->field(), "mistOrgID", &AppSettings::mistOrgID, &AppSettings::setMistOrgID,
                       &AppSettings::mistOrgIDChanged);
    // Check follows what is typed, before it is stored.
    for (QLineEdit* field : {apiURLField_, orgIDField_}) connect(field, &QLineEdit::textEdited, this, &SettingsView::refreshToken);

    auto* row = new SettingsRow(QStringLiteral("Token"));
    row->setObjectName(QStringLiteral("tokenRow"));
    tokenField_ = new QLineEdit;
    tokenField_->setObjectName(QStringLiteral("token"));
    // Shows dots in place of the characters.
    tokenField_->setEchoMode(QLineEdit::Password);
    tokenField_->setAccessibleName(QStringLiteral("Token"));
    tokenField_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->value()->addWidget(textFieldFrame(tokenField_), 1);
    saveButton_ = button("saveToken", QStringLiteral("Save"));
    checkButton_ = button("checkToken", QStringLiteral("Check"));
    row->value()->addWidget(saveButton_);
    row->value()->addWidget(checkButton_);
    // textChanged and not textEdited: the clear() after a successful save is no user edit, yet it
    // has to disable Save as well.
    connect(tokenField_, &QLineEdit::textChanged, this, &SettingsView::refreshToken);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsView::saveToken);
    connect(checkButton_, &QPushButton::clicked, this, &SettingsView::checkToken);
    // bind() connected the field to the same signal earlier, and Qt runs slots in the order of
    // their connection. The field therefore holds the new text by the time refreshToken() reads
    // it.
    connect(&settings_, &AppSettings::mistAPIURLChanged, this, &SettingsView::refreshToken);
    connect(&settings_, &AppSettings::mistOrgIDChanged, this, &SettingsView::refreshToken);

    // Spinner and text share one widget, so that hiding it takes the whole line and its spacing
    // out of the section.
    mistStatus_ = new QWidget;
    mistStatus_->setObjectName(QStringLiteral("mistStatusLine"));
    auto* line = new QHBoxLayout(mistStatus_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    mistSpinner_ = new ActivityIndicator;
    mistSpinner_->setObjectName(QStringLiteral("mistSpinner"));
    mistText_ = new ClampedText(QString(), Ink::secondary(), 2);
    mistText_->setObjectName(QStringLiteral("mistLine"));
    mistText_->setFont(textFont(TextStyle::callout));
    line->addWidget(mistSpinner_, 0, Qt::AlignVCenter);
    line->addWidget(mistText_, 1, Qt::AlignVCenter);

    for (QWidget* part : std::initializer_list<QWidget*>{url, org, row, mistStatus_}) s->content()->addWidget(part);
    return s;
}

// The ssh host; the connection test and the sensor's software come with the rest of the section.
QWidget* SettingsView::sensorSection() {
    auto* s = section("sensorSection", QStringLiteral("Sensor"), false);
    auto* row = new SettingsRow(QStringLiteral("SSH host"));
    row->setObjectName(QStringLiteral("hostRow"));
    hostField_ = new QLineEdit;
    hostField_->setPlaceholderText(QStringLiteral("sensor"));
    hostField_->setAccessibleName(QStringLiteral("SSH host"));
    hostField_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Bound before hostChanged() is connected below, so on a stored change the field is brought up
    // to date first and the old result is cleared after that.
    bind(hostField_, "sensorHost", &AppSettings::sensorHost, &AppSettings::setSensorHost, &AppSettings::sensorHostChanged);
    row->value()->addWidget(textFieldFrame(hostField_), 1);
    testButton_ = button("testSensor", QStringLiteral("Test connection"));
    row->value()->addWidget(testButton_);
    connect(testButton_, &QPushButton::clicked, this, &SettingsView::testSensor);
    // Only a change made once the window exists: the value it opened with is no change. A result
    // for the host goes at the first key, before the new host is stored.
    connect(&settings_, &AppSettings::sensorHostChanged, this, &SettingsView::hostChanged);
    connect(hostField_, &QLineEdit::textEdited, this, &SettingsView::hostChanged);

    // The widget goes into the section, and the layout is only needed here to fill it.
    const auto [testingLine, testing] = lineRow("testingLine", 8);
    testingLine_ = testingLine;
    auto* spinner = new ActivityIndicator;
    spinner->setObjectName(QStringLiteral("testingSpinner"));
    testing->addWidget(spinner, 0, Qt::AlignVCenter);
    testingText_ = note("testingText", Ink::secondary());
    testing->addWidget(testingText_, 1, Qt::AlignVCenter);

    // The block gets its two actions as callbacks and needs to know nothing of the view. They
    // capture `this`, which holds because the block becomes a descendant of the view.
    sensorResult_ = new SensorResultBlock([this] { updateSensor(); }, [this] { restartSensor(); });
    for (QWidget* part : std::initializer_list<QWidget*>{row, testingLine_, sensorResult_}) s->content()->addWidget(part);
    return s;
}

QWidget* SettingsView::referenceSection() {
    auto* s = section("referenceSection", QStringLiteral("Compare with this Mac"), false);
    auto* url = new SettingsField(QStringLiteral("Flow URL"), QStringLiteral("http://server/file"));
    url->setObjectName(QStringLiteral("referenceFlowURLRow"));
    flowURLField_ = bind(url->field(), "referenceFlowURL", &AppSettings::referenceFlowURL,
                         &AppSettings::setReferenceFlowURL, &AppSettings::referenceFlowURLChanged);
    auto* rate = new SettingsField(QStringLiteral("Rate kbit/s"), QStringLiteral("200"));
    rate->setObjectName(QStringLiteral("referenceFlowRateRow"));
    flowRateField_ = bind(rate->field(), "referenceFlowRate", &AppSettings::referenceFlowRate,
                          &AppSettings::setReferenceFlowRate, &AppSettings::referenceFlowRateChanged);
    referenceNote_ = note("referenceNote", Ink::secondary());
    // The note follows the typing.
    for (QLineEdit* field : {flowURLField_, flowRateField_})
        connect(field, &QLineEdit::textEdited, this, &SettingsView::refreshReference);
    // For changes made outside this window. The note reads the fields and not the settings, and
    // bind() has already updated the fields when this runs.
    connect(&settings_, &AppSettings::referenceFlowURLChanged, this, &SettingsView::refreshReference);
    connect(&settings_, &AppSettings::referenceFlowRateChanged, this, &SettingsView::refreshReference);
    for (QWidget* part : std::initializer_list<QWidget*>{url, rate, referenceNote_}) s->content()->addWidget(part);
    return s;
}

QWidget* SettingsView::filesSection() {
    auto* s = section("filesSection", QStringLiteral("Files"), false);
    auto* recordings = new SettingsRow(QStringLiteral("Recordings"));
    recordings->setObjectName(QStringLiteral("recordingFolderRow"));
    recordingFolder_ = new SettingsPath(QString(), QString());
    recordingFolder_->setObjectName(QStringLiteral("recordingFolder"));
    auto* choose = button("chooseRecordingFolder", QStringLiteral("Choose\u2026"));
    recordings->value()->addWidget(recordingFolder_, 1);
    recordings->value()->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, &SettingsView::chooseRecordingFolder);
    connect(&settings_, &AppSettings::recordingFolderChanged, this, &SettingsView::refreshRecordingFolder);
    // A session that records keeps its folder: the window says so while one does.
    recordingsNote_ = note("recordingsNote", Ink::secondary());
    connect(&settings_, &AppSettings::recordingFolderChanged, this, &SettingsView::refreshRecordingsNote);
    // The registry is shared by the whole application, so the note also changes when a session
    // starts or ends while the window is open.
    connect(&RecordingsInUse::shared(), &RecordingsInUse::recordingIntoChanged, this, &SettingsView::refreshRecordingsNote);

    auto* tshark = new SettingsRow(QStringLiteral("tshark"));
    tshark->setObjectName(QStringLiteral("tsharkRow"));
    tsharkPath_ = new SettingsPath(QString(), QString());
    tsharkPath_->setObjectName(QStringLiteral("tsharkLine"));
    tshark->value()->addWidget(tsharkPath_, 1);
    tsharkProblem_ = note("tsharkProblem", Palette::fixedRed);
    tsharkProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QWidget* part : std::initializer_list<QWidget*>{recordings, recordingsNote_, tshark, tsharkProblem_})
        s->content()->addWidget(part);
    return s;
}

QWidget* SettingsView::updatesSection() {
    auto* s = section("updatesSection", QStringLiteral("Updates"), false);
    checkForUpdates_ = new QCheckBox(QStringLiteral("Check for new releases"));
    checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
    // Set before the connections, so that showing the stored value is not taken for a click.
    checkForUpdates_->setChecked(settings_.checkForUpdates());
    // Only the user's own change asks the checker: a change made elsewhere was told by its maker.
    connect(checkForUpdates_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.setCheckForUpdates(on);
        if (updates_) updates_->settingChanged();
    });
    connect(&settings_, &AppSettings::checkForUpdatesChanged, this, [this] {
        // Keeps toggled quiet while the box only follows the setting. setChecked() does not emit
        // clicked, so the handler above is not entered and the checker is not asked again.
        const QSignalBlocker quiet(checkForUpdates_);
        checkForUpdates_->setChecked(settings_.checkForUpdates());
        refreshUpdates();
    });
    // A window may have no checker. The line then rests on the setting alone, and the download
    // link stays hidden.
    if (updates_) connect(updates_, &UpdateChecker::stateChanged, this, &SettingsView::refreshUpdates);

    const auto [row, line] = lineRow("updateStateRow", 12);
    // The link beside this text is shown only while a newer release is known; the text takes the
    // stretch, so the row fills its width either way.
    updateLine_ = note("updateLine", Ink::secondary());
    download_ = new ArrowLink(QStringLiteral("Download"));
    download_->setObjectName(QStringLiteral("download"));
    connect(download_, &ArrowLink::clicked, this, &SettingsView::openDownload);
    line->addWidget(updateLine_, 1, Qt::AlignVCenter);
    line->addWidget(download_, 0, Qt::AlignVCenter);
    for (QWidget* part : std::initializer_list<QWidget*>{checkForUpdates_, row}) s->content()->addWidget(part);
    return s;
}

QWidget* SettingsView::appearanceSection() {
    auto* s = section("appearanceSection", QStringLiteral("Appearance"), false);
    auto* row = new SettingsRow(QStringLiteral("Mode"));
    row->setObjectName(QStringLiteral("appearanceRow"));
    appearance_ = new HousePicker(QStringLiteral("Appearance"), label(settings_.appearance()), std::nullopt, false);
    appearance_->setObjectName(QStringLiteral("appearance"));
    // Chosen before selectionChanged is connected, so opening the window does not write the
    // setting back.
    appearance_->setSelection(rawValue(settings_.appearance()));
    for (const Appearance value : allAppearances) appearance_->addChoice(label(value), rawValue(value));
    connect(appearance_, &HousePicker::selectionChanged, this, [this](const QVariant& value) {
        // A value that names no known appearance is ignored, and the setting stays as it was.
        if (const auto chosen = appearanceFromRaw(value.toString())) settings_.setAppearance(*chosen);
    });
    connect(&settings_, &AppSettings::appearanceChanged, this, [this] {
        // Selection and label are both set from the setting, so they agree no matter who made the
        // change.
        appearance_->setSelection(rawValue(settings_.appearance()));
        appearance_->setLabel(label(settings_.appearance()));
    });
    row->value()->addWidget(appearance_);
    row->value()->addStretch(1);
    s->content()->addWidget(row);
    return s;
}

QWidget* SettingsView::developerSection() {
    auto* s = section("developerSection", QStringLiteral("Developer"), false);
    auto* row = new SettingsRow(QStringLiteral("Simulated session"));
    row->setObjectName(QStringLiteral("simulatedSessionRow"));
    simulatedSession_ = new SettingsPath(QString(), QString());
    simulatedSession_->setObjectName(QStringLiteral("simulatedSession"));
    auto* choose = button("chooseSimulatedSession", QStringLiteral("Choose\u2026"));
    clearSimulatedSession_ = button("clearSimulatedSession", QStringLiteral("Clear"));
    row->value()->addWidget(simulatedSession_, 1);
    row->value()->addWidget(choose);
    row->value()->addWidget(clearSimulatedSession_);
    connect(choose, &QPushButton::clicked, this, &SettingsView::chooseSimulatedSession);
    // An empty path stands for no simulated session. The change signal then runs
    // refreshSimulatedSession(), which shows "none" and hides this button.
    connect(clearSimulatedSession_, &QPushButton::clicked, this, [this] { settings_.setSimulatedSession(QString()); });
    connect(&settings_, &AppSettings::simulatedSessionChanged, this, &SettingsView::refreshSimulatedSession);
    s->content()->addWidget(row);
    return s;
}

// ---- actions -------------------------------------------------------------------------------------

QString SettingsView::token() const { return tokenField_->text(); }

void SettingsView::saveToken() {
    // Kept exactly as typed beside the trimmed copy. The trimmed text is what gets stored, and the
    // raw one is compared with the field later to see whether the user typed on.
    const QString typed = tokenField_->text();
    const std::string trimmed = typed.trimmed().toStdString();
    // A second press while a save is under way does nothing, so two saves of this view cannot
    // overtake each other.
    if (trimmed.empty() || saving_) return;
    setSaving(true);
    // A quit right after the Save waits for the token within its bound, as the user was told it
    // is being saved; the window may have gone by then.
    auto saved = std::make_shared<std::promise<void>>();
    // Registered before the work starts, so there is no moment at which a quit could miss a save
    // that has begun.
    SessionStore::awaitAtQuit(saved->get_future().share());
    // The secret store may ask to be unlocked first and wait for the user: on a thread of its own.
    offMain(
        [this, typed, trimmed, keychain = parts_.keychain, saved](std::stop_token) -> Step {
            // None means success. The text is carried to the step below, because the widgets must
            // not be touched from this thread.
            std::optional<QString> failure;
            try {
                keychain.save(trimmed, MistRole::observer);
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
            // Fulfilled after a stored token and after a caught failure alike, and before the step
            // is returned: a quit waits for the store, not for the window's update, which may
            // never get its turn.
            saved->set_value();
            return [this, typed, failure] {
                setSaving(false);
                if (failure) {
                    // The typed token stays for another try; the store's words are the only report.
                    setMistLine(*failure);
                    return;
                }
                // The settings' Mist clients read the stored token at every use: a client made with
                // the old one is not handed out again.
                ++saves_;
                // A token typed since the Save was pressed is the user's next one: it stays.
                if (tokenField_->text() == typed) tokenField_->clear();
                // Known without asking the store again. It changes the field's placeholder, which
                // is visible now that the field is empty.
                tokenSaved_ = true;
                refreshToken();
                setMistLine(QStringLiteral("Token saved."));
            };
        },
        false);
}

void SettingsView::checkToken() {
    // Must come before the test and the copy of the setup below, as both read the stored settings
    // and not the fields.
    storeTyped();
    if (checking_ || !settings_.mistConfigured()) return;
    setChecking(true);
    // Making the client reads the token, which may wait for the secret store: off the main thread,
    // from the settings as they are now.
    offMain(
        [this, make = parts_.mistClient, setup = settings_.mistSetup()](std::stop_token stop) -> Step {
            // Either the result or the failure fills the line, so one step below can show both.
            std::optional<std::string> line; // none: Mist is not configured after all
            try {
                if (const auto client = make(setup))
                    line = SettingsLines::mistCheckLine(client->selfInfo(stop), client->orgID());
            } catch (const CancellationError&) {
                // Passed on before the general handler can catch it, so a cancelled check is not
                // reported as a failed one.
                throw;
            } catch (...) {
                line = SettingsLines::mistCheckFailure(std::current_exception());
            }
            return [this, line = std::move(line)] {
                // Without a line the previous text stands. The checking state ends in either case,
                // or the spinner would go on and Check would stay disabled.
                if (line) setMistLine(qtText(*line));
                setChecking(false);
            };
        },
        false);
}

// The panel runs a loop of its own, which the view may not outlive: what follows it is held in locals,
// and the choice is kept only while the view still stands.
void SettingsView::chooseSimulatedSession() {
    const QPointer<SettingsView> self(this);
    const auto choose = parts_.chooseFolder;
    // The panel offers no new folders here, since a simulated session has to exist already; the
    // recordings folder below may be created on the spot.
    const auto folder = choose(this, QStringLiteral("Session for the simulated sensor"), false);
    if (folder && self) settings_.setSimulatedSession(*folder);
}

void SettingsView::chooseRecordingFolder() {
    const QPointer<SettingsView> self(this);
    const auto choose = parts_.chooseFolder;
    const auto folder = choose(this, QStringLiteral("Folder for recordings"), true);
    if (folder && self) settings_.setRecordingFolder(*folder);
}

// ---- the sensor ----------------------------------------------------------------------------------

std::shared_ptr<const SensorLink> SettingsView::standardSensorLink(const std::string& destination) {
    // ssh is named by its full path, so the search path of the environment does not decide which
    // program runs.
    return std::make_shared<const SSHSensorLink>(destination, "/usr/bin/ssh", SSHSensorLink::defaultOptions());
}

std::shared_ptr<const SensorLink> SettingsView::sensorLink() const {
    // Uses the stored setting, so callers run storeTyped() first. It throws on a host that is
    // refused: testSensor() shows the refusal as its result, while the update and the restart
    // simply do not start.
    const std::string destination = SettingsSensor::destination(settings_.sensorHost().toStdString());
    // The typed host becomes ssh's destination: one that ssh could read as an option, or that is
    // no name at all, is never handed over.
    if (!AppSettings::isHostName(qtText(destination))) throw SensorHostError(qtText(destination));
    return parts_.sensorLink(destination);
}

void SettingsView::testSensor() {
    storeTyped();
    // Numbers the test. A result is shown only while its number is still the latest, so an older
    // test that ends late cannot replace a newer one.
    const std::uint64_t test = ++sensorTests_;
    // The host as this test saw it, compared again when the answer arrives.
    const QString noted = settings_.sensorHost();
    // Set before the link is made; on a refused host setSensorTest() clears it again, so the
    // window does not stay in its testing state.
    testingSensor_ = true;
    std::shared_ptr<const SensorLink> link;
    try {
        link = sensorLink();
    } catch (...) {
        // No link, no ssh: the refusal is the result.
        setSensorTest(test, SettingsSensor::Outcome(std::current_exception()), std::nullopt);
        return;
    }
    // Shows the trimmed destination that ssh is given, not the raw text of the setting.
    testingText_->setText(QStringLiteral("Testing ") + qtText(SettingsSensor::destination(noted.toStdString())) +
                          QStringLiteral("\u2026"));
    refreshSensor();
    // The task takes copies of everything it needs and uses `this` only in the step it returns, so
    // the worker never reads members that the main thread may be changing.
    tasks_.run([this, test, noted, link = std::move(link), timeout = parts_.probeTimeout, clock = parts_.clock,
                localNetwork = parts_.localNetwork](std::stop_token stop) -> Step {
        auto outcome = SettingsSensor::probe(link, timeout, clock, stop);
        // Stays empty when the check was not needed, which Test::make() treats like an answer that
        // told nothing.
        std::optional<bool> denied;
        // Only after the probe, never beside it: on a system that refuses local traffic the probe
        // fails as a connection would.
        if (SettingsSensor::connectionFailed(outcome)) denied = localNetwork(SettingsSensor::localNetworkTimeout);
        return [this, test, noted, outcome = std::move(outcome), denied] {
            // The host was edited since, stored or still being typed: the result is another
            // host's, and the edit already cleared what was shown.
            if (settings_.sensorHost() != noted || hostField_->text() != noted) {
                // With a newer test under way the flag belongs to that one, and clearing it here
                // would hide its progress line.
                if (test == sensorTests_) {
                    testingSensor_ = false;
                    refreshSensor();
                }
                return;
            }
            setSensorTest(test, outcome, denied);
        };
    });
}

void SettingsView::setSensorTest(std::uint64_t test, const SettingsSensor::Outcome& outcome,
                                 std::optional<bool> localNetworkDenied) {
    // A later test is under way: its result is the one to show.
    if (test != sensorTests_) return;
    // The verdict is made on arrival, against the build that is running and the sensor sources it
    // carries.
    sensorTest_ = SettingsSensor::Test::make(outcome, AppVersion::current(), SensorSources::carried(), localNetworkDenied);
    testingSensor_ = false;
    // Filled before refreshSensor() makes it visible, so the previous result does not appear for a
    // moment. The current updater goes along, as the block's buttons act on the same host.
    sensorResult_->set(*sensorTest_, updater_);
    refreshSensor();
}

void SettingsView::hostChanged() {
    // Result and updater both describe one host, so they go together. Typing calls this at each
    // key, and storing the word calls it once more. A running test is not stopped: its line stays
    // until its step finds that the host has changed.
    sensorTest_.reset();
    replaceUpdater();
    refreshSensor();
}

// Only these two states mean that work is under way; an updater that has finished or failed may be
// dropped or started again.
static bool updaterBusy(const SensorUpdater& updater) {
    return std::holds_alternative<SensorUpdater::Running>(updater.state()) ||
           std::holds_alternative<SensorUpdater::Restarting>(updater.state());
}

void SettingsView::replaceUpdater() {
    // The new updater is in place before the old one is judged. An idle old one is released when
    // this function returns.
    auto old = std::exchange(updater_, parts_.makeUpdater());
    if (!old || !updaterBusy(*old)) return;
    // Its work goes on against the former host, unseen; the update's follow-up test still needs it.
    retiredUpdaters_.push_back(old);
    // The slot captures a plain pointer on purpose: a shared one, stored in the updater's own
    // connection, would keep the updater alive for good. The list of retired updaters is what
    // holds it.
    auto* raw = old.get();
    connect(raw, &SensorUpdater::stateChanged, this, [this, raw] {
        if (updaterBusy(*raw)) return;
        // Not from inside its own signal: it may be the last owner that lets it go.
        QTimer::singleShot(0, this, [this, raw] {
            // Finds the entry by its address. If several signals queued this call, the later ones
            // find nothing and do no harm.
            std::erase_if(retiredUpdaters_, [raw](const auto& updater) { return updater.get() == raw; });
        });
    });
}

void SettingsView::updateSensor() {
    storeTyped();
    // Taken after storeTyped(), which may store a new host and so replace updater_ through
    // hostChanged(). The local copy also keeps this updater alive until the end of the function.
    const auto updater = updater_;
    if (updaterBusy(*updater)) return;
    std::shared_ptr<const SensorLink> link;
    try {
        link = sensorLink();
    } catch (const std::exception&) {
        return;
    }
    // Whatever the update's end, the test runs again then, on the host set at that time, so that
    // the block describes the sensor as the update left it.
    auto follow = std::make_shared<QMetaObject::Connection>();
    *follow = connect(updater.get(), &SensorUpdater::stateChanged, this, [this, follow, raw = updater.get()] {
        const auto& state = raw->state();
        // The steps in between are passed over, and only the two ends of an update go on.
        if (!std::holds_alternative<SensorUpdater::Updated>(state) && !std::holds_alternative<SensorUpdater::Failed>(state))
            return;
        // Cut before the test starts, so one update is followed by exactly one test and a later
        // run on the same updater gets its own connection.
        disconnect(*follow);
        testSensor();
    });
    // Started last, so that even an update that ends at once finds the follow-up connected.
    updater->update(std::move(link), SensorSources::carried());
}

void SettingsView::restartSensor() {
    storeTyped();
    std::shared_ptr<const SensorLink> link;
    try {
        link = sensorLink();
    } catch (const std::exception&) {
        return;
    }
    // Reads updater_ after storeTyped(), so the restart goes to the updater that belongs to the
    // host just stored.
    updater_->restart(std::move(link));
}

void SettingsView::openDownload() {
    // The same conditions under which refreshUpdates() shows the link, asked again because the
    // state can change between showing and clicking.
    if (!updates_ || !settings_.checkForUpdates()) return;
    if (const auto* available = std::get_if<UpdateChecker::Available>(&updates_->state()))
        openReleaseURL(qtText(available->release.download), parts_.openURL);
}

// ---- the two tasks of a showing ------------------------------------------------------------------

void SettingsView::loadTokenSaved() {
    // Remembers how many saves had succeeded when the question was asked. If a save raises the
    // count from 2 to 3 meanwhile, an answer "no token" from before it is dropped.
    const auto saves = saves_;
    offMain(
        [this, saves, keychain = parts_.keychain](std::stop_token) -> Step {
            // Asked on the task, as the secret store may take its time and the window must not
            // stand still.
            const bool stored = keychain.hasToken(MistRole::observer);
            return [this, saves, stored] {
                // A Save since the question was asked knows better.
                if (saves_ != saves) return;
                tokenSaved_ = stored;
                refreshToken();
            };
        },
        true);
}

void SettingsView::loadTshark() {
    offMain(
        [this, check = parts_.tsharkCheck](std::stop_token) -> Step {
            auto result = check();
            return [this, result = std::move(result)] {
                // Kept in a member, so the row can be written again without running tshark again.
                // Until the first result it is none, which reads as "Checking".
                tshark_ = result;
                refreshTshark();
            };
        },
        true);
}

void SettingsView::offMain(std::function<Step(std::stop_token)> work, bool whileShown) {
    // Saving or checking a token goes on when the window is hidden, and its result still counts;
    // the questions asked at each showing do not, and take the path below.
    if (!whileShown) return tasks_.run(std::move(work));
    // Read here on the main thread. The worker only carries the number, and the compare happens in
    // the step, so shown_ needs no lock.
    const std::uint64_t showing = shown_;
    tasks_.run([this, showing, work = std::move(work)](std::stop_token stop) -> Step {
        Step step = work(stop);
        return [this, showing, step = std::move(step)] {
            // The window was hidden since: what that showing asked for is not wanted.
            if (shown_ == showing) step();
        };
    });
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimised window returns. That
    // is no new showing, so nothing is asked again; hideEvent() makes the same distinction for its
    // count.
    if (event->spontaneous()) return;
    loadTokenSaved();
    loadTshark();
    refit();
}

void SettingsView::hideEvent(QHideEvent* event) {
    // A word typed just before the window goes away must not wait for a pause that nobody sees
    // end.
    storeTyped();
    QWidget::hideEvent(event);
    // Ends this showing: with the count gone from 4 to 5, steps that were asked for under 4 are
    // dropped when they arrive.
    if (!event->spontaneous()) ++shown_;
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // Closing cancels the updater's work, and also that of the retired ones, which still run
    // against former hosts. Merely hiding the window does not.
    if (updater_) updater_->cancel();
    for (const auto& retired : retiredUpdaters_) retired->cancel();
    QWidget::closeEvent(event);
}

// ---- what is shown -------------------------------------------------------------------------------

void SettingsView::setMistLine(std::optional<QString> line) {
    // None takes the line away. The text stays in the member, so later refreshes for other reasons
    // show it again unchanged.
    mistLine_ = std::move(line);
    refreshToken();
}

void SettingsView::setChecking(bool checking) {
    checking_ = checking;
    refreshToken();
}

void SettingsView::setSaving(bool saving) {
    saving_ = saving;
    refreshToken();
}

// Derives the whole token row from the flags and the fields and changes none of them, so it may be
// called at any time and as often as needed. The setters above rely on it to make their change
// visible.
void SettingsView::refreshToken() {
    tokenField_->setPlaceholderText(tokenSaved_ ? QStringLiteral("saved in the Keychain") : QStringLiteral("Observer API token"));
    // Blanks alone are no token: saving them would replace the stored one with nothing.
    saveButton_->setEnabled(!saving_ && !tokenField_->text().trimmed().isEmpty());
    // Judges the text in the fields and not the stored settings, so Check becomes available while
    // an address is still being typed; checkToken() stores it before use.
    checkButton_->setEnabled(!checking_ && AppSettings::MistSetup{apiURLField_->text(), orgIDField_->text()}.configured());
    mistSpinner_->setVisible(checking_);
    mistText_->setText(mistLine_.value_or(QString()));
    mistText_->setVisible(mistLine_.has_value());
    // Shown for either reason: the spinner during a check, the text of the last result, or both
    // together when a check is repeated.
    mistStatus_->setVisible(checking_ || mistLine_.has_value());
}

void SettingsView::refreshReference() {
    referenceNote_->setText(qtText(SettingsLines::referenceNote(flowURLField_->text().toStdString(),
                                                                 flowRateField_->text().toStdString())));
}

void SettingsView::refreshSaveProblem() {
    const auto& problem = settings_.saveProblem();
    saveProblem_->setText(problem.value_or(QString()));
    saveProblem_->setVisible(problem.has_value());
}

void SettingsView::refreshRecordingFolder() {
    const QString folder = settings_.recordingFolder();
    // The row shows the short form and the tooltip the full path, so nothing is lost when the home
    // folder is written "~".
    recordingFolder_->set(qtText(SettingsLines::abbreviatedHome(folder.toStdString(), parts_.home.toStdString())), folder);
}

void SettingsView::refreshRecordingsNote() {
    const auto& registry = RecordingsInUse::shared();
    std::vector<std::string> elsewhere;
    for (const auto& folder : registry.recordingsAlso(settings_.recordingFolder().toStdString()))
        elsewhere.push_back(folder.string());
    // The count covers all sessions that record, while `elsewhere` holds just those outside the
    // folder set now. With 2 recording and none elsewhere, the note gives the plain count.
    const auto text = SettingsLines::recordingsNote(registry.recordingInto().size(), elsewhere, parts_.home.toStdString());
    recordingsNote_->setText(text ? qtText(*text) : QString());
    recordingsNote_->setVisible(text.has_value());
}

void SettingsView::refreshTshark() {
    // The tooltip names the program that was found and stays empty while the check runs or when
    // there was none.
    tsharkPath_->set(qtText(SettingsLines::tsharkLine(tshark_)),
                     tshark_ && tshark_->path ? qtText(*tshark_->path) : QString());
    // No result yet means no problem yet, so the red line stays hidden until the check has ended.
    const auto problem = tshark_ ? tshark_->problem() : std::nullopt;
    tsharkProblem_->setText(problem ? qtText(*problem) : QString());
    tsharkProblem_->setVisible(problem.has_value());
}

void SettingsView::refreshUpdates() {
    std::optional<UpdateChecker::State> state;
    if (updates_) state = updates_->state();
    const bool on = settings_.checkForUpdates();
    updateLine_->setText(qtText(SettingsLines::updateLine(on, state, SettingsLines::urlHost(HTTPReleaseFeed::defaultURL()))));
    // All three must hold: the setting is on, there is a checker, and it knows a newer release.
    // Switching the setting off hides the link even if a release had been found.
    download_->setVisible(on && state && std::holds_alternative<UpdateChecker::Available>(*state));
}

void SettingsView::refreshSimulatedSession() {
    const QString folder = settings_.simulatedSession();
    // The row shows the folder's own name, "b" for "/a/b", with the whole path in the tooltip.
    simulatedSession_->set(folder.isEmpty() ? QStringLiteral("none") : qtText(SettingsLines::lastPathComponent(folder.toStdString())),
                           folder);
    clearSimulatedSession_->setVisible(!folder.isEmpty());
}

// Shows one of three states: nothing yet, a test under way, or a result. During a test the old
// result is hidden but kept, so the two are never on screen together.
void SettingsView::refreshSensor() {
    testButton_->setEnabled(!testingSensor_);
    testingLine_->setVisible(testingSensor_);
    sensorResult_->setVisible(!testingSensor_ && sensorTest_.has_value());
}

void SettingsView::refreshSurface() {
    // A changed copy of the viewport's palette, so its other colours stay. It is set on the
    // viewport and not on this view, so the resulting palette change does not lead back into
    // event().
    QPalette surface = scroll_->viewport()->palette();
    surface.setColor(QPalette::Window, resolve(Theme::surface, this));
    scroll_->viewport()->setPalette(surface);
}

// ---- the height rule -----------------------------------------------------------------------------

QSize SettingsView::sizeHint() const {
    // Wrapped text makes the height depend on the width, so the form is asked for its height at
    // the window's own width. A form of 1200 gives a window of 860 that scrolls.
    const int content = form_->hasHeightForWidth() ? form_->heightForWidth(windowWidth) : form_->sizeHint().height();
    return QSize(windowWidth, int(std::ceil(SettingsLines::fittingHeight(content))));
}

// Fixes the minimum and the maximum size alike, so the user cannot resize the window and its
// height follows the form alone.
void SettingsView::refit() { setFixedSize(sizeHint()); }

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The form grew or shrank: the window follows, up to its cap.
    if (watched == form_ && event->type() == QEvent::LayoutRequest) refit();
    // The event is passed on and not swallowed, as the form still has to lay itself out.
    return QWidget::eventFilter(watched, event);
}

bool SettingsView::event(QEvent* event) {
    // The surface colour was resolved once and stored in a palette, so unlike a colour looked up
    // while painting it has to be set again when the appearance changes.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange ||
        event->type() == Environment::changeEvent())
        refreshSurface();
    return QWidget::event(event);
}

} // namespace veltrane
