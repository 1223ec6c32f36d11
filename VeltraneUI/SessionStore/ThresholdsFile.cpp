/*
 * Reads the thresholds once per object, whether the background job or a direct caller gets there
 * first, and keeps the result. start() only queues get(), and get() does the work under a once
 * flag, so a second caller blocks until the first has finished. A failed load becomes default
 * thresholds plus a problem text, which said() turns into words for display.
 */
#include "ThresholdsFile.hpp"

#include "host/IsolatedText.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <utility>

namespace veltrane {

ThresholdsFile::ThresholdsFile(Read read) : read_(read ? std::move(read) : Read([] { return readFile(Thresholds::fileURL()); })) {
    // Made wherever it is first asked for, it tells the main thread.
    if (auto* application = QCoreApplication::instance(); application && thread() != application->thread())
        moveToThread(application->thread());
}

ThresholdsFile& ThresholdsFile::shared() {
    static auto* const file = new ThresholdsFile;
    return *file;
}

ThresholdsFile::Loaded ThresholdsFile::readFile(const std::filesystem::path& path) {
    Loaded loaded;
    try {
        loaded.thresholds = Thresholds::load(path);
        const auto& notices = loaded.thresholds.notices;
        if (!notices.empty()) {
            std::string text = isolated(path.string()) + " was used in part:";
            for (const auto& notice : notices) text += " " + notice;
            loaded.partly = std::move(text);
        }
    } catch (const std::exception& error) {
        // A throwing load assigned nothing, so the defaults are set here explicitly, and a set
        // problem marks them as a fallback.
        loaded.thresholds = Thresholds::defaults();
        loaded.problem = isolated(path.string()) + " could not be used: " + error.what();
    }
    return loaded;
}

std::string ThresholdsFile::notice(const std::string& problem) {
    std::string text = "Sessions are judged on the default thresholds: " + problem;
    if (!text.ends_with('.')) text += '.';
    return text;
}

std::optional<std::string> ThresholdsFile::said(const Loaded& loaded) {
    if (loaded.problem) return notice(*loaded.problem);
    return loaded.partly;
}

void ThresholdsFile::start(StorePort& port) {
    if (started_.exchange(true)) return;
    // The job holds a bare pointer, so this object must outlive it; the shared one is never
    // deleted.
    port.background(StorePort::Work::blocking, [this] { get(); });
}

const ThresholdsFile::Loaded& ThresholdsFile::get() {
    std::call_once(once_, [this] {
        // Set here too, so that a start() after a direct get() queues no needless job.
        started_ = true;
        loaded_ = read_();
        // Raised only after loaded_ is fully written: read() hands out a pointer without locking
        // as soon as it sees this flag.
        done_ = true;
        // Whichever thread read it, the main thread hears of it.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT loaded(); }, Qt::QueuedConnection);
    });
    return loaded_;
}

const ThresholdsFile::Loaded* ThresholdsFile::read() const { return done_ ? &loaded_ : nullptr; }

} // namespace veltrane
