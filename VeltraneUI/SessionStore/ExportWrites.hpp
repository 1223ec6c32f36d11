#pragma once

// The export writes of one window: one at a time, in the order asked, on a blocking thread of the
// store's port, so that two exports into one folder end as the later asked. A write asked while
// another runs follows it on that same thread, never through the main thread, which a quit blocks
// while it waits. They outlive the window; a quit waits for each, queued ones too, within its bound,
// and what is not in place by then stays out (SessionExport::Placing).
//
// Threads: write() and waiting() on the main thread; the writes run on the port's blocking threads
// and hand their outcome back to the main thread.

#include "capturefiles/export/ExportFolder.hpp"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veltrane {

class StorePort;

class ExportWrites : public std::enable_shared_from_this<ExportWrites> {
public:
    // Writes the files into their folder; SessionExport::write when empty.
    using Write = std::function<void(const SessionExport::Files&, const std::filesystem::path&)>;
    // What a write came to, on the main thread: the failure's sentence, none when it was written.
    // Not called for a write the quit left out, which has said so.
    using Written = std::function<void(const std::optional<std::string>& failure)>;

    static std::shared_ptr<ExportWrites> make();

    // Writes `files` into `folder` after every earlier write of this queue. The outcome is logged
    // here, which a closed window's export and one at a quit reach as well.
    void write(std::shared_ptr<StorePort> port, std::shared_ptr<const SessionExport::Files> files,
               std::filesystem::path folder, Write write, Written written);
    // The writes that wait for an earlier one.
    std::size_t waiting() const;

    // At quit, after the bounded wait: nothing is placed from now on, and every write still under
    // way is logged as left out.
    static void leaveOutAtQuit();

private:
    struct Pending {
        std::shared_ptr<const SessionExport::Files> files;
        std::filesystem::path folder;
        Write write;
        Written written;
        std::shared_ptr<std::promise<void>> ended;
    };

    ExportWrites() = default;
    // On a blocking thread: writes `pending`, then each write queued meanwhile, until none is left.
    void writeOut(Pending pending);

    mutable std::mutex mutex_;
    bool writing_ = false;
    std::deque<Pending> waiting_;
};

} // namespace veltrane
