// The Link pane's Mist tab made anew for one poll of a live session, as the pane does at each poll,
// after 1 h and after 8 h of polls with 6 client events a minute, on the offscreen platform: the
// old tab deleted, the new one built, laid out and painted. Goal: at most 16 ms a poll at both, so
// that a poll costs the same however long the session has run. Prints each figure with its goal and
// exits with 1 when one is missed.

#include "MistViews.hpp"

#include "mist/MistState.hpp"

#include <QApplication>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace veltrane {
namespace {

MistState stateAfter(double hours) {
    MistState state(MistSite{"site-1", "Head office"}, MistClientSummary{});
    state.polling = true;
    const double start = 1'700'000'000;
    MistClientUpdate update;
    update.polledAt = start + hours * 3600;
    state.setUpdate(update);
    std::vector<MistClientEvent> events;
    const int count = static_cast<int>(hours * 60 * 6);
    events.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto text = fmt::format(R"({{"type": "{}", "timestamp": {}, "text": "Client event number {}"}})",
                                      i % 2 ? "CLIENT_DNS_OK" : "CLIENT_ASSOCIATION", start + 10.0 * i, i);
        events.emplace_back(*MistJSON::decode(text));
    }
    state.events = std::move(events);
    return state;
}

// The median of a poll's tab over `rounds` polls, in milliseconds.
double pollMilliseconds(const MistState& state, int rounds) {
    QWidget host;
    host.resize(820, 760);
    auto* column = new QVBoxLayout(&host);
    QWidget* tab = nullptr;
    host.show();
    QApplication::processEvents();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto began = std::chrono::steady_clock::now();
        delete tab;
        tab = new MistLink(&state, nullptr, &host);
        column->addWidget(tab);
        QApplication::processEvents();
        host.repaint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace
} // namespace veltrane

int main(int, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    bool met = true;
    for (const double hours : {1.0, 8.0}) {
        const auto state = veltrane::stateAfter(hours);
        const double ms = veltrane::pollMilliseconds(state, 21);
        const bool ok = ms <= 16;
        met = met && ok;
        std::fputs(fmt::format("the Mist tab of a poll after {:.0f} h ({} client events): {:.2f} ms (goal: at most 16) {}\n",
                               hours, state.events->size(), ms, ok ? "met" : "MISSED")
                       .c_str(),
                   stdout);
    }
    return met ? 0 : 1;
}
