/*
 * Builds a form whose controls are bound both ways to one AppSettings object. Each control starts
 * from the stored value, passes the user's edit straight to a setter, and reads the getter again
 * when the setting's change signal arrives. The text fields share one helper for this, while the
 * check box and the appearance list are wired in the constructor. A write may come back as a
 * change signal, so a control has to accept a value it already shows without starting another
 * write.
 */
#include "SettingsView.hpp"

#include "UpdateChecker.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace veltrane {

SettingsView::SettingsView(AppSettings& settings, UpdateChecker& updates, QWidget* parent)
    : QWidget(parent), settings_(settings), updates_(updates) {
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(tr("Settings"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("Sensor host"), text("sensorHost", &AppSettings::sensorHost, &AppSettings::setSensorHost,
                                         &AppSettings::sensorHostChanged));
    form->addRow(tr("Recordings folder"), text("recordingFolder", &AppSettings::recordingFolder,
                                               &AppSettings::setRecordingFolder, &AppSettings::recordingFolderChanged));
    form->addRow(tr("Mist API URL"), text("mistAPIURL", &AppSettings::mistAPIURL, &AppSettings::setMistAPIURL,
                                          &AppSettings::mistAPIURLChanged));
    form->addRow(tr("Mist organisation"), text("mistOrgID", &AppSettings::mistOrgID, &AppSettings::setMistOrgID,
                                               &AppSettings::mistOrgIDChanged));
    form->addRow(tr("Mist site"), text("mistSiteID", &AppSettings::mistSiteID, &AppSettings::setMistSiteID,
                                       &AppSettings::mistSiteIDChanged));
    form->addRow(tr("Compare with"), text("referenceClient", &AppSettings::referenceClient,
                                          &AppSettings::setReferenceClient, &AppSettings::referenceClientChanged));
    form->addRow(tr("Reference flow URL"), text("referenceFlowURL", &AppSettings::referenceFlowURL,
                                                &AppSettings::setReferenceFlowURL, &AppSettings::referenceFlowURLChanged));
    form->addRow(tr("Reference flow rate (kbit/s)"),
                 text("referenceFlowRate", &AppSettings::referenceFlowRate, &AppSettings::setReferenceFlowRate,
                      &AppSettings::referenceFlowRateChanged));

    checkForUpdates_ = new QCheckBox(tr("Check for new releases daily"), this);
    checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
    checkForUpdates_->setChecked(settings_.checkForUpdates());
    connect(checkForUpdates_, &QCheckBox::toggled, &settings_, &AppSettings::setCheckForUpdates);
    // No loop with the connection above: setChecked() with the state the box already has emits no
    // toggled().
    connect(&settings_, &AppSettings::checkForUpdatesChanged, checkForUpdates_,
            [this] { checkForUpdates_->setChecked(settings_.checkForUpdates()); });
    form->addRow(QString(), checkForUpdates_);

    appearance_ = new QComboBox(this);
    appearance_->setObjectName(QStringLiteral("appearance"));
    for (const Appearance value : allAppearances) appearance_->addItem(label(value), rawValue(value));
    const auto show = [this] { appearance_->setCurrentIndex(appearance_->findData(rawValue(settings_.appearance()))); };
    show();
    // Connected only after the list is filled and show() has run. The first item added to an empty
    // combo box moves its index from -1 to 0, which would otherwise write the first appearance
    // over the stored one.
    connect(appearance_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto value = appearanceFromRaw(appearance_->itemData(index).toString())) settings_.setAppearance(*value);
    });
    connect(&settings_, &AppSettings::appearanceChanged, appearance_, show);
    form->addRow(tr("Appearance"), appearance_);
}

// `read`, `write` and `changed` must belong to the same setting: their types are alike for all the
// text settings, so the compiler accepts a mix-up.
QLineEdit* SettingsView::text(const char* name, QString (AppSettings::*read)() const,
                              void (AppSettings::*write)(const QString&), void (AppSettings::*changed)()) {
    auto* field = new QLineEdit((settings_.*read)(), this);
    field->setObjectName(QString::fromLatin1(name));
    // textEdited comes from the user's typing only, not from setText(), so a value shown by the
    // handler below is not written back.
    connect(field, &QLineEdit::textEdited, &settings_, [this, write](const QString& value) { (settings_.*write)(value); });
    connect(&settings_, changed, field, [this, field, read] {
        const QString value = (settings_.*read)();
        // setText() moves the cursor to the end, so an unchanged text is left alone: the echo of
        // the user's own typing would otherwise make the cursor jump in mid-word.
        if (field->text() != value) field->setText(value);
    });
    return field;
}

} // namespace veltrane
