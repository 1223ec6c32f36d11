#pragma once

// The application's one settings window: a scrolling form, exactly 600 wide and as tall as the
// form up to 860, of the sections "Mist", "Sensor", "Compare with this Mac", "Files", "Updates",
// "Appearance" and "Developer". Every field writes its setting when its editing ends (Return, a
// focus change, a short pause in the typing, an action of the window, the window hidden), so that
// a word typed is one write and not one a key; what follows the typing (Check, the flow's note, a
// sensor result that goes at the first key) reads the fields meanwhile. Only the Mist token is
// saved by a button, into the secret store, and it is never shown, logged or put into a text.
// When the settings cannot be saved, a sentence above the sections says why.
//
// Each time the window is shown it asks the secret store whether it holds a token and checks
// tshark, both on threads of their own: a Secret Service call and tshark's runs may block. A
// result that arrives after the window was hidden or destroyed is dropped. The Mist check also
// runs on a thread of its own, the making of its client included, and so does a Save of the token
// (the secret store may first ask the user to unlock it); their results are kept while the window
// lives, shown or not.
//
// "Test connection" runs the sensor's status command over ssh on a thread of its own, within a
// time-out; its result belongs to the host it was started for, so a host edited meanwhile drops
// it. The window keeps its own sensor updater, fresh and idle again for every new host.
//
// Threads: the main thread only; the workers touch no widget and post their results back.

#include "AppSettings.hpp"
#include "OffMainTasks.hpp"
#include "ReleaseURL.hpp"
#include "SettingsSensor.hpp"

#include "decode/check/TsharkCheck.hpp"
#include "mist/KeychainMistTokenStore.hpp"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace veltrane {

class ActivityIndicator;
class ArrowLink;
class ClampedText;
class HousePicker;
class InkLabel;
class MistClient;
class SettingsPath;
class SensorLink;
class SensorResultBlock;
class SensorUpdater;
class SettingsSection;
class UpdateChecker;

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 600;
    // The Europe region's API address: the form the Mist client's own error texts name.
    static constexpr const char* apiURLPrompt = "https://api.eu.mist.com";
    static constexpr const char* orgIDPrompt = "00000000-0000-0000-0000-000000000000";
    // How long the typing rests before a text field stores what it holds, ms.
    static constexpr int typingPause = 700;

    // What the window reaches outside itself. Parts::application() gives the program's own; a
    // function left empty takes the program's own too.
    struct Parts {
        // The token's store: the standard one over the Secret Service.
        KeychainMistTokenStore keychain = KeychainMistTokenStore::standard();
        // The client of a check: the settings' own over the environment and the secret store. Called
        // off the main thread with the settings' Mist setup as it was when the check began.
        std::function<std::shared_ptr<const MistClient>(const AppSettings::MistSetup&)> mistClient;
        // The tshark the application would use, against its own reference capture.
        std::function<TsharkCheck()> tsharkCheck;
        // A modal folder panel with that title; none when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& title, bool createFolders)> chooseFolder;
        // The desktop's.
        URLOpener openURL;
        // The user's home folder, written "~" in the recordings row.
        QString home;
        // The sensor link to an ssh destination: standardSensorLink.
        std::function<std::shared_ptr<const SensorLink>(const std::string& destination)> sensorLink;
        // The clock and time-out of the status command, and the Local Network check given its time-out.
        std::shared_ptr<const MacClock> clock;
        double probeTimeout = SettingsSensor::probeTimeout;
        std::function<std::optional<bool>(double timeout)> localNetwork;
        // A fresh, idle updater.
        std::function<std::shared_ptr<SensorUpdater>()> makeUpdater;

        static Parts application();
    };

    // `updates` may be null: the Updates section then knows nothing and offers no download.
    SettingsView(AppSettings& settings, UpdateChecker* updates, Parts parts = Parts::application(),
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // 600 by the form's height, at most 860.
    QSize sizeHint() const override;

    // The view's state.
    QString token() const;
    bool tokenSaved() const { return tokenSaved_; }
    const std::optional<QString>& mistLine() const { return mistLine_; }
    bool checking() const { return checking_; }
    // A Save is under way: the secret store has not answered yet.
    bool saving() const { return saving_; }
    const std::optional<TsharkCheck>& tshark() const { return tshark_; }
    bool testingSensor() const { return testingSensor_; }
    const std::optional<SettingsSensor::Test>& sensorTest() const { return sensorTest_; }
    const std::shared_ptr<SensorUpdater>& updater() const { return updater_; }
    // Tasks whose result has not come back yet.
    std::size_t runningTasks() const { return tasks_.running(); }

    // Stores what every text field holds and has not stored yet.
    void storeTyped();

    // The actions of the buttons.
    void saveToken();
    void checkToken();
    void chooseSimulatedSession();
    void chooseRecordingFolder();
    void openDownload();
    void testSensor();
    void updateSensor();
    void restartSensor();

    // The ssh link to `destination` with the link's standard options and no session.
    static std::shared_ptr<const SensorLink> standardSensorLink(const std::string& destination);
    // The link for the host setting, through the seam; throws SensorHostError for a host ssh must
    // not be handed. Always ssh, whatever the Developer section names.
    std::shared_ptr<const SensorLink> sensorLink() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Closing the window cancels its updates: none goes on holding the sensor unseen.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Step = std::function<void()>;
    struct Binding {
        QLineEdit* field;
        std::function<QString()> value;
        std::function<void(const QString&)> store;
        QTimer* pause;
    };

    QWidget* mistSection();
    QWidget* sensorSection();
    QWidget* referenceSection();
    QWidget* filesSection();
    QWidget* updatesSection();
    QWidget* appearanceSection();
    QWidget* developerSection();
    SettingsSection* section(const char* name, const QString& title, bool first);
    // A framed field that shows and writes one text setting.
    QLineEdit* bind(QLineEdit* field, const char* name, QString (AppSettings::*read)() const,
                    void (AppSettings::*write)(const QString&), void (AppSettings::*changed)());

    void store(const Binding& binding);
    void refreshSaveProblem();
    void loadTokenSaved();
    void loadTshark();
    void setMistLine(std::optional<QString> line);
    void setChecking(bool checking);
    void setSaving(bool saving);
    void refreshToken();
    void refreshReference();
    void refreshRecordingFolder();
    void refreshRecordingsNote();
    void refreshTshark();
    void refreshUpdates();
    void refreshSimulatedSession();
    void refreshSensor();
    void hostChanged();
    void setSensorTest(std::uint64_t test, const SettingsSensor::Outcome& outcome, std::optional<bool> localNetworkDenied);
    void replaceUpdater();
    void refreshSurface();
    void refit();

    // Runs `work` on a thread of its own; the step it gives back runs on the main thread while the
    // window exists and, when `whileShown`, only if the window was not hidden since.
    void offMain(std::function<Step(std::stop_token)> work, bool whileShown);

    // The state, in the order the window's description lists it; the sensor's own comes with its
    // section.
    AppSettings& settings_;
    bool tokenSaved_ = false;
    std::optional<QString> mistLine_;
    bool checking_ = false;
    bool saving_ = false;
    std::optional<TsharkCheck> tshark_;
    QPointer<UpdateChecker> updates_;
    bool testingSensor_ = false;
    std::optional<SettingsSensor::Test> sensorTest_;
    std::shared_ptr<SensorUpdater> updater_;

    Parts parts_;
    std::uint64_t shown_ = 0; // one more at every hide: what a showing started is dropped after it
    std::uint64_t saves_ = 0; // successful Saves, so that an older question of the store is dropped
    std::uint64_t sensorTests_ = 0; // tests started: only the latest one's result is shown
    // Updaters replaced while an update ran on them: kept until it ends, for the test that follows.
    std::vector<std::shared_ptr<SensorUpdater>> retiredUpdaters_;

    std::vector<Binding> bindings_;
    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    InkLabel* saveProblem_ = nullptr;
    QLineEdit* apiURLField_ = nullptr;
    QLineEdit* orgIDField_ = nullptr;
    QLineEdit* flowURLField_ = nullptr;
    QLineEdit* flowRateField_ = nullptr;
    QLineEdit* tokenField_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QWidget* mistStatus_ = nullptr;
    ActivityIndicator* mistSpinner_ = nullptr;
    ClampedText* mistText_ = nullptr;
    InkLabel* referenceNote_ = nullptr;
    SettingsPath* recordingFolder_ = nullptr;
    InkLabel* recordingsNote_ = nullptr;
    SettingsPath* tsharkPath_ = nullptr;
    InkLabel* tsharkProblem_ = nullptr;
    QLineEdit* hostField_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QWidget* testingLine_ = nullptr;
    InkLabel* testingText_ = nullptr;
    SensorResultBlock* sensorResult_ = nullptr;
    QCheckBox* checkForUpdates_ = nullptr;
    InkLabel* updateLine_ = nullptr;
    ArrowLink* download_ = nullptr;
    HousePicker* appearance_ = nullptr;
    SettingsPath* simulatedSession_ = nullptr;
    QPushButton* clearSimulatedSession_ = nullptr;
    // Last, so that its threads are let go first.
    OffMainTasks tasks_{*this};
};

} // namespace veltrane
