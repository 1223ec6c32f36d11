#pragma once

// The daily look at the release feed while the user lets it: one loop for the whole process,
// started by the first window shown. A newer release is logged on "update"; telling the user of it
// comes with the settings window's release section.
//
// Threads: the main thread; the feed is read on the global pool and its answer comes back to the
// main thread.

#include "AppSettings.hpp"
#include "host/ReleaseFeed.hpp"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace veltrane {

class UpdateChecker final : public QObject {
    Q_OBJECT

public:
    static constexpr int interval = 24 * 60 * 60 * 1000; // ms between two looks at the feed

    // The feed of the build's release site and no known version of its own when none are given.
    explicit UpdateChecker(AppSettings& settings, std::shared_ptr<const ReleaseFeed> feed = nullptr,
                           std::optional<std::string> version = std::nullopt, QObject* parent = nullptr);

    // Begins the loop: a look now, then one a day. Nothing when the loop runs already or the
    // running version is unknown.
    void start();
    bool running() const { return loop_.isActive(); }
    // How many loops start() has begun: at most one.
    int loopsStarted() const { return loopsStarted_; }
    // The newest release the feed named, once it answered.
    const std::optional<LatestRelease>& latest() const { return latest_; }

Q_SIGNALS:
    void checked();

private:
    void check();

    AppSettings& settings_;
    std::shared_ptr<const ReleaseFeed> feed_;
    std::optional<std::string> version_;
    QTimer loop_;
    int loopsStarted_ = 0;
    bool checking_ = false;
    std::optional<LatestRelease> latest_;
};

} // namespace veltrane
