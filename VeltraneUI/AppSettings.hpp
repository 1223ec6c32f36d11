#pragma once

// The user's settings for the whole process: the sensor's ssh host, the Mist connection, the
// recordings folder, the compare-with device and this computer's reference flow, the release check
// and the appearance; and what several windows build from them (the sensor link, the Mist client,
// the reference flow, the name and folder of a new recording).
//
// Every assignment writes the value through to the backend at once, so nothing needs saving;
// observers are told only of a real change. `simulatedSession` is never stored: it comes from the
// launch argument "-simulatedSession <folder>" and lasts one run. The backend's word on its start
// and on its last save is kept here as a sentence for the windows: a value that could not be saved
// still holds for the run, and the windows say that it will not be there at the next start.
//
// Threads: the main thread only. recordingStem, the static makeSensorLink and the Mist client of a
// MistSetup may run anywhere: they read no setting, and the Mist client cache has a lock of its own,
// so that a client whose token sits behind a locked secret store is made off the main thread.

#include "Appearance.hpp"
#include "SettingsBackend.hpp"
#include "host/Error.hpp"
#include "host/ReferenceFlow.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

namespace veltrane {

class HTTPMistClient;
class MistTokenStore;
class SensorLink;

// A sensor host that ssh could take for an option or that is no name at all.
class SensorHostError : public Error {
public:
    explicit SensorHostError(const QString& host);
    const QString& host() const noexcept { return host_; }

private:
    QString host_;
};

class AppSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sensorHost READ sensorHost WRITE setSensorHost NOTIFY sensorHostChanged)
    Q_PROPERTY(QString simulatedSession READ simulatedSession WRITE setSimulatedSession NOTIFY simulatedSessionChanged)
    Q_PROPERTY(QString mistAPIURL READ mistAPIURL WRITE setMistAPIURL NOTIFY mistAPIURLChanged)
    Q_PROPERTY(QString mistOrgID READ mistOrgID WRITE setMistOrgID NOTIFY mistOrgIDChanged)
    Q_PROPERTY(QString mistSiteID READ mistSiteID WRITE setMistSiteID NOTIFY mistSiteIDChanged)
    Q_PROPERTY(QString recordingFolder READ recordingFolder WRITE setRecordingFolder NOTIFY recordingFolderChanged)
    Q_PROPERTY(QString referenceClient READ referenceClient WRITE setReferenceClient NOTIFY referenceClientChanged)
    Q_PROPERTY(bool findInMist READ findInMist WRITE setFindInMist NOTIFY findInMistChanged)
    Q_PROPERTY(QString referenceFlowURL READ referenceFlowURL WRITE setReferenceFlowURL NOTIFY referenceFlowURLChanged)
    Q_PROPERTY(QString referenceFlowRate READ referenceFlowRate WRITE setReferenceFlowRate NOTIFY referenceFlowRateChanged)
    Q_PROPERTY(bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY checkForUpdatesChanged)
    Q_PROPERTY(QString notifiedRelease READ notifiedRelease WRITE setNotifiedRelease NOTIFY notifiedReleaseChanged)
    Q_PROPERTY(veltrane::Appearance appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)

public:
    // Reads every setting. Writes only to remove a stored "simulatedSession" and to carry the
    // legacy "mistPort" over to "mistAPIURL" and "mistOrgID".
    explicit AppSettings(std::shared_ptr<SettingsBackend> backend, ArgumentDomain arguments = ArgumentDomain::launch(),
                         QObject* parent = nullptr);
    ~AppSettings() override;

    QString sensorHost() const { return sensorHost_; }
    QString simulatedSession() const { return simulatedSession_; }
    QString mistAPIURL() const { return mistAPIURL_; }
    QString mistOrgID() const { return mistOrgID_; }
    QString mistSiteID() const { return mistSiteID_; }
    QString recordingFolder() const { return recordingFolder_; }
    QString referenceClient() const { return referenceClient_; }
    bool findInMist() const { return findInMist_; }
    QString referenceFlowURL() const { return referenceFlowURL_; }
    QString referenceFlowRate() const { return referenceFlowRate_; }
    bool checkForUpdates() const { return checkForUpdates_; }
    QString notifiedRelease() const { return notifiedRelease_; }
    Appearance appearance() const { return appearance_; }

    void setSensorHost(const QString& value);
    // In memory only.
    void setSimulatedSession(const QString& value);
    void setMistAPIURL(const QString& value);
    void setMistOrgID(const QString& value);
    void setMistSiteID(const QString& value);
    void setRecordingFolder(const QString& value);
    void setReferenceClient(const QString& value);
    void setFindInMist(bool value);
    void setReferenceFlowURL(const QString& value);
    void setReferenceFlowRate(const QString& value);
    void setCheckForUpdates(bool value);
    void setNotifiedRelease(const QString& value);
    void setAppearance(Appearance value);

    // Why the stored settings were not read whole at start; none when they were.
    const std::optional<QString>& readProblem() const { return readProblem_; }
    // Why the last change was not saved ("Settings cannot be saved: <file> is not writable."); none
    // once a save has kept everything.
    const std::optional<QString>& saveProblem() const { return saveProblem_; }

    // The API URL or else the organisation is set (trimmed); mistClient then says what is missing.
    bool mistConfigured() const;

    // The Mist client of the API URL and organisation with the store's observer token; null when
    // Mist is not configured. Every caller asking for the same URL, organisation and token gets the
    // same client, so that they share its call budget; another token gets a client of its own.
    // Throws MistError: notAnAPIURL, missingOrgID, the configuration's own and the store's
    // failures, noToken when the store has no observer token.
    std::shared_ptr<const HTTPMistClient> mistClient(const MistTokenStore& tokens) const;
    // What the Mist client is made of, as the settings hold it now.
    struct MistSetup {
        QString apiURL;
        QString orgID;
        bool configured() const;
    };
    MistSetup mistSetup() const;
    // mistClient of that setup; any thread (the store's calls block while the secret store asks).
    static std::shared_ptr<const HTTPMistClient> mistClient(const MistSetup& setup, const MistTokenStore& tokens);

    struct MadeSensorLink {
        std::shared_ptr<const SensorLink> link;
        QString name;           // the host as set (trimmed), or "simulated: <folder name, isolated>"
        bool simulated = false;
    };
    // The sensor host as every link to it takes it: without Unicode white space at its ends (a
    // pasted no-break space, a newline, a line separator, a tab), "sensor" when nothing is left.
    static QString sensorDestination(const QString& host);

    // The ssh link to the sensor host (sensorDestination), or with a simulated session the
    // simulated sensor over that folder. Throws SensorHostError for a host ssh must not be handed,
    // and the simulated link's own error for a folder it cannot play.
    MadeSensorLink makeSensorLink() const;
    // The same for these values of the two settings; any thread (a simulated link reads and sorts
    // its captures, which takes long for a long recording).
    static MadeSensorLink makeSensorLink(const QString& sensorHost, const QString& simulatedSession);
    // Whether ssh may be handed `host` (trimmed) as its destination: no leading "-", which ssh
    // would take for an option, and no white space or control character.
    static bool isHostName(const QString& host);

    // referenceFlowURL and referenceFlowRate (kbit/s) parsed; none when either is unusable.
    std::optional<ReferenceFlow> referenceFlow() const;

    // The folder name of a new recording: the date ("yyyy-MM-dd-HHmm" in this computer's time
    // zone), "-", then the label with every character that is not a letter or a number (after NFC)
    // as "-", cut at a character so that the name fits in a file name's 255 bytes.
    static QString recordingStem(const QString& label, double date);
    // recordingFolder with recordingStem appended.
    std::filesystem::path recordingURL(const QString& label, double date) const;

    // The Mist settings a legacy "mistPort" text stands for.
    struct MistPort {
        QString apiURL;
        QString orgID;
        friend bool operator==(const MistPort&, const MistPort&) = default;
    };
    static MistPort migratedMistPort(const QString& text);

    // The settings a launch argument "-key value" gives: the keys whose value is read as a text.
    static const QStringList& argumentKeys();

Q_SIGNALS:
    void sensorHostChanged();
    void simulatedSessionChanged();
    void mistAPIURLChanged();
    void mistOrgIDChanged();
    void mistSiteIDChanged();
    void recordingFolderChanged();
    void referenceClientChanged();
    void findInMistChanged();
    void referenceFlowURLChanged();
    void referenceFlowRateChanged();
    void checkForUpdatesChanged();
    void notifiedReleaseChanged();
    void appearanceChanged();
    void saveProblemChanged();

private:
    std::optional<QString> text(const QString& key) const;
    bool boolean(const QString& key) const;
    template <class T>
    void assign(T& field, const T& value, const QString& key, const QVariant& stored, void (AppSettings::*changed)());

    std::shared_ptr<SettingsBackend> backend_;
    ArgumentDomain arguments_;
    QString sensorHost_;
    QString simulatedSession_;
    QString mistAPIURL_;
    QString mistOrgID_;
    QString mistSiteID_;
    QString recordingFolder_;
    QString referenceClient_;
    bool findInMist_ = true;
    QString referenceFlowURL_;
    QString referenceFlowRate_;
    bool checkForUpdates_ = true;
    QString notifiedRelease_;
    Appearance appearance_ = Appearance::system;
    std::optional<QString> readProblem_;
    std::optional<QString> saveProblem_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace veltrane
