// The time axis's widgets on the offscreen platform, painted into an image, over the generated
// four-hour session of the time axis model's benchmark, at a plot width of 1,680 points, full layout:
// - a full frame: every lane, strip, pointer mark and the tooltip painted (should stay within 8 ms
//   on one core, half a 60 Hz frame);
// - a hover step: the pointer moves and what it changes is painted again (every lane's pointer line
//   and band, and the tooltip with its readout), the drawn layers are not remade (within 2 ms);
// - a new model: the shown stretch clipped from the whole model, its layers drawn, the lanes updated
//   in place and painted (within 16 ms).

#include "OffscreenMain.hpp"
#include "TimeAxisSession.hpp"

#include "TimeAxisPointer.hpp"
#include "TimeAxisView.hpp"

#include "plots/TimeAxisModel.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace veltrane {
namespace {

constexpr double plotWidth = 1680;

struct Axis {
    std::shared_ptr<const TimeAxisModel> whole;
    TimeAxisPointer pointer;
    std::unique_ptr<OverviewTimeAxis> axis;
    QImage image;

    Axis() {
        const auto& g = bench::session(4);
        whole = std::make_shared<const TimeAxisModel>(TimeAxisModel::build(g.snapshot, g.lines));
        axis = std::make_unique<OverviewTimeAxis>(&pointer, [] { return std::nullopt; }, [](TimeAxisFocus) {});
        show(whole->shownSpan(std::nullopt, false));
        axis->resize(int(TimeAxisGeometry::plotInset + plotWidth), axis->sizeHint().height());
        axis->setAttribute(Qt::WA_DontShowOnScreen);
        axis->show();
        QApplication::processEvents();
        image = QImage(axis->size(), QImage::Format_ARGB32_Premultiplied);
        paint();
    }
    void show(PlotSpan span) {
        OverviewTimeAxis::Inputs in;
        in.model = std::make_shared<const TimeAxisModel>(whole->clipped(span));
        in.snapshot = bench::session(4).snapshot;
        in.layout = OverviewTimeAxis::Layout::full;
        axis->setInputs(std::move(in), plotWidth);
    }
    void paint() {
        image.fill(Qt::transparent);
        axis->render(&image);
    }
    // What a hover repaints: the pointer marks of every lane and the tooltip, each where it lies.
    void paintHover() {
        for (auto* lane : axis->lanes())
            if (auto* marks = lane->findChild<PointerMarks*>("PointerMarks"))
                marks->render(&image, lane->mapTo(axis.get(), QPoint(0, 0)));
        auto* tooltip = axis->tooltip();
        tooltip->render(&image, tooltip->pos());
    }
};

Axis& shared() {
    static Axis axis;
    return axis;
}

void BM_FullFrame(benchmark::State& state) {
    auto& a = shared();
    a.pointer.setHover(a.axis->inputs().model->domain.lower + 150);
    for (auto _ : state) {
        a.paint();
        benchmark::DoNotOptimize(a.image.constBits());
    }
    state.counters["lanes"] = double(a.axis->lanes().size());
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

void BM_HoverStep(benchmark::State& state) {
    auto& a = shared();
    const auto domain = a.axis->inputs().model->domain;
    const int drawn = a.axis->drawnBuilds();
    double t = domain.lower;
    for (auto _ : state) {
        t = t + 1 > domain.upper ? domain.lower : t + 1;
        a.pointer.setHover(t);
        a.pointer.setLocation(QPointF(TimeAxisGeometry::plotInset + (t - domain.lower) / (domain.upper - domain.lower) * plotWidth, 200));
        a.paintHover();
        benchmark::DoNotOptimize(a.image.constBits());
    }
    if (a.axis->drawnBuilds() != drawn) state.SkipWithError("a hover remade the drawn layers");
}
BENCHMARK(BM_HoverStep)->Unit(benchmark::kMillisecond);

void BM_NewModel(benchmark::State& state) {
    auto& a = shared();
    const auto whole = a.whole->domain;
    double end = whole.upper;
    for (auto _ : state) {
        // A stretch one second on, as a live session's next snapshot shows it.
        end = end - 1 < whole.lower + 300 ? whole.upper : end - 1;
        a.show(PlotSpan{end - 300, end});
        a.paint();
        benchmark::DoNotOptimize(a.image.constBits());
    }
}
BENCHMARK(BM_NewModel)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) { return veltrane::bench::offscreenMain(argc, argv); }
