/*
 * Sends every folder listing through one SharedReads, keyed by the folder's standardised path.
 * askWith() splits its request into one scan for each distinct parent folder and joins the answers
 * when the last has come.
 */
#include "FolderScans.hpp"

#include "library/LibraryText.hpp"
#include "library/RecordingLibrary.hpp"

#include <map>
#include <set>
#include <string>

namespace veltrane {

FolderScans::FolderScans(std::shared_ptr<StorePort> port, Scan scan)
    : port_(std::move(port)), reads_(scan ? std::move(scan) : Scan(scanRecordingFolder)) {}

FolderScans& FolderScans::shared() {
    // Never destroyed: a scan of a hung folder may outlive every static.
    static auto* const scans = new FolderScans(StorePort::qt());
    return *scans;
}

void FolderScans::ask(const std::filesystem::path& folder, QObject* context, Answer answer) {
    reads_.ask(port_, standardised(folder), context, std::move(answer));
}

void FolderScans::askWith(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& also,
                          QObject* context, Answer answer) {
    const auto shown = standardised(folder);
    // Folder -> the names of its recordings wanted. The scans list a folder by the standardised path
    // asked for, so a recording there is named by its last component alone.
    std::map<std::filesystem::path, std::set<std::string>> elsewhere;
    for (const auto& recording : also) {
        const auto standard = standardised(recording);
        // A recording inside the shown folder needs no scan of its own, as the folder's scan lists
        // it. Several recordings of one other parent share one entry, thus one scan.
        if (standard.parent_path() != shown) elsewhere[standard.parent_path()].insert(standard.filename().string());
    }
    if (elsewhere.empty()) return ask(folder, context, std::move(answer));
    struct Gathering {
        std::size_t waiting = 0;
        std::vector<RecentRecording> shown;
        std::vector<RecentRecording> also;
        Answer answer;
    };
    auto gathering = std::make_shared<Gathering>();
    // Set before the first ask, so that no early answer can bring it to zero. Two other folders
    // give 2 + 1 = 3.
    gathering->waiting = elsewhere.size() + 1;
    gathering->answer = std::move(answer);
    const auto oneMore = [gathering] {
        // Whichever scan answers last does the merge, so the order in which they end does not
        // matter.
        if (--gathering->waiting > 0) return;
        auto list = std::move(gathering->shown);
        for (auto& recording : gathering->also) RecordingLibrary::insertNewestFirst(list, std::move(recording));
        gathering->answer(list);
    };
    reads_.ask(port_, shown, context, [gathering, oneMore](const std::vector<RecentRecording>& found) {
        gathering->shown = found;
        oneMore();
    });
    for (auto& [parent, wanted] : elsewhere)
        reads_.ask(port_, parent, context, [gathering, oneMore, wanted = std::move(wanted)](const std::vector<RecentRecording>& found) {
            // The other folder may hold many more recordings; just those asked for by name are
            // kept.
            for (const auto& recording : found)
                if (wanted.contains(recording->name)) gathering->also.push_back(recording);
            oneMore();
        });
}

} // namespace veltrane
