#include "SettingsBackend.hpp"

#include "AppSettings.hpp"

#include "host/IsolatedText.hpp"
#include "host/RegularFile.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace veltrane {

// ---- the settings file ---------------------------------------------------------------------------

static QString isolatedFile(const QString& file) { return QString::fromStdString(isolated(file.toStdString())); }

static QString cannotBeSaved(const QString& file) {
    return QStringLiteral("Settings cannot be saved: %1 is not writable.").arg(isolatedFile(file));
}

static QString sentence(const QString& start, const FileError& error) {
    return start + QString::fromStdString(error.what()) + QLatin1Char('.');
}

// The text after "key=" on the key's own line of the file's general section, as it was written:
// QSettings reads a text with a comma in it as a list, and a list is no setting's value.
static std::optional<QString> writtenText(const std::string& bytes, const QString& key) {
    const std::string wanted = key.toStdString();
    bool general = true;
    std::size_t at = 0;
    while (at <= bytes.size()) {
        auto end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        QString line = QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(end - at)).trimmed();
        at = end + 1;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            general = line == QLatin1String("[General]");
            continue;
        }
        const auto equals = line.indexOf(QLatin1Char('='));
        if (!general || equals < 0 || line.left(equals).trimmed().toStdString() != wanted) continue;
        return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// QSettings reads only by a file's name: it is handed the bytes the opening rule let through, in a
// file of memory, so that what it reads is what was looked at and nothing that took the file's
// place since.
static std::map<QString, QVariant> parsed(const std::string& bytes, QSettings::Status& status) {
    std::map<QString, QVariant> values;
    const int fd = ::memfd_create("veltrane-settings", MFD_CLOEXEC);
    if (fd < 0) {
        status = QSettings::AccessError;
        return values;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    {
        QSettings settings(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat);
        status = written == bytes.size() ? settings.status() : QSettings::AccessError;
        for (const QString& key : settings.allKeys()) {
            QVariant value = settings.value(key);
            if (value.typeId() == QMetaType::QStringList)
                if (auto text = writtenText(bytes, key)) value = *text;
            values.emplace(key, std::move(value));
        }
    }
    ::close(fd);
    return values;
}

QString QSettingsBackend::standardFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Veltrane/Veltrane.conf");
}

std::optional<QString> QSettingsBackend::saveToFile(const QString& file, const Changes& changes) {
    // Whatever took the file's place since it was read is not written through either.
    try {
        RegularFile::openPicked(file.toStdString(), FileKind::settingsFile);
    } catch (const FileError& error) {
        return sentence(QStringLiteral("Settings cannot be saved: "), error);
    }
    // Made for each save: it reads what the file holds now, and its status is this save's alone.
    QSettings settings(file, QSettings::IniFormat);
    for (const auto& [key, value] : changes) {
        if (value)
            settings.setValue(key, *value);
        else
            settings.remove(key);
    }
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError: return std::nullopt;
    case QSettings::AccessError: return cannotBeSaved(file);
    case QSettings::FormatError: break;
    }
    // A damaged file keeps its FormatError and hides a refused write behind it: what the file
    // holds now tells.
    const QSettings written(file, QSettings::IniFormat);
    for (const auto& [key, value] : changes) {
        const bool kept = value ? written.value(key).toString() == value->toString() : !written.contains(key);
        if (!kept) return cannotBeSaved(file);
    }
    return std::nullopt;
}

// The thread that saves: it takes every change made so far, saves them together, and waits for the
// next. It lives as long as the backend, or, when a save hangs at the backend's end, as long as that
// save.
struct QSettingsBackend::Saver {
    Saver(QString file, Save save) : file(std::move(file)), save(std::move(save)) {}

    const QString file;
    const Save save;
    std::weak_ptr<QSettingsBackend*> backend;
    std::mutex mutex;
    std::condition_variable wake;
    Changes pending;
    // What the last saves did not keep: tried again with the next change, which a newer value of the
    // same key replaces.
    Changes unsaved;
    std::uint64_t asked = 0; // changes made
    std::uint64_t done = 0;  // changes whose save has ended
    int saves = 0;
    bool stopping = false;
    std::thread thread;

    static void run(const std::shared_ptr<Saver>& saver) {
        std::unique_lock lock(saver->mutex);
        for (;;) {
            saver->wake.wait(lock, [&] { return saver->stopping || !saver->pending.empty(); });
            if (saver->pending.empty()) return;
            Changes changes = std::exchange(saver->unsaved, {});
            for (auto& [key, value] : saver->pending) changes.insert_or_assign(key, std::move(value));
            saver->pending.clear();
            const std::uint64_t asked = saver->asked;
            lock.unlock();
            std::optional<QString> problem;
            try {
                problem = saver->save(saver->file, changes);
            } catch (const std::exception&) {
                problem = cannotBeSaved(saver->file);
            }
            if (auto* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [backend = saver->backend, problem] {
                        if (const auto alive = backend.lock()) (*alive)->saved(problem);
                    },
                    Qt::QueuedConnection);
            lock.lock();
            if (problem) saver->unsaved = changes;
            saver->done = asked;
            ++saver->saves;
            saver->wake.notify_all();
        }
    }
};

QSettingsBackend::QSettingsBackend() : QSettingsBackend(standardFile()) {}

QSettingsBackend::QSettingsBackend(QString file, Save save)
    : file_(std::move(file)), saver_(std::make_shared<Saver>(file_, save ? std::move(save) : Save(saveToFile))),
      self_(std::make_shared<QSettingsBackend*>(this)) {
    saver_->backend = self_;
    std::optional<std::string> bytes;
    try {
        if (auto opened = RegularFile::openPicked(file_.toStdString(), FileKind::settingsFile))
            bytes = opened->readAll();
    } catch (const FileError& error) {
        // Nothing is saved over what stands there: the settings live in memory for this run.
        refused_ = true;
        readProblem_ = sentence(QStringLiteral("Settings are at their defaults: "), error);
        saveProblem_ = sentence(QStringLiteral("Settings cannot be saved: "), error);
        return;
    }
    if (!bytes) return;
    QSettings::Status status = QSettings::NoError;
    values_ = parsed(*bytes, status);
    if (status != QSettings::NoError)
        readProblem_ = QStringLiteral("Settings could not be read whole: %1 is damaged.").arg(isolatedFile(file_));
}

QSettingsBackend::~QSettingsBackend() {
    self_.reset();
    waitForSaves(3.0);
    {
        std::lock_guard lock(saver_->mutex);
        saver_->stopping = true;
    }
    saver_->wake.notify_all();
    if (!saver_->thread.joinable()) return;
    bool ended = false;
    {
        std::lock_guard lock(saver_->mutex);
        ended = saver_->done == saver_->asked;
    }
    // A save that hangs keeps its thread and the saver; nobody waits for it.
    if (ended)
        saver_->thread.join();
    else
        saver_->thread.detach();
}

QVariant QSettingsBackend::value(const QString& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? QVariant() : found->second;
}

void QSettingsBackend::setValue(const QString& key, const QVariant& value) { changed(key, value); }

void QSettingsBackend::remove(const QString& key) {
    values_.erase(key);
    changed(key, std::nullopt);
}

void QSettingsBackend::changed(const QString& key, std::optional<QVariant> value) {
    if (value) values_.insert_or_assign(key, *value);
    if (refused_) return;
    std::lock_guard lock(saver_->mutex);
    saver_->pending.insert_or_assign(key, std::move(value));
    ++saver_->asked;
    if (!saver_->thread.joinable()) saver_->thread = std::thread(Saver::run, saver_);
    saver_->wake.notify_all();
}

void QSettingsBackend::saved(const std::optional<QString>& problem) {
    saveProblem_ = problem;
    if (listener_) listener_(saveProblem_);
}

void QSettingsBackend::setSaveListener(SaveListener listener) {
    listener_ = std::move(listener);
    // Saving cannot work at all: the listener hears so at once rather than after a change.
    if (listener_ && refused_) listener_(saveProblem_);
}

bool QSettingsBackend::waitForSaves(double seconds) const {
    std::unique_lock lock(saver_->mutex);
    const std::uint64_t asked = saver_->asked;
    return saver_->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return saver_->done >= asked; });
}

int QSettingsBackend::saves() const {
    std::lock_guard lock(saver_->mutex);
    return saver_->saves;
}

QVariant MemorySettingsBackend::value(const QString& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? QVariant() : found->second;
}

void MemorySettingsBackend::setValue(const QString& key, const QVariant& value) {
    values_[key] = value;
    ++writes_;
}

void MemorySettingsBackend::remove(const QString& key) {
    values_.erase(key);
    ++writes_;
}

CommandLine CommandLine::read(const QStringList& arguments) {
    CommandLine line;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (!options || !argument.startsWith(QLatin1Char('-'))) {
            line.names << argument;
            continue;
        }
        // Only a setting takes the next argument: after any other option it is read on its own.
        const QString key = argument.mid(1);
        if (!AppSettings::argumentKeys().contains(key)) continue;
        // "--" ends the options even here: a setting given no value before it takes none.
        if (i + 1 < arguments.size() && arguments[i + 1] == QLatin1String("--")) continue;
        if (i + 1 < arguments.size()) line.settings[key] = arguments[i + 1];
        ++i;
    }
    return line;
}

ArgumentDomain ArgumentDomain::parse(const QStringList& arguments) {
    ArgumentDomain domain;
    domain.values_ = CommandLine::read(arguments).settings;
    return domain;
}

ArgumentDomain ArgumentDomain::launch() {
    if (!QCoreApplication::instance()) return {};
    return parse(QCoreApplication::arguments().mid(1));
}

std::optional<QString> ArgumentDomain::text(const QString& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<QString> settingsText(const SettingsBackend& backend, const ArgumentDomain& arguments,
                                    const QString& key) {
    if (auto given = arguments.text(key)) return given;
    const QVariant stored = backend.value(key);
    // A hand-written text with a comma in it, which the file's reader took for a list: the list
    // as it was written, never the default in its place.
    if (stored.typeId() == QMetaType::QStringList) return stored.toStringList().join(QStringLiteral(", "));
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return stored.toString();
}

} // namespace veltrane
