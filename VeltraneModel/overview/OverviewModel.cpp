#include "overview/OverviewModel.hpp"

#include "live/plan/run/LiveState.hpp"
#include "snapshot/Format.hpp"

namespace veltrane {

bool OverviewModel::isRecording(const LiveState& live) {
    const auto& phase = live.phase;
    return phase.is<LiveState::Phase::Connecting>() || phase.is<LiveState::Phase::Discovering>() ||
           phase.is<LiveState::Phase::Focusing>() || phase.is<LiveState::Phase::Searching>();
}

std::string OverviewModel::clockText(double time) {
    return Format::timeOfDay(Format::currentZone(), time).substr(0, 8);
}

} // namespace veltrane
