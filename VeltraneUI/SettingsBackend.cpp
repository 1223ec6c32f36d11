#include "SettingsBackend.hpp"

#include "AppSettings.hpp"

#include <QCoreApplication>

namespace veltrane {

QSettingsBackend::QSettingsBackend() : settings_(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Veltrane") {}

QVariant QSettingsBackend::value(const QString& key) const { return settings_.value(key); }

void QSettingsBackend::setValue(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void QSettingsBackend::remove(const QString& key) {
    settings_.remove(key);
    settings_.sync();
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
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return stored.toString();
}

} // namespace veltrane
