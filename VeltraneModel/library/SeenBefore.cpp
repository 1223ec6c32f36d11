/*
 * Reduces the shown session to the few values a search needs, then sorts the library's earlier
 * recordings newest first and splits them into those that share an AP and those that share only a
 * client address. The two lists never overlap; a recording that matches both ways stays with the
 * APs and has its folder noted. Groups for display and report lines are both derived from that
 * split. The cache keeps one answer beside the inputs that gave it and searches again when either
 * input differs.
 */
#include "library/SeenBefore.hpp"

#include "library/LibraryText.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/build/SessionJudgement.hpp"

#include <algorithm>

namespace veltrane {

using AP = SessionMetadata::AP;

std::optional<SeenBefore::Session> SeenBefore::Session::make(const SessionSnapshot& snapshot,
                                                             std::optional<std::filesystem::path> url) {
    const auto& metadata = *snapshot.metadata;
    if (!metadata) return std::nullopt;
    Session session;
    session.aps = SessionJudgement::servingAPs(snapshot);
    session.addresses = metadata->clientAddresses();
    session.ssid = SessionJudgement::firstSSID(snapshot);
    session.started = metadata->started;
    // Stored in standard form because the search compares it with standardised recording folders;
    // a raw path could fail to match its own recording.
    if (url) session.url = standardised(*url);
    return session;
}

static bool sharesAnAP(const std::vector<AP>& some, const std::vector<AP>& others) {
    return std::any_of(some.begin(), some.end(), [&](const AP& a) {
        return std::any_of(others.begin(), others.end(), [&](const AP& b) { return a.isSameAP(b); });
    });
}

static bool sharesAnAddress(const std::set<MACAddress>& a, const std::set<MACAddress>& b) {
    return std::any_of(a.begin(), a.end(), [&](MACAddress address) { return b.contains(address); });
}

// The one name the APs carry, when those that carry a name all carry the same; `none` says
// whether no AP carries a name at all.
static std::optional<std::string> oneName(const std::vector<const AP*>& aps, bool& none) {
    std::optional<std::string> name;
    none = true;
    for (const auto* ap : aps) {
        if (!ap->name) continue;
        // Reading the name is valid because it is set whenever none is false. Names A, absent, A
        // give A; names A, B give no name but leave none false, so the caller can tell a conflict
        // from a lack of names.
        if (!none && *ap->name != *name) return std::nullopt;
        name = ap->name;
        none = false;
    }
    return name;
}

SeenBefore SeenBefore::find(const std::vector<RecentRecording>& library, const Session& session) {
    std::vector<const RecentRecording*> earlier;
    for (const auto& recording : library) {
        // Strictly earlier: a recording with the same start time is left out, as is one without a
        // start time. The sort below relies on this when it reads each start unchecked.
        if (!recording->started || !(*recording->started < session.started)) continue;
        // Drops the shown session's own folder even when the start time listed for it is earlier.
        if (session.url && standardised(recording->url) == *session.url) continue;
        earlier.push_back(&recording);
    }
    std::stable_sort(earlier.begin(), earlier.end(),
                     [](const RecentRecording* a, const RecentRecording* b) { return *(*a)->started > *(*b)->started; });

    SeenBefore seen;
    std::vector<const RecentRecording*> candidates;
    for (const auto* recording : earlier) {
        const auto& fields = **recording;
        const bool sameAP = sharesAnAP(fields.aps, session.aps);
        if (sameAP) seen.ap.push_back(*recording);
        // A network name missing on either side does not rule out a match; two different names do.
        // This limits the client match only, so an AP match counts whatever the names are.
        const bool sameNetwork = !fields.ssid || !session.ssid || *fields.ssid == *session.ssid;
        if (sameNetwork && sharesAnAddress(fields.addresses, session.addresses)) {
            if (sameAP) seen.apAndClient.insert(fields.url);
            else seen.client.push_back(*recording);
        }
    }

    std::vector<const AP*> matched;
    for (const auto& mine : session.aps) {
        const bool found = std::any_of(seen.ap.begin(), seen.ap.end(), [&](const RecentRecording& recording) {
            return std::any_of(recording->aps.begin(), recording->aps.end(), [&](const AP& theirs) { return mine.isSameAP(theirs); });
        });
        if (found) matched.push_back(&mine);
    }
    // Several entries of the session can be the same AP. Three matched entries of which two are
    // the same AP leave two here, which sets severalAPs and leaves the name unset.
    std::vector<const AP*> distinct;
    for (const auto* ap : matched)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const AP* kept) { return ap->isSameAP(*kept); }))
            distinct.push_back(ap);
    seen.severalAPs = distinct.size() >= 2;
    if (distinct.size() == 1) {
        bool none = false;
        seen.apName = oneName(matched, none);
        // The recordings' names are consulted only when the session's own entries carry none.
        // Conflicting names in the session leave apName unset without this second look.
        if (none) {
            std::vector<const AP*> theirs;
            for (const auto& recording : seen.ap)
                for (const auto& ap : recording->aps)
                    if (std::any_of(matched.begin(), matched.end(), [&](const AP* mine) { return mine->isSameAP(ap); }))
                        theirs.push_back(&ap);
            seen.apName = oneName(theirs, none);
        }
    }
    return seen;
}

std::vector<std::pair<std::string, std::vector<RecentRecording>>> SeenBefore::groups() const {
    std::vector<std::pair<std::string, std::vector<RecentRecording>>> out;
    if (!ap.empty()) out.emplace_back(apName ? *apName : severalAPs ? "These APs" : "This AP", ap);
    if (!client.empty()) out.emplace_back(ap.empty() ? "This client" : "This client elsewhere", client);
    return out;
}

std::vector<SessionReport::Earlier> SeenBefore::earlier() const {
    std::vector<SessionReport::Earlier> lines;
    // The folder is looked up exactly as find stored it, not standardised, so both sides have the
    // same form.
    for (const auto& recording : ap)
        lines.push_back({recording->started.value_or(0), recording->outcome, true, apAndClient.contains(recording->url)});
    for (const auto& recording : client) lines.push_back({recording->started.value_or(0), recording->outcome, false, true});
    // Stable, so that at equal start times AP lines stay ahead of client lines.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const SessionReport::Earlier& a, const SessionReport::Earlier& b) { return a.started > b.started; });
    return lines;
}

const SeenBefore& SeenBeforeCache::seen(const SeenBefore::Session& session, const std::vector<RecentRecording>& library) {
    // The returned reference points into the kept answer and holds until a call with other inputs
    // replaces it.
    if (last_ && last_->session == session && last_->library == library) return last_->seen;
    auto answer = SeenBefore::find(library, session);
    ++finds_;
    last_ = Last{session, library, std::move(answer)};
    return last_->seen;
}

} // namespace veltrane
