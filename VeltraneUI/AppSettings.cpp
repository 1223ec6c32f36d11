#include "AppSettings.hpp"

#include "capturefiles/report/ReportDates.hpp"
#include "host/Clock.hpp"
#include "host/IsolatedText.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistConfiguration.hpp"
#include "mist/MistError.hpp"
#include "mist/URLText.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "sensor/SimulatedSensorLink.hpp"

#include <QStandardPaths>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>
#include <string>

namespace veltrane {

static const QString keySensorHost = QStringLiteral("sensorHost");
static const QString keySimulatedSession = QStringLiteral("simulatedSession");
static const QString keyMistPort = QStringLiteral("mistPort");
static const QString keyMistAPIURL = QStringLiteral("mistAPIURL");
static const QString keyMistOrgID = QStringLiteral("mistOrgID");
static const QString keyMistSiteID = QStringLiteral("mistSiteID");
static const QString keyRecordingFolder = QStringLiteral("recordingFolder");
static const QString keyReferenceClient = QStringLiteral("referenceClient");
static const QString keyFindInMist = QStringLiteral("findInMist");
static const QString keyReferenceFlowURL = QStringLiteral("referenceFlowURL");
static const QString keyReferenceFlowRate = QStringLiteral("referenceFlowRate");
static const QString keyCheckForUpdates = QStringLiteral("checkForUpdates");
static const QString keyNotifiedRelease = QStringLiteral("notifiedRelease");
static const QString keyAppearance = QStringLiteral("appearance");

static QString sentenceHost(const QString& host) {
    return QStringLiteral("The sensor host \u201C%1\u201D is not a host name.").arg(QString::fromStdString(isolated(host.toStdString())));
}

SensorHostError::SensorHostError(const QString& host) : Error(sentenceHost(host).toStdString()), host_(host) {}

// ---- start ---------------------------------------------------------------------------------------

static QString defaultRecordingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Veltrane");
}

AppSettings::AppSettings(std::shared_ptr<SettingsBackend> backend, ArgumentDomain arguments, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), arguments_(std::move(arguments)) {
    sensorHost_ = text(keySensorHost).value_or(QStringLiteral("sensor"));

    // A simulated session lasts one run: only the launch argument counts.
    if (backend_->value(keySimulatedSession).isValid()) backend_->remove(keySimulatedSession);
    simulatedSession_ = text(keySimulatedSession).value_or(QString());

    if (const auto port = text(keyMistPort)) {
        const auto migrated = migratedMistPort(*port);
        if (!text(keyMistAPIURL)) backend_->setValue(keyMistAPIURL, migrated.apiURL);
        if (!text(keyMistOrgID)) backend_->setValue(keyMistOrgID, migrated.orgID);
        backend_->remove(keyMistPort);
    }

    mistAPIURL_ = text(keyMistAPIURL).value_or(QString());
    mistOrgID_ = text(keyMistOrgID).value_or(QString());
    mistSiteID_ = text(keyMistSiteID).value_or(QString());
    recordingFolder_ = text(keyRecordingFolder).value_or(defaultRecordingFolder());
    referenceClient_ = text(keyReferenceClient).value_or(QString());
    findInMist_ = boolean(keyFindInMist);
    referenceFlowURL_ = text(keyReferenceFlowURL).value_or(QString());
    referenceFlowRate_ = text(keyReferenceFlowRate).value_or(QStringLiteral("200"));
    checkForUpdates_ = boolean(keyCheckForUpdates);
    notifiedRelease_ = text(keyNotifiedRelease).value_or(QString());
    appearance_ = storedAppearance(*backend_, arguments_);

    readProblem_ = backend_->readProblem();
    saveProblem_ = backend_->saveProblem();
    // The backend may outlive these settings, and other settings may listen after them.
    backend_->setSaveListener([this, alive = std::weak_ptr<int>(alive_)](const std::optional<QString>& problem) {
        if (alive.expired() || saveProblem_ == problem) return;
        saveProblem_ = problem;
        Q_EMIT saveProblemChanged();
    });
}

AppSettings::~AppSettings() = default;

const QStringList& AppSettings::argumentKeys() {
    static const QStringList keys{keySensorHost,       keySimulatedSession, keyMistPort,          keyMistAPIURL,
                                  keyMistOrgID,        keyMistSiteID,       keyRecordingFolder,   keyReferenceClient,
                                  keyReferenceFlowURL, keyReferenceFlowRate, keyNotifiedRelease, keyAppearance};
    return keys;
}

std::optional<QString> AppSettings::text(const QString& key) const { return settingsText(*backend_, arguments_, key); }

// A stored Boolean, or its text: QSettings' file hands a stored false back as "false" after a
// restart, and a hand-edited file says "0" or "no" as well. Anything else, or nothing, is true.
bool AppSettings::boolean(const QString& key) const {
    const QVariant stored = backend_->value(key);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed().toLower();
        return text != QLatin1String("false") && text != QLatin1String("no") && text != QLatin1String("0");
    }
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return stored.toDouble() != 0;
    default: return true;
    }
}

AppSettings::MistPort AppSettings::migratedMistPort(const QString& text) {
    const QString trimmed = text.trimmed();
    const std::string portal = trimmed.toStdString();
    try {
        const auto configuration = MistConfiguration::fromPortalURL(portal);
        return {QString::fromStdString(configuration.apiURL), QString::fromStdString(configuration.orgID)};
    } catch (const MistError&) {
    }

    // Not a portal address as the browser shows it: take what it holds of one.
    QString apiURL;
    QString orgID;
    if (const auto parts = splitURL(portal)) {
        for (const auto& item : queryItems(parts->query.value_or("")))
            if (item.name == "org_id") {
                orgID = QString::fromStdString(item.value.value_or(""));
                break;
            }
        const QString host = QString::fromStdString(parts->host.value_or(""));
        constexpr qsizetype portalPrefix = 7; // "manage."
        if (host.toLower().startsWith(QStringLiteral("manage.")) && host.size() > portalPrefix)
            apiURL = QStringLiteral("https://api.") + host.mid(portalPrefix);
    }
    if (!apiURL.isEmpty() || !orgID.isEmpty()) return {apiURL, orgID};
    return {trimmed, QString()};
}

// ---- assignment ----------------------------------------------------------------------------------

template <class T>
void AppSettings::assign(T& field, const T& value, const QString& key, const QVariant& stored,
                         void (AppSettings::*changed)()) {
    backend_->setValue(key, stored);
    if (field == value) return;
    field = value;
    emit(this->*changed)();
}

void AppSettings::setSensorHost(const QString& value) {
    assign(sensorHost_, value, keySensorHost, value, &AppSettings::sensorHostChanged);
}
void AppSettings::setSimulatedSession(const QString& value) {
    if (simulatedSession_ == value) return;
    simulatedSession_ = value;
    emit simulatedSessionChanged();
}
void AppSettings::setMistAPIURL(const QString& value) {
    assign(mistAPIURL_, value, keyMistAPIURL, value, &AppSettings::mistAPIURLChanged);
}
void AppSettings::setMistOrgID(const QString& value) {
    assign(mistOrgID_, value, keyMistOrgID, value, &AppSettings::mistOrgIDChanged);
}
void AppSettings::setMistSiteID(const QString& value) {
    assign(mistSiteID_, value, keyMistSiteID, value, &AppSettings::mistSiteIDChanged);
}
void AppSettings::setRecordingFolder(const QString& value) {
    assign(recordingFolder_, value, keyRecordingFolder, value, &AppSettings::recordingFolderChanged);
}
void AppSettings::setReferenceClient(const QString& value) {
    assign(referenceClient_, value, keyReferenceClient, value, &AppSettings::referenceClientChanged);
}
void AppSettings::setFindInMist(bool value) {
    assign(findInMist_, value, keyFindInMist, value, &AppSettings::findInMistChanged);
}
void AppSettings::setReferenceFlowURL(const QString& value) {
    assign(referenceFlowURL_, value, keyReferenceFlowURL, value, &AppSettings::referenceFlowURLChanged);
}
void AppSettings::setReferenceFlowRate(const QString& value) {
    assign(referenceFlowRate_, value, keyReferenceFlowRate, value, &AppSettings::referenceFlowRateChanged);
}
void AppSettings::setCheckForUpdates(bool value) {
    assign(checkForUpdates_, value, keyCheckForUpdates, value, &AppSettings::checkForUpdatesChanged);
}
void AppSettings::setNotifiedRelease(const QString& value) {
    assign(notifiedRelease_, value, keyNotifiedRelease, value, &AppSettings::notifiedReleaseChanged);
}
void AppSettings::setAppearance(Appearance value) {
    assign(appearance_, value, keyAppearance, rawValue(value), &AppSettings::appearanceChanged);
}

// ---- what the settings build ---------------------------------------------------------------------

bool AppSettings::mistConfigured() const { return mistSetup().configured(); }

bool AppSettings::MistSetup::configured() const { return !apiURL.trimmed().isEmpty() || !orgID.trimmed().isEmpty(); }

AppSettings::MistSetup AppSettings::mistSetup() const { return {mistAPIURL_, mistOrgID_}; }

namespace {
struct CachedMistClient {
    MistToken token;
    std::shared_ptr<const HTTPMistClient> client;
};
} // namespace

std::shared_ptr<const HTTPMistClient> AppSettings::mistClient(const MistTokenStore& tokens) const {
    return mistClient(mistSetup(), tokens);
}

std::shared_ptr<const HTTPMistClient> AppSettings::mistClient(const MistSetup& setup, const MistTokenStore& tokens) {
    if (!setup.configured()) return nullptr;
    const std::string apiURL = setup.apiURL.trimmed().toStdString();
    const std::string orgID = setup.orgID.trimmed().toStdString();
    const std::string key = apiURL + " " + orgID;
    // One process-wide cache, keyed by the trimmed URL and organisation: every window asking for the
    // same gets the same client and its budget. Its lock is never held while the token is read.
    // Never destroyed: a client may still be made off the main thread while the program exits.
    static auto* const mutex = new std::mutex;
    static auto* const cache = new std::map<std::string, CachedMistClient>;
    bool known = false;
    {
        std::lock_guard lock(*mutex);
        known = cache->contains(key);
    }

    const MistConfiguration configuration{apiURL, orgID};
    if (!known) {
        if (apiURL.empty() || !splitURL(apiURL)) throw MistError::notAnAPIURL(apiURL);
        if (orgID.empty()) throw MistError::missingOrgID();
        configuration.validate();
    }
    // The token is read on every call: a client must not outlive the token it was made with.
    auto token = tokens.read(MistRole::observer);
    if (!token) throw MistError::noToken(MistRole::observer);
    std::lock_guard lock(*mutex);
    if (const auto found = cache->find(key); found != cache->end() && found->second.token == *token)
        return found->second.client;
    auto client = std::make_shared<const HTTPMistClient>(configuration, *token);
    cache->insert_or_assign(key, CachedMistClient{std::move(*token), client});
    return client;
}

QString AppSettings::sensorDestination(const QString& host) {
    // QString's white space is Unicode's: the separators (no-break space, U+2028 and the others),
    // tab, newline and the other controls that space text.
    const QString trimmed = host.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("sensor") : trimmed;
}

// A host ssh would take for an option ("-oProxyCommand=…" runs a program), or that holds white
// space or a control character, is no host name.
bool AppSettings::isHostName(const QString& host) {
    if (host.startsWith('-')) return false;
    // A pasted zero-width space, byte order mark or soft hyphen is invisible in the field and in the
    // sheet, yet makes another name for ssh: format characters are refused with the controls.
    for (const char32_t c : host.toUcs4()) {
        const auto category = QChar::category(c);
        if (QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format) return false;
    }
    return true;
}

AppSettings::MadeSensorLink AppSettings::makeSensorLink() const { return makeSensorLink(sensorHost_, simulatedSession_); }

AppSettings::MadeSensorLink AppSettings::makeSensorLink(const QString& sensorHost, const QString& simulatedSession) {
    const QString simulated = simulatedSession.trimmed();
    if (simulated.isEmpty()) {
        const QString host = sensorHost.trimmed();
        const QString destination = sensorDestination(sensorHost);
        if (!isHostName(destination)) throw SensorHostError(host);
        return {std::make_shared<const SSHSensorLink>(destination.toStdString(), "/usr/bin/ssh",
                                                      SSHSensorLink::defaultOptions()),
                host, false};
    }
    std::error_code error;
    auto folder = std::filesystem::absolute(simulated.toStdString(), error);
    if (error) folder = simulated.toStdString();
    auto link = std::make_shared<const SimulatedSensorLink>(folder, true, std::make_shared<SystemClock>(), 1.0);
    const QString name = QStringLiteral("simulated: ") + QString::fromStdString(isolated(link->name));
    return {std::move(link), name, true};
}

std::optional<ReferenceFlow> AppSettings::referenceFlow() const {
    return ReferenceFlow::parse(referenceFlowURL_.toStdString(), referenceFlowRate_.toStdString());
}

// ---- a new recording's name ----------------------------------------------------------------------

// The zone ICU finds for this computer (TZ, else the system's setting).
static std::string currentTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

// The date part of a recording's name, in the fixed "en_US_POSIX" locale.
static QString stemDate(double date) {
    return QString::fromStdString(SessionReport::formatter("yyyy-MM-dd-HHmm", currentTimeZone()).text(date));
}

static qsizetype utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// A file name holds 255 bytes; the recording store may add "-2" to "-999" to find a free name.
static constexpr qsizetype stemBytes = 255 - 4;

QString AppSettings::recordingStem(const QString& label, double date) {
    const QString prefix = stemDate(date) + '-';
    const qsizetype room = stemBytes - prefix.toUtf8().size();
    std::u32string mapped;
    qsizetype bytes = 0;
    // Composed first, so that a decomposed "é" is one letter rather than "e" and a mark.
    for (const char32_t c : label.normalized(QString::NormalizationForm_C).toUcs4()) {
        const char32_t kept = QChar::isLetterOrNumber(c) ? c : U'-';
        bytes += utf8Size(kept);
        if (bytes > room) break;
        mapped.push_back(kept);
    }
    return prefix + QString::fromUcs4(mapped.data(), static_cast<qsizetype>(mapped.size()));
}

std::filesystem::path AppSettings::recordingURL(const QString& label, double date) const {
    std::filesystem::path folder = recordingFolder_.toStdString();
    std::error_code error;
    if (auto absolute = std::filesystem::absolute(folder, error); !error) folder = std::move(absolute);
    return folder / recordingStem(label, date).toStdString();
}

} // namespace veltrane
