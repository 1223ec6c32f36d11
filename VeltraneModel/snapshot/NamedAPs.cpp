/*
 * Joins two AP lists in a fixed order, keeping duplicates; the second comes from the recording's
 * site list or else from Mist.
 */
#include "snapshot/NamedAPs.hpp"

namespace veltrane {

std::vector<SessionMetadata::AP> namedAPs(const std::optional<SessionMetadata>& metadata,
                                          const std::optional<MistState>& mist) {
    std::vector<SessionMetadata::AP> aps;
    if (metadata && metadata->aps) aps = *metadata->aps;
    if (metadata && metadata->siteAPs) {
        // A recorded site list that is empty also ends here, so Mist's devices stay out.
        aps.insert(aps.end(), metadata->siteAPs->begin(), metadata->siteAPs->end());
        return aps;
    }
    if (mist)
        if (const auto site = SessionMetadata::AP::fromMistDevices(*mist->aps))
            aps.insert(aps.end(), site->begin(), site->end());
    return aps;
}

} // namespace veltrane
