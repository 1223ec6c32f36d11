#pragma once

// The scans of recordings folders, one under way per folder for the process: every list of
// recordings and every export asks here, so that a folder on a hung disk holds one thread however
// many windows and changes ask, and each asker gets the answer of a scan that started after it
// asked (SharedReads).
//
// Threads: ask() on the main thread; the scans on the port's blocking threads.

#include "SharedReads.hpp"
#include "StorePort.hpp"

#include "library/RecentRecording.hpp"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace veltrane {

class FolderScans {
public:
    using Scan = std::function<std::vector<RecentRecording>(const std::filesystem::path&)>;
    using Answer = std::function<void(const std::vector<RecentRecording>&)>;

    // Scans through `scan` (the shared library's load when empty) on `port`'s blocking threads.
    FolderScans(std::shared_ptr<StorePort> port, Scan scan = {});

    // The process's: the application's threads and the shared library.
    static FolderScans& shared();

    // The folder's recordings, newest first, to `answer` while `context` exists.
    void ask(const std::filesystem::path& folder, QObject* context, Answer answer);
    // The same with `also`, recording folders elsewhere (a live session's, begun before the folder
    // setting changed), each as the scan of its own folder finds it, in their places; one answer
    // once every scan has ended. A recording of `also` that its folder does not hold is left out.
    void askWith(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& also,
                 QObject* context, Answer answer);
    // Scans under way, or waiting for one that is.
    std::size_t underWay() const { return reads_.underWay(); }
    // The threads and the clock the scans run on.
    const std::shared_ptr<StorePort>& port() const { return port_; }

private:
    std::shared_ptr<StorePort> port_;
    SharedReads<std::filesystem::path, std::vector<RecentRecording>> reads_;
};

} // namespace veltrane
