#include "panes/MistAP.hpp"

#include "snapshot/SessionSnapshot.hpp"

namespace veltrane {

MistAP MistAP::fromSnapshot(const SessionSnapshot& snapshot) {
    const auto& analyzer = *snapshot.analyzer;
    MistAP view;
    view.state = *snapshot.mist;
    view.table = analyzer.table;
    if (analyzer.client) view.mlo = analyzer.client->mlo();
    view.names = *snapshot.apNames;
    return view;
}

} // namespace veltrane
