#include "SettingsBackend.hpp"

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

ArgumentDomain ArgumentDomain::parse(const QStringList& arguments) {
    ArgumentDomain domain;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() < 2 || !argument.startsWith('-')) continue;
        domain.values_[argument.mid(1)] = arguments[i + 1];
        ++i;
    }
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
