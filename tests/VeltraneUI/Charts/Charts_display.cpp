#include "DirectionChart.hpp"
#include "DistributionChart.hpp"

#include "Appearance.hpp"
#include "ChartPieces.hpp"
#include "Environment.hpp"
#include "Palette.hpp"
#include "SharedViews.hpp"
#include "Theme.hpp"
#include "Theme/Screens.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace veltrane {
namespace {

using testing::countPixels;
using testing::grabbed;
using testing::saveShot;

constexpr QRgb blue = 0x2A78D6;
constexpr QRgb orange = 0xEB6834;

Series::DirectionPoint point(double t, Direction d, std::optional<double> v, std::int64_t segment = 0) {
    return {t, d, v, segment};
}

// Ten minutes of delivery both ways: the downlink dips through the thresholds and loses a
// stretch, the uplink runs lower and is cut at the top once.
DirectionPlot::Input delivery() {
    DirectionPlot::Input in;
    for (int s = 0; s <= 600; s += 5) {
        const double t = s;
        const bool lost = s >= 300 && s < 340;
        in.points.push_back(point(t, Direction::downlink,
                                  lost ? std::nullopt : std::optional<double>(0.92 - 0.25 * std::exp(-std::pow((t - 200) / 40, 2))),
                                  s < 300 ? 0 : 1));
        in.points.push_back(point(t, Direction::uplink, s == 450 ? 1.4 : 0.6 + 0.1 * std::sin(t / 30), 0));
    }
    in.domain = {0, 600};
    in.ticks = ClockTicks{1.7e9};
    in.yDomain = PlotSpan{0, 1};
    in.thresholds = {0.9, 0.7};
    in.words = {{0.9, {"good", false}}, {0.7, {"poor", true}}};
    in.format = [](double v) { return fmt::format("{:.0f} %", v * 100); };
    in.empty = "No block-acknowledged data in this window.";
    return in;
}

// The pointer over the chart, delivered at once on every platform.
void hover(QWidget* widget, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

class Charts : public ::testing::Test {
protected:
    void SetUp() override {
        applyAppearance(Appearance::light);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, resolve(Theme::surface, &page));
        page.setPalette(palette);
        layout = new QVBoxLayout(&page);
        layout->setContentsMargins(12, 12, 12, 12);
    }
    void show(int width = 640) {
        page.resize(width, page.sizeHint().height());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    QWidget page;
    QVBoxLayout* layout = nullptr;
};

TEST_F(Charts, DirectionChartDrawsBothDirectionsAndTheCutMark) {
    auto* chart = new DirectionChart(delivery());
    EXPECT_TRUE(std::isinf(chart->plotWidth()));
    layout->addWidget(chart);
    show();
    EXPECT_EQ(chart->height(), 160);
    ASSERT_TRUE(std::isfinite(chart->plotWidth()));
    EXPECT_EQ(chart->plotWidth(), chart->plotRect().width());

    const QImage shot = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "direction-chart.png");
    EXPECT_GT(countPixels(shot, blue, 8), 200);
    EXPECT_GT(countPixels(shot, orange, 8), 200);

    // The uplink's cut value: an orange triangle at the top edge, at the sample's time.
    const double x = *chart->xOf(450);
    const double top = *chart->yOf(1);
    int orangeAbove = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -4; dy <= 0; ++dy) {
            const QColor c = shot.pixelColor(int(std::lround(x)) + dx, int(std::lround(top)) + dy);
            orangeAbove += std::abs(c.red() - 0xEB) < 40 && std::abs(c.green() - 0x68) < 40 && std::abs(c.blue() - 0x34) < 40;
        }
    EXPECT_GT(orangeAbove, 2);
    // The downlink has no cut value: no blue above the plot's top.
    const QRectF plot = chart->plotRect();
    int blueAbove = 0;
    for (int px = int(plot.left()); px < int(plot.right()); ++px)
        for (int py = int(plot.top()) - 6; py < int(plot.top()) - 1; ++py) {
            const QColor c = shot.pixelColor(px, py);
            blueAbove += std::abs(c.red() - 0x2A) < 30 && std::abs(c.green() - 0x78) < 30 && std::abs(c.blue() - 0xD6) < 30;
        }
    EXPECT_EQ(blueAbove, 0);
}

TEST_F(Charts, PointingSelectsTheNearestSampleAndShowsTheReadout) {
    auto* chart = new DirectionChart(delivery());
    layout->addWidget(chart);
    show();
    EXPECT_FALSE(chart->readoutRect());
    const QRectF plot = chart->plotRect();
    // 2 s past a sample, nearer it than the next one 5 s on.
    const double x = *chart->xOf(202);
    hover(chart, QPointF(std::round(x), std::round(plot.center().y())));
    ASSERT_TRUE(chart->selected());
    EXPECT_NEAR(*chart->selected(), 202, 600 / plot.width());
    EXPECT_EQ(chart->plot().nearestTime(*chart->selected()), 200);
    const auto box = chart->readoutRect();
    ASSERT_TRUE(box);
    EXPECT_GE(box->left(), 0);
    EXPECT_LE(box->right(), chart->width());
    const QImage shot = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "direction-chart-readout.png");
    // The box is the surface colour inside its hairline border.
    const QColor inside = shot.pixelColor(int(box->right()) - 4, int(box->bottom()) - 3);
    EXPECT_EQ(inside.rgb() & 0xFFFFFF, 0xFFFFFFu);

    // At the trailing end the box moves inside the chart.
    chart->setSelected(600);
    const auto end = chart->readoutRect();
    ASSERT_TRUE(end);
    EXPECT_LE(end->right(), chart->width());
    EXPECT_LT(end->left() + end->width() / 2, *chart->xOf(600));

    hover(chart, QPointF(2, 2)); // over the legend, out of the plot
    EXPECT_FALSE(chart->selected());
}

TEST_F(Charts, DirectionChartWithoutValuesShowsItsNote) {
    auto in = delivery();
    for (auto& p : in.points) p.value.reset();
    auto* chart = new DirectionChart(in);
    layout->addWidget(chart);
    show();
    ASSERT_TRUE(chart->emptyNote());
    EXPECT_TRUE(chart->emptyNote()->isVisible());
    EXPECT_EQ(chart->emptyNote()->text(), QString::fromStdString(in.empty));
    EXPECT_EQ(chart->height(), 160);
    saveShot(chart->grab().toImage(), "direction-chart-empty.png");
    const DirectionChart full(delivery());
    EXPECT_EQ(full.emptyNote(), nullptr);
}

std::vector<Series::Bar> mcsBars() {
    std::vector<Series::Bar> bars;
    const std::vector<std::pair<int, int>> down{{0, 40}, {3, 120}, {7, 400}, {9, 260}};
    const std::vector<std::pair<int, int>> up{{0, 30}, {3, 200}, {7, 90}, {12, 50}};
    for (const auto& [mcs, n] : down) bars.push_back({Direction::downlink, std::to_string(mcs), mcs, n});
    for (const auto& [mcs, n] : up) bars.push_back({Direction::uplink, std::to_string(mcs), mcs, n});
    return bars;
}

const std::vector<std::string> mcsCategories{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

TEST_F(Charts, DistributionChartKeepsEmptySlotsAndFadesADirection) {
    auto* chart = new DistributionChart(mcsBars(), "MCS", mcsCategories, {Direction::uplink});
    layout->addWidget(chart);
    show();
    EXPECT_EQ(chart->height(), 150);
    EXPECT_EQ(chart->yTop(), 400);
    const QImage shot = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(shot, "distribution-chart.png");

    // MCS 12 is no category: not drawn. MCS 1 has no bars: its band stays empty.
    EXPECT_FALSE(chart->barRect({Direction::uplink, "12", 12, 50}));
    const QRectF empty = *chart->bandOf("1");
    int colored = 0;
    for (int x = int(empty.left()) + 1; x < int(empty.right()) - 1; ++x)
        for (int y = int(empty.top()); y < int(empty.bottom()) - 1; ++y) {
            const QColor c = shot.pixelColor(x, y);
            colored += c.saturation() > 60;
        }
    EXPECT_EQ(colored, 0);
    // Band order follows the categories.
    EXPECT_LT(chart->bandOf("3")->left(), chart->bandOf("7")->left());

    // The downlink bar at full colour, the uplink one blended at 0.35 over the background.
    const QColor background = shot.pixelColor(empty.center().toPoint());
    const QRectF downBar = *chart->barRect({Direction::downlink, "7", 7, 400});
    const QRectF upBar = *chart->barRect({Direction::uplink, "3", 3, 200});
    EXPECT_LT(downBar.right(), chart->barRect({Direction::uplink, "7", 7, 90})->left() + 0.5);
    EXPECT_EQ(shot.pixelColor(downBar.center().toPoint()).rgb() & 0xFFFFFF, blue);
    // Off the grid lines, which show through a faint bar.
    const QColor faded = shot.pixelColor(upBar.center().toPoint() + QPoint(0, 7));
    const QColor full = QColor::fromRgb(orange);
    const auto blend = [](int over, int under) { return 0.35 * over + 0.65 * under; };
    EXPECT_NEAR(faded.red(), blend(full.red(), background.red()), 2);
    EXPECT_NEAR(faded.green(), blend(full.green(), background.green()), 2);
    EXPECT_NEAR(faded.blue(), blend(full.blue(), background.blue()), 2);
    // The bar's top corners are rounded: the very corner pixel is background.
    const QColor corner = shot.pixelColor(int(downBar.left()), int(downBar.top()));
    EXPECT_GT(corner.lightness(), shot.pixelColor(downBar.center().toPoint()).lightness());
}

} // namespace
} // namespace veltrane
