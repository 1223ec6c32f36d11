#pragma once

// Where the user's settings live: the stored values (QSettings, a memory form for tests) and the
// launch arguments, whose "-key value" pairs count for texts before anything stored.
//
// Threads: the main thread only, like the settings object that reads them.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <optional>

namespace veltrane {

class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    // The stored value; an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// The current user's settings of organisation and application "Veltrane" (on Linux the file
// $XDG_CONFIG_HOME/Veltrane/Veltrane.conf). Each write reaches the file at once.
class QSettingsBackend final : public SettingsBackend {
public:
    QSettingsBackend();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    QSettings settings_;
};

// Values in memory, with a count of the writes and removals made.
class MemorySettingsBackend final : public SettingsBackend {
public:
    MemorySettingsBackend() = default;
    explicit MemorySettingsBackend(std::map<QString, QVariant> values) : values_(std::move(values)) {}

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    const std::map<QString, QVariant>& values() const { return values_; }
    int writes() const { return writes_; }

private:
    std::map<QString, QVariant> values_;
    int writes_ = 0;
};

// The one reading of a command line (the arguments after the program's name), for the settings it
// gives and for the folders it names. "-key value" sets `key` when it is one of
// AppSettings::argumentKeys(), a later pair of the same key winning; any other argument that starts
// with "-" is an option that stands alone; "--" ends the options, and every argument after it is a
// name, as is every argument before it that is neither an option nor a setting's value.
struct CommandLine {
    std::map<QString, QString> settings;
    QStringList names;

    static CommandLine read(const QStringList& arguments);
};

// The launch arguments as settings: the settings the command line gives (CommandLine).
class ArgumentDomain {
public:
    ArgumentDomain() = default;
    // The arguments after the program's name.
    static ArgumentDomain parse(const QStringList& arguments);
    // This process's own (QCoreApplication::arguments without the first).
    static ArgumentDomain launch();

    std::optional<QString> text(const QString& key) const;

private:
    std::map<QString, QString> values_;
};

// The text of a setting: the launch argument's, else the stored value when it is a text; none when
// neither is.
std::optional<QString> settingsText(const SettingsBackend& backend, const ArgumentDomain& arguments,
                                    const QString& key);

} // namespace veltrane
