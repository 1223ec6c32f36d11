// A painted frame of the hairline table on the offscreen platform, at 1,000 and 100,000 rows,
// scrolled to the middle: the rows built and painted are those near the visible part, so the
// larger table must paint within 1.5 times the smaller one's frame time.

#include "HairlineTable.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <string>

namespace veltrane {
namespace {

struct Entry {
    int id = 0;
};

struct EntryLine {
    QString text;
    bool operator==(const EntryLine&) const = default;
};

void BM_HairlineTableFrame(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_hairline_table";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);

    const auto rows = static_cast<int>(state.range(0));
    TableCopy<Entry> copy{{"Entry"}, [](const Entry& e) { return std::vector<std::string>{std::to_string(e.id)}; }};
    HairlineTable<Entry, EntryLine>::Drawing drawing{
        [](QPainter& p, const QRect& r, bool) { p.drawText(r, Qt::AlignVCenter, "Entry"); },
        [](const Entry& e, bool) { return EntryLine{QString("entry %1").arg(e.id)}; },
        [](QPainter& p, const EntryLine& l, const QRect& r, bool) { p.drawText(r, Qt::AlignVCenter, l.text); },
        [](const EntryLine& l) { return l.text; }};
    HairlineTable<Entry, EntryLine> table("Entries", 0, copy, drawing);
    std::vector<Entry> entries(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        entries[static_cast<std::size_t>(i)].id = i;
    table.setRows(std::move(entries));
    table.resize(600, 800);
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
    table.setSelection(rows / 2);
    QImage image(table.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        table.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_HairlineTableFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
