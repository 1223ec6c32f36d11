// "Show all" in the start window's Client filter over a folder of 100,000 recordings of 65,000
// clients, on the offscreen platform: the GUI thread's work from the click to the column painted
// (the rows rebuilt, the events the click left run, one frame drawn), and a scroll of a screen down
// the long list with its frame. Both print the rows the column holds; the work is meant to stay
// within 50 ms, as for a list of six clients.

#include "OffscreenMain.hpp"
#include "StartFilters.hpp"

#include "library/RecentRecording.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr int recordings = 100'000;

std::vector<RecentRecording> library(int clients) {
    std::vector<RecentRecording> list;
    list.reserve(recordings);
    for (int i = 0; i < recordings; ++i) {
        RecentRecording::Fields fields;
        fields.name = "session-" + std::to_string(i);
        fields.url = std::filesystem::path("/recordings") / fields.name;
        fields.started = 1'752'580'800.0 - 60.0 * i;
        fields.site = "Site " + std::to_string(i % 7);
        fields.client = MACAddress(0x0600'0000'0000ULL + static_cast<std::uint64_t>(i % clients));
        fields.outcome = static_cast<Outcome>(i % 6);
        fields.findings = {RuleName("weakSignal"), RuleName(i % 2 ? "roamLoop" : "slowDHCP")};
        list.emplace_back(std::move(fields));
    }
    return list;
}

QAbstractButton* row(QWidget& column, const QString& name) {
    for (auto* button : column.findChildren<QAbstractButton*>("filterRow"))
        if (button->accessibleName() == name) return button;
    return nullptr;
}

struct Column {
    QWidget window;
    StartFilters* filters;
    QImage frame;
    int clients;

    explicit Column(int clients) : clients(clients) {
        filters = new StartFilters({}, &window);
        window.resize(StartFilters::columnWidth, 900);
        filters->resize(StartFilters::columnWidth, 900);
        filters->setRecordings(library(clients));
        window.show();
        QApplication::processEvents();
        frame = QImage(window.size(), QImage::Format_RGB32);
    }
    // Runs what the click or scroll left for the event loop, then draws the column once.
    void settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    std::size_t rows() const { return static_cast<std::size_t>(window.findChildren<QAbstractButton*>("filterRow").size()); }
};

void BM_ShowAllClients(benchmark::State& state) {
    Column column(static_cast<int>(state.range(0)));
    const QString showAll = QString("Show all %1").arg(column.clients);
    std::size_t rows = 0;
    for (auto _ : state) {
        row(column.window, showAll)->click();
        column.settle();
        state.PauseTiming();
        rows = column.rows();
        row(column.window, "Show fewer")->click();
        column.settle();
        state.ResumeTiming();
    }
    state.counters["clients"] = column.clients;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ShowAllClients)->Arg(6)->Arg(65'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollAllClients(benchmark::State& state) {
    Column column(static_cast<int>(state.range(0)));
    row(column.window, QString("Show all %1").arg(column.clients))->click();
    column.settle();
    auto* bar = column.filters->findChild<QScrollArea*>("filterScroll")->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // A screen further down each time, from the top again at the end.
        const int next = (++step * 900) % std::max(1, bar->maximum());
        bar->setValue(next);
        column.settle();
    }
    state.counters["clients"] = column.clients;
    state.counters["rows"] = static_cast<double>(column.rows());
}
BENCHMARK(BM_ScrollAllClients)->Arg(65'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace veltrane

int main(int argc, char** argv) { return veltrane::bench::offscreenMain(argc, argv); }
