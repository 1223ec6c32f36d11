#pragma once

// The user's thresholds file as the process reads it: once, off the main thread, by the one opening
// rule (Thresholds::load), and kept for the run. The application starts the read as it starts, on
// a blocking thread, so that no window waits for it; the first judgement takes what it read. A file
// that cannot be used gives the defaults and a problem in words: the file's path, " could not be
// read: ", and why.
//
// Threads: get() on any thread (it waits only for the read itself, which never waits on a FIFO and
// takes at most FileKind::thresholdsFile); start(), read() and the signal on the main thread.

#include "StorePort.hpp"

#include "hints/base/Thresholds.hpp"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veltrane {

class ThresholdsFile final : public QObject {
    Q_OBJECT
public:
    struct Loaded {
        Thresholds thresholds;
        std::optional<std::string> problem;
        // A file used in part: its path, " was used in part: ", and what was not (the notices).
        std::optional<std::string> partly;
    };
    using Read = std::function<Loaded()>;

    // Reads through `read`: the file at Thresholds::fileURL when empty.
    explicit ThresholdsFile(Read read = {});

    // The process's, never destroyed: a read may still run while the program exits.
    static ThresholdsFile& shared();
    // The file read by Thresholds::load at `path`, its failure as the problem.
    static Loaded readFile(const std::filesystem::path& path);
    // What the windows say of a problem: that every session is judged on the defaults, and why.
    static std::string notice(const std::string& problem);
    // What the windows say of a read: the notice of its problem, or what was used in part; none
    // for a file used whole.
    static std::optional<std::string> said(const Loaded& loaded);

    // Starts the read on `port`'s blocking threads unless it has started; the signal follows it.
    void start(StorePort& port);
    // What the read gave; reads now on the calling thread when nobody has yet, or waits for the
    // read under way.
    const Loaded& get();
    // What the read gave, once it has ended; none before. Never waits.
    const Loaded* read() const;

Q_SIGNALS:
    // The read has ended; on the main thread, once.
    void loaded();

private:
    Read read_;
    std::once_flag once_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    Loaded loaded_;
};

} // namespace veltrane
