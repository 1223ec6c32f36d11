/*
 * Turns widgets into images for the views' tests, saves them and counts their pixels near a
 * colour. A test grabs a widget, then passes the image to the saver or the counter, which keep no
 * state between calls.
 */
#pragma once

// Where the views' tests put their screenshots: $VELTRANE_SCREENSHOTS, else "screenshots" in the
// working folder (the build folder under ctest).

#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace veltrane::testing {

inline QDir screenshotDir() {
    QDir dir(qEnvironmentVariableIsEmpty("VELTRANE_SCREENSHOTS") ? QDir::current().filePath("screenshots")
                                                                 : qEnvironmentVariable("VELTRANE_SCREENSHOTS"));
    dir.mkpath(".");
    return dir;
}

inline QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A failed save ends only this function; the calling test goes on, marked as failed.
inline void saveShot(const QImage& image, const QString& name) {
    const QString path = screenshotDir().filePath(name);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// The tolerance holds for red, green and blue separately; alpha is ignored.
inline int countPixels(const QImage& image, QRgb color, int tolerance = 0) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const QColor w = QColor::fromRgb(color);
            if (std::abs(c.red() - w.red()) <= tolerance && std::abs(c.green() - w.green()) <= tolerance &&
                std::abs(c.blue() - w.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace veltrane::testing
