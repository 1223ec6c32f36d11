#include "ExportWrites.hpp"

#include "SessionStore.hpp"
#include "StorePort.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <fmt/format.h>

#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <utility>

namespace veltrane {

namespace {

// The export writes under way in the process, by folder, for the quit to name those it leaves out.
struct ExportsUnderWay {
    std::mutex mutex;
    std::multiset<std::string> folders;

    static ExportsUnderWay& shared() {
        // Never destroyed: a writer on a thread of its own may still end while the program exits.
        static auto* const exports = new ExportsUnderWay;
        return *exports;
    }
    void add(const std::string& folder) {
        std::lock_guard held(mutex);
        folders.insert(folder);
    }
    void remove(const std::string& folder) {
        std::lock_guard held(mutex);
        if (const auto found = folders.find(folder); found != folders.end()) folders.erase(found);
    }
    std::multiset<std::string> now() {
        std::lock_guard held(mutex);
        return folders;
    }
};

} // namespace

std::shared_ptr<ExportWrites> ExportWrites::make() { return std::shared_ptr<ExportWrites>(new ExportWrites); }

void ExportWrites::write(std::shared_ptr<StorePort> port, std::shared_ptr<const SessionExport::Files> files,
                         std::filesystem::path folder, Write write, Written written) {
    if (!write)
        write = [](const SessionExport::Files& files, const std::filesystem::path& folder) {
            SessionExport::write(files, folder);
        };
    // A quit waits for the write within its bound from the moment it is asked, and names it when it
    // leaves it out, whether it has begun or still waits for the one before.
    auto ended = std::make_shared<std::promise<void>>();
    SessionStore::awaitAtQuit(ended->get_future().share());
    ExportsUnderWay::shared().add(folder.string());
    Pending pending{std::move(files), std::move(folder), std::move(write), std::move(written), std::move(ended)};
    {
        std::lock_guard held(mutex_);
        if (writing_) {
            waiting_.push_back(std::move(pending));
            return;
        }
        writing_ = true;
    }
    port->background(StorePort::Work::blocking,
                     [writes = shared_from_this(), pending = std::move(pending)] { writes->writeOut(pending); });
}

std::size_t ExportWrites::waiting() const {
    std::lock_guard held(mutex_);
    return waiting_.size();
}

void ExportWrites::writeOut(Pending pending) {
    for (;;) {
        const auto& [files, folder, write, written, ended] = pending;
        std::optional<std::string> failure;
        bool leftOut = false;
        try {
            write(*files, folder);
        } catch (const CancellationError&) {
            leftOut = true; // the quit has said so
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        const auto& counts = files->result;
        if (failure)
            Log::store().errorPublic("export to " + folder.string() + " failed: " + *failure);
        else if (!leftOut)
            Log::store().noticePublic(fmt::format("exported to {}: capture.pcapng holds {} frames, {} truncated, {} left out",
                                                  folder.string(), counts.frames, counts.shortened, counts.left));
        ExportsUnderWay::shared().remove(folder.string());
        ended->set_value();
        if (auto* application = QCoreApplication::instance(); application && !leftOut && written)
            QMetaObject::invokeMethod(
                application, [written = written, failure] { written(failure); }, Qt::QueuedConnection);
        std::lock_guard held(mutex_);
        if (waiting_.empty()) {
            writing_ = false;
            return;
        }
        pending = std::move(waiting_.front());
        waiting_.pop_front();
    }
}

void ExportWrites::leaveOutAtQuit() {
    // What is not in place by now stays out: the folder keeps its earlier files, never a new capture
    // beside an older report.
    SessionExport::Placing::shared().close();
    for (const auto& folder : ExportsUnderWay::shared().now())
        Log::store().errorPublic("export to " + folder + " left out: the application quit before it was written");
}

} // namespace veltrane
