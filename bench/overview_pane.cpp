// A new snapshot applied to a shown Overview pane with 20 findings, one of them open, on the
// offscreen platform: the verdict block and the next step take the new model's inputs, lay out and
// paint what changed. The model is built before the loop (its own cost is bench_overview_model's). Two cases:
// a live snapshot that leaves the findings as they were (the usual one), and one in which every
// finding's texts changed, so that every card is rebuilt. Target: at most 5 ms per update.

#include "OffscreenMain.hpp"
#include "OverviewVerdict.hpp"

#include "hints/base/HintResults.hpp"
#include "overview/OverviewModel.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// A session of ten minutes judged with 20 findings, each with a window and three evidence rows;
// `round` changes the measured numbers in their texts.
OverviewModel model(int round, double now) {
    SessionSnapshot snapshot;
    snapshot.start = 1700000000;
    snapshot.now = now;
    HintReport report;
    report.outcome = Outcome::apSide;
    for (int i = 0; i < 20; ++i) {
        Hint hint;
        hint.rule = RuleName(fmt::format("rule-{}", i));
        hint.outcome = i % 3 == 0 ? Outcome::apSide : Outcome::rfEnvironment;
        hint.title = fmt::format("Finding number {}", i + 1);
        hint.shortText = fmt::format("{}% of the AP\u2019s data not delivered the first time", 10 + i + round);
        hint.text = hint.shortText + ", with BA success at 61% over the window.";
        hint.window = TimeWindow{snapshot.start + 10 * i, snapshot.start + 10 * i + 60};
        hint.evidence = {{"BA success downlink", fmt::format("{}%", 61 + round), "< 90%", Evidence::Source::sensor},
                         {"BA success uplink", "98%", "\u2265 95%", Evidence::Source::sensor},
                         {"the AP\u2019s frames sent again", "12%", std::nullopt, Evidence::Source::mist}};
        report.hints.push_back(std::move(hint));
    }
    snapshot.report = report;
    return OverviewModel::build(snapshot, nullptr);
}

OverviewVerdict::Inputs inputs(const OverviewModel& m) {
    return {m.verdict, m.chips, std::nullopt, false, false, {RuleName("rule-3")}, m.clientAddresses, std::nullopt, true, true};
}

void BM_OverviewPaneUpdate(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    const OverviewModel models[2] = {model(0, 1700000600), model(changed ? 1 : 0, 1700000601)};
    QWidget host;
    host.resize(1400, 1000);
    auto* layout = new QVBoxLayout(&host);
    auto* verdict = new OverviewVerdict(inputs(models[0]), {});
    auto* next = new OverviewNext(models[0].next);
    layout->addWidget(verdict);
    layout->addWidget(next);
    layout->addStretch(1);
    host.show();
    QApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        const auto& m = models[++round % 2];
        verdict->setInputs(inputs(m));
        next->setNext(m.next);
        // Layout, the deletion of rebuilt cards' old content, and the paint of what changed into
        // the window's backing store.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    state.counters["findings"] = double(models[0].verdict.findings.size());
}
BENCHMARK(BM_OverviewPaneUpdate)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) { return veltrane::bench::offscreenMain(argc, argv); }
