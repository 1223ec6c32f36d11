// The drawn layers of a generated four-hour session painted at the widths the bounds test checks,
// so that a reviewer sees the thinning, the loss bridges and the spacing of the marks. The images go
// to $VELTRANE_SCREENSHOTS, or to screenshots/ in the test's working directory.

#include "plots/APFramesPlot.hpp"
#include "plots/NetworkSignalPlot.hpp"
#include "plots/TimeAxisModel.hpp"

#include "VeltraneModel/plots/GeneratedPlots.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <map>
#include <vector>

namespace veltrane {
namespace {

// One band of the image: time across, a value range up.
struct Panel {
    QRectF area;
    PlotSpan domain;
    PlotSpan range;

    // Maps time and value linearly into the band. Value is subtracted from the bottom because y
    // grows downwards in Qt. In a 300 wide panel whose left edge is 10, time 7200 of a domain 0 to
    // 14400 lands at x = 10 + 0.5 * 300 = 160. Nothing is clamped, so a point outside the range is
    // drawn outside the band, and both spans must have a width above zero.
    QPointF at(double time, double value) const {
        const double x = area.left() + (time - domain.lower) / (domain.upper - domain.lower) * area.width();
        const double y = area.bottom() - (value - range.lower) / (range.upper - range.lower) * area.height();
        return {x, y};
    }
    // Consecutive points of one series joined, as a view draws a layer's lines.
    void lines(QPainter& painter, const std::vector<PlotPoint>& points, const QPen& pen) const {
        painter.setPen(pen);
        // One path per series, so series may be interleaved in `points`, but the points of one
        // series must already be in drawing order. A series of a single point gets only a moveTo
        // and leaves no ink, so lone points are painted with dots() instead.
        std::map<std::string, QPainterPath> paths;
        for (const auto& point : points) {
            auto [it, added] = paths.try_emplace(point.series);
            if (added) it->second.moveTo(at(point.time, point.value));
            else it->second.lineTo(at(point.time, point.value));
        }
        for (const auto& [series, path] : paths) painter.drawPath(path);
    }
    void dots(QPainter& painter, const std::vector<PlotPoint>& points, const QColor& colour, double radius = 1.5) const {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const auto& point : points) painter.drawEllipse(at(point.time, point.value), radius, radius);
        // The brush has to be cleared: left set, the next path would be filled as an area and the
        // next panel's frame would be painted as a solid rectangle.
        painter.setBrush(Qt::NoBrush);
    }
    void rule(QPainter& painter, double time, const QColor& colour) const {
        painter.setPen(QPen(colour, 1));
        painter.drawLine(at(time, range.lower), at(time, range.upper));
    }
    // Called first in each panel so that the data is drawn over it. Its grey and black have no
    // saturation, so inked() doesn't count them.
    void frame(QPainter& painter, const QString& title) const {
        painter.setPen(QPen(QColor(180, 180, 180), 1));
        painter.drawRect(area);
        painter.setPen(Qt::black);
        painter.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, title);
    }
};

const QColor downlink(30, 100, 200), uplink(220, 120, 20);

QColor directionColour(Direction direction) { return direction == Direction::downlink ? downlink : uplink; }

// `width` is the plot's width in pixels: the same number thins the layers through drawn() and sets
// the panels' width, so the image shows just the points chosen for that width.
QImage paint(double width) {
    const auto model = testing::generatedAxis(4);
    const auto series = testing::generatedLinkSeries(4);
    const PlotSpan domain{0, 4 * 3600};
    const auto axis = model.drawn(width);
    const auto network = NetworkSignalPlot::init(series, {}, {-67, -70}, domain);
    const auto signal = network.drawn(width);
    const auto apPlot = APFramesPlot::init(series, {-67}, domain, 0.5);
    const auto ap = apPlot.drawn(width);

    const double margin = 10, height = 110;
    // Seven bands of 110 with a margin of 10 around each: a width of 300 gives an image of 320 x
    // 850, with row 6 reaching from 730 to 840. Another panel needs the 7 raised here and in the
    // test's loop.
    QImage image(static_cast<int>(width + 2 * margin), static_cast<int>(7 * (height + margin) + margin), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All panels share one domain and one left edge, so an instant stands at the same x in each of
    // them.
    const auto panel = [&](int row, PlotSpan range) {
        return Panel{QRectF(margin, margin + row * (height + margin), width, height), domain, range};
    };

    const Panel loss = panel(0, {0, model.lossTop});
    loss.frame(painter, "loss, bridges (thick, light), markers (red: failure), marks (green)");
    for (const Direction direction : allDirections) {
        // The wide, light bridges go first; painted after the thin loss line they would cover it.
        loss.lines(painter, axis.lossBridges.at(direction), QPen(directionColour(direction).lighter(160), 4));
        loss.lines(painter, axis.loss.at(direction), QPen(directionColour(direction), 1));
        loss.dots(painter, axis.loneLoss.at(direction), directionColour(direction), 2.5);
    }
    for (const auto& marker : axis.markers)
        loss.rule(painter, marker.time, marker.severity == TimelineEntry::Severity::failure ? Qt::red : QColor(120, 120, 120));
    for (const auto& mark : axis.marks) loss.rule(painter, mark.time, QColor(0, 160, 0));

    const Panel traffic = panel(1, {0, model.trafficTop});
    traffic.frame(painter, "traffic, stream marks");
    for (const Direction direction : allDirections) {
        traffic.lines(painter, axis.traffic.at(direction), QPen(directionColour(direction), 1));
        traffic.dots(painter, axis.loneTraffic.at(direction), directionColour(direction), 2.5);
    }
    for (const auto& mark : axis.streamMarks) traffic.rule(painter, mark.time, directionColour(mark.direction).lighter(140));

    const Panel captured = panel(2, {-1, 3});
    captured.frame(painter, "captured runs (red: low)");
    for (const Direction direction : allDirections)
        for (const auto& [low, points] : axis.captured.at(direction)) {
            // A copy, because only the value is replaced: time and series stay, so separate runs
            // remain separate lines. Downlink is drawn at 2 and uplink at 0, each raised by 0.5
            // when low, which keeps the four levels apart within -1 to 3.
            auto shifted = points;
            for (auto& point : shifted) point.value = (direction == Direction::downlink ? 2 : 0) + (low ? 0.5 : 0);
            captured.lines(painter, shifted, QPen(low ? Qt::red : directionColour(direction), 3));
        }

    const Panel rates = panel(3, {0, 900});
    rates.frame(painter, "rates (light: not captured)");
    for (const Direction direction : allDirections) {
        rates.dots(painter, axis.rates.at(direction).at(true), directionColour(direction), 1.2);
        rates.dots(painter, axis.rates.at(direction).at(false), directionColour(direction).lighter(170), 1.2);
    }

    const Panel serving = panel(4, model.signalRange);
    serving.frame(painter, "serving signal by frequency, target, load (scaled)");
    const QColor shades[] = {QColor(120, 40, 160), QColor(0, 140, 140)};
    for (const auto& [frequency, points] : axis.signal) {
        // The remainder keeps the index within the two shades, so with more than two frequencies
        // some share a colour.
        const QColor colour = shades[model.shadeIndex(frequency) % 2];
        serving.lines(painter, points, QPen(colour, 1.5));
        serving.dots(painter, axis.loneSignal.at(frequency), colour, 2.5);
    }
    serving.lines(painter, axis.target, QPen(QColor(150, 150, 150), 1, Qt::DashLine));
    auto load = axis.load;
    // Load is moved onto the signal's scale to share the panel: 0 is drawn at -90, 0.5 at -75 and
    // 1 at -60.
    for (auto& point : load) point.value = -90 + point.value * 30;
    serving.lines(painter, load, QPen(QColor(0, 150, 0), 1));

    const Panel beacons = panel(5, network.range);
    beacons.frame(painter, "network signal: on (thick), off, other BSSs (grey dots), roams");
    beacons.dots(painter, signal.others, QColor(170, 170, 170), 1);
    // `lines` and `keys` are read as parallel lists, and the at() calls below throw if a key's
    // BSSID is absent from a drawn layer. Hues advance by 80 degrees and wrap at 360, so the tenth
    // line repeats the first one's colour.
    for (std::size_t i = 0; i < network.lines.size(); ++i) {
        const auto& key = network.keys[i];
        const QColor colour = QColor::fromHsv(static_cast<int>(i) * 80 % 360, 200, 190);
        const auto style = key.dashed() ? Qt::DashLine : Qt::SolidLine;
        beacons.lines(painter, signal.off.at(key.bssid), QPen(colour, 1, style));
        beacons.lines(painter, signal.on.at(key.bssid), QPen(colour, 3.5, style));
        beacons.dots(painter, signal.loneOff.at(key.bssid), colour, 2);
    }
    for (const double roam : network.roams) beacons.rule(painter, roam, QColor(200, 200, 255));

    const Panel frames = panel(6, apPlot.range);
    frames.frame(painter, "AP frames: beacons, frames (light: pale), chains");
    for (const auto& [frequency, points] : ap.beacons) frames.lines(painter, points, QPen(QColor(100, 100, 100), 1));
    frames.lines(painter, ap.frames.at(false), QPen(downlink, 2));
    frames.lines(painter, ap.frames.at(true), QPen(downlink.lighter(170), 2));
    frames.dots(painter, ap.loneFrames.at(false), downlink, 2.5);
    frames.dots(painter, ap.loneFrames.at(true), downlink.lighter(170), 2.5);
    for (const auto& [chain, points] : ap.chains)
        frames.lines(painter, points, QPen(chain == 0 ? QColor(200, 0, 120) : QColor(0, 160, 60), 1, Qt::DotLine));
    // Painting is ended before the image is handed back, so no active painter still refers to it
    // when it is returned.
    painter.end();
    return image;
}

// Pixels in a band of rows that are neither the background nor the frame's grey.
int inked(const QImage& image, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 12; x < image.width() - 12; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Saturation runs from 0 to 255 and is 0 for white, grey and black, so grid, titles
            // and grey dots don't count. The pale roam rules (200, 200, 255) come to 55 and are
            // left out too: the network panel has to pass on its signal lines.
            if (c.saturation() > 60) ++count;
        }
    return count;
}

TEST(PlotLayersPainted, BothWidthsSaved) {
    QDir dir(qEnvironmentVariableIsEmpty("VELTRANE_SCREENSHOTS") ? QDir::current().filePath("screenshots")
                                                                 : qEnvironmentVariable("VELTRANE_SCREENSHOTS"));
    ASSERT_TRUE(dir.mkpath("."));
    for (const double width : {300.0, 1200.0}) {
        const QImage image = paint(width);
        // Row r begins at 10 + r * 120, which repeats paint()'s margin and height and must change
        // with them. The first 14 rows, where the title stands, are skipped: row 2 is counted from
        // 264 up to but not including 360.
        for (int row = 0; row < 7; ++row)
            EXPECT_GT(inked(image, 10 + row * 120 + 14, 10 + row * 120 + 110), 50) << "panel " << row << " at " << width;
        const QString path = dir.filePath(QString("plot-layers-%1.png").arg(static_cast<int>(width)));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // Read back from disk, so a file that was written but can't be decoded fails as well.
        EXPECT_FALSE(QImage(path).isNull());
    }
}

} // namespace
} // namespace veltrane
