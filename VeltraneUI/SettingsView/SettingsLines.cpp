/*
 * Turns settings, check results and session counts into the sentences and the height that the
 * settings window shows. The functions keep no state and touch no widget: values come in as
 * arguments, and text or a number goes back. Where several cases could apply, the tests run from
 * the most specific to the general, so their order decides the wording. The path helpers work on
 * the characters alone and never ask the file system.
 */
#include "SettingsLines.hpp"

#include "host/IsolatedText.hpp"
#include "host/ReferenceFlow.hpp"
#include "mist/MistError.hpp"
#include "newsession/MistProblemText.hpp"

#include <QString>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>

namespace veltrane::SettingsLines {

// The inner max keeps the upper bound from falling below 0, which std::clamp requires. With the
// default cap, a content of 1200 gives 860 and one of 500 stays 500.
double fittingHeight(double content, double maxHeight) { return std::clamp(content, 0.0, std::max(0.0, maxHeight)); }

std::string mistCheckLine(const MistSelf& self, const std::string& orgID) {
    // The token's holder, a name from Mist, stands isolated before our words.
    const std::string holder = self.name ? isolated(*self.name) : self.email ? isolated(*self.email) : std::string("token");
    const MistAccess access(self, orgID);
    // Tested before the role and the sites, so an account without access is never reported as
    // having 0 sites.
    if (!access.clientData) return holder + ": no access to this org.";
    if (access.orgRole) return holder + ": " + *access.orgRole + " on the org.";
    const auto sites = access.siteIDs.size();
    // One site gives "1 site."; 0 or 3 give "0 sites." and "3 sites.".
    return holder + ": " + std::to_string(sites) + " site" + (sites == 1 ? "" : "s") + ".";
}

std::string mistCheckFailure(std::exception_ptr error) {
    try {
        // A null error skips the rethrow and, like the errors not answered here, goes on to the
        // general sentence at the end.
        if (error) std::rethrow_exception(error);
    } catch (const MistError& mist) {
        if (mist.kind() == MistError::Kind::noToken) return "No token saved yet.";
    } catch (...) {
    }
    return newsession::mistProblemText(error);
}

std::string tsharkLine(const std::optional<TsharkCheck>& check) {
    if (!check) return "Checking";
    if (const auto version = check->version()) return "Version " + version->description();
    // Something was found at a path but no version could be read from it, which is told apart from
    // finding nothing.
    if (check->path) return "Did not run";
    return "Not found";
}

std::string referenceNote(std::string_view url, std::string_view rate) {
    if (url.empty()) return "No flow. This Mac compares only with its own traffic.";
    // Parsed with the same function and both fields together, so a bad rate also makes a good
    // address unusable here.
    if (ReferenceFlow::parse(url, rate)) return "This Mac fetches a small file over the client\u2019s AP to get Block Acks to compare.";
    return "Not a usable URL and rate.";
}

std::string updateLine(bool checkForUpdates, const std::optional<UpdateChecker::State>& state, std::string_view feedHost) {
    if (!checkForUpdates) return "Veltrane does not look for new releases.";
    // The inner test keeps an empty optional from being dereferenced. No state, or one that is
    // neither of the two, falls through to the last sentence.
    if (const auto* upToDate = state ? std::get_if<UpdateChecker::UpToDate>(&*state) : nullptr)
        return upToDate->running + " is the latest release.";
    if (const auto* available = state ? std::get_if<UpdateChecker::Available>(&*state) : nullptr)
        return "Veltrane " + available->release.version + " is out.";
    return "Veltrane asks " + std::string(feedHost) + " once a day and sends nothing else.";
}

std::string urlHost(std::string_view url) {
    // Strict mode leaves the URL empty when the text does not parse, and an empty URL has an empty
    // host.
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    return parsed.host().toLower().toStdString();
}

std::string lastPathComponent(std::string_view path) {
    // For "/a/b/" the last character that is no slash is at 3, the trimmed text is "/a/b", its
    // last slash is at 2, and "b" remains. Text made of slashes alone gives "/", and empty text
    // stays empty.
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.empty() ? std::string() : std::string("/");
    const auto trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::optional<std::string> recordingsNote(std::size_t recording, const std::vector<std::string>& elsewhere,
                                          std::string_view home) {
    if (recording == 0) return std::nullopt;
    constexpr std::string_view next = "the new folder is used from the next session on.";
    // Sessions bound to another folder come first, since a folder can be named only when there is
    // exactly one. With 3 recording and 1 of them elsewhere, the note speaks of that one.
    if (elsewhere.size() == 1)
        return fmt::format("A session records into {} until it ends; {}", abbreviatedHome(elsewhere.front(), home), next);
    if (!elsewhere.empty())
        return fmt::format("{} sessions record into the folders they began in until they end; {}", elsewhere.size(), next);
    if (recording == 1) return std::string("A session records now: a folder chosen here is used from the next session on.");
    return fmt::format("{} sessions record now: a folder chosen here is used from the next session on.", recording);
}

std::string abbreviatedHome(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    // A home of "/" would turn every absolute path into a "~" path, so nothing is shortened then.
    if (home.empty() || home == "/") return std::string(path);
    if (path == home) return "~";
    // The separator after the prefix must match too: with home "/Users/a", "/Users/a/rec" gives
    // "~/rec" while "/Users/ab/rec" stays whole. The size test comes first so that the index is in
    // range.
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
    return std::string(path);
}

} // namespace veltrane::SettingsLines
