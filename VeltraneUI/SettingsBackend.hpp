#pragma once

// Where the user's settings live: the stored values (QSettings, a memory form for tests) and the
// launch arguments, whose "-key value" pairs count for texts before anything stored.
//
// Threads: the main thread only, like the settings object that reads them. The file's own form
// writes on a thread of its own and tells the main thread how each save went.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace veltrane {

class SettingsBackend {
public:
    // What a save came to: none when the settings were kept, else why not, as a sentence.
    using SaveListener = std::function<void(const std::optional<QString>& problem)>;

    virtual ~SettingsBackend() = default;
    // The stored value; an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Why the stored settings could not be read whole at start, as a sentence; none when they were.
    virtual std::optional<QString> readProblem() const { return std::nullopt; }
    // Why the last save did not keep the settings; none when it did, or before any save.
    virtual std::optional<QString> saveProblem() const { return std::nullopt; }
    // Told on the main thread after every save, and at once when saving cannot work at all; an
    // empty listener stops the telling.
    virtual void setSaveListener(SaveListener) {}
};

// The current user's settings of organisation and application "Veltrane" (on Linux the file
// $XDG_CONFIG_HOME/Veltrane/Veltrane.conf, ~/.config without it).
//
// The file is read once, when the backend is made, and only when it is a regular file of at most
// FileKind::settingsFile (a link is followed: a settings file kept elsewhere is the user's own way
// of keeping it): anything else in its place, a FIFO above all, which would hold the reader for
// ever, is a read problem, and the settings then live in memory for the run, with nothing saved
// over what is there. A file that reads only in part (QSettings' FormatError) gives what it held
// and a read problem; saving goes on.
//
// Every change is held in memory at once and saved on the backend's own thread: changes made while
// a save runs go together into the next one. After each save the file's status says whether it
// kept them ("Settings cannot be saved: <file> is not writable.").
class QSettingsBackend final : public SettingsBackend {
public:
    // What one save does: sets (a value) and removes (none) the keys of `changes` in `file` and
    // says why they were not kept, none when they were. Runs on the backend's thread.
    using Changes = std::map<QString, std::optional<QVariant>>;
    using Save = std::function<std::optional<QString>(const QString& file, const Changes& changes)>;

    QSettingsBackend();
    // The settings file at `file`, saved through `save` (QSettings' INI form when empty).
    explicit QSettingsBackend(QString file, Save save = {});
    // Waits at most a few seconds for the saves still under way, so that a change made just before
    // the quit is kept; a save that hangs longer is left to end without anybody waiting.
    ~QSettingsBackend() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    std::optional<QString> readProblem() const override { return readProblem_; }
    std::optional<QString> saveProblem() const override { return saveProblem_; }
    void setSaveListener(SaveListener listener) override;

    // The file: the standard one for the current user.
    static QString standardFile();
    const QString& file() const { return file_; }
    // Waits at most `seconds` until every change made so far has been saved or refused; whether
    // they all were. For the exit and for tests; a listener hears of them only on the main thread.
    bool waitForSaves(double seconds) const;
    // How many saves have been made; for tests and the benchmark.
    int saves() const;
    // QSettings' own save: the changes in the INI file, its status asked afterwards.
    static std::optional<QString> saveToFile(const QString& file, const Changes& changes);

private:
    struct Saver;
    void changed(const QString& key, std::optional<QVariant> value);
    void saved(const std::optional<QString>& problem);

    QString file_;
    std::map<QString, QVariant> values_;
    std::optional<QString> readProblem_;
    std::optional<QString> saveProblem_;
    // Saving cannot work: the file's place holds something that is no settings file.
    bool refused_ = false;
    SaveListener listener_;
    std::shared_ptr<Saver> saver_;
    // Tells the saves' outcomes to this backend while it exists.
    std::shared_ptr<QSettingsBackend*> self_;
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
// with "-" is an option that stands alone; "--" ends the options (also right after a setting's
// name, which then takes no value), and every argument after it is a name, as is every argument
// before it that is neither an option nor a setting's value.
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
