// On a real X server: the rendered view's window is never exposed on the screen.
#include "SnapshotRenderer.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Notes, whenever it paints, whether any window of the application is exposed.
class Watcher : public QWidget {
public:
    explicit Watcher(bool& exposed, int& paints) : exposed_(exposed), paints_(paints) {}
protected:
    void paintEvent(QPaintEvent*) override {
        ++paints_;
        for (auto* window : QGuiApplication::allWindows()) exposed_ = exposed_ || window->isExposed();
        QPainter(this).fillRect(rect(), Qt::darkCyan);
    }
private:
    bool& exposed_;
    int& paints_;
};

TEST(SnapshotRendererOnX, TheWindowIsNeverExposed) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    bool exposed = false;
    int paints = 0;
    int checks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++checks;
        for (auto* window : QGuiApplication::allWindows()) exposed = exposed || window->isExposed();
    });
    poll.start(5);
    const auto png = SnapshotRenderer::render(std::make_unique<Watcher>(exposed, paints), false, false, 300, 200, 0.2);
    poll.stop();
    EXPECT_TRUE(png.has_value());
    EXPECT_GT(paints, 0);
    EXPECT_GT(checks, 0);
    EXPECT_FALSE(exposed);
}

} // namespace
} // namespace veltrane
