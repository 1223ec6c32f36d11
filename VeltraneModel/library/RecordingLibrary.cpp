/*
 * Lists a recordings folder and gives one summary per subfolder that has a metadata file, decoding
 * that file only when its stamp differs from the cached one. load takes the folder's scanning lock
 * and calls scan, which copies the folder's cache out, works on the copy without holding `state_`,
 * and stores a freshly built map in its place. forget removes one entry from the stored map, so
 * the next scan finds no stamp to compare and decodes again. insertNewestFirst uses the same
 * comparison as scan's sort, so a list stays in one order whichever of the two placed a recording.
 */
#include "library/RecordingLibrary.hpp"

#include "library/LibraryText.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace veltrane {

RecordingLibrary& RecordingLibrary::shared() {
    // Never destroyed: a scan on a thread of its own may still run while the program exits, after
    // the destructors of statics have run.
    static RecordingLibrary* const library = new RecordingLibrary();
    return *library;
}

std::int64_t RecordingLibrary::decodes() const {
    std::lock_guard lock(state_);
    return decodes_;
}

// None when stat fails, which scan takes to mean that the folder is no recording.
static std::optional<RecordingLibrary::Stamp> stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    RecordingLibrary::Stamp stamp;
    // Seconds and nanoseconds joined in one number: 5 s and 20 ns give 5'000'000'020.
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

// A file that cannot be read gives none instead of ending the whole scan. The summary made without
// metadata is cached under the file's stamp like any other, so the file is not tried again until
// it changes.
static std::optional<SessionMetadata> readOrNone(const std::filesystem::path& folder) {
    try {
        return SessionDirectory(folder).readMetadata();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a comes before b in a scan's order; the names as composed.
static bool before(const RecentRecording::Fields& a, const std::string& nameA, const RecentRecording::Fields& b,
                   const std::string& nameB) {
    // A recording without a start counts as 0 and so comes after those that have a later one. Two
    // equal recordings give false both ways round, as std::sort requires.
    const double startA = a.started.value_or(0), startB = b.started.value_or(0);
    if (startA != startB) return startA > startB;
    return nameA > nameB;
}

std::vector<RecentRecording> RecordingLibrary::scan(const std::filesystem::path& folder) {
    const auto folderKey = standardised(folder).string();
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        std::lock_guard lock(state_);
        folders_.erase(folderKey);
        return {};
    }

    FolderMap cached;
    {
        std::lock_guard lock(state_);
        if (auto found = folders_.find(folderKey); found != folders_.end()) cached = found->second;
    }
    // Built from nothing rather than by updating `cached`, so that folders gone from the listing
    // drop out of the cache.
    FolderMap fresh;
    std::int64_t decoded = 0;
    std::vector<RecentRecording> result;
    for (auto end = std::filesystem::directory_iterator(); listing != end; listing.increment(error)) {
        if (error) break;
        const auto& entry = *listing;
        const auto url = entry.path();
        if (url.filename().string().starts_with(".")) continue;
        std::error_code typeError;
        // A link is not followed: the listing shows what the folder itself holds.
        if (!entry.is_directory(typeError) || typeError || entry.is_symlink(typeError)) continue;
        auto stamp = stampOf(url / SessionDirectory::metadataName);
        if (!stamp) continue;
        auto key = standardised(url).string();
        RecentRecording recording;
        if (auto found = cached.find(key); found != cached.end() && found->second.stamp == *stamp) {
            recording = found->second.recording;
        } else {
            recording = RecentRecording::make(url, readOrNone(url));
            // Counts the attempt, so a file that failed to decode is counted too.
            ++decoded;
        }
        // Stored before the source and the held mark are added: both can change while the stamp
        // stays the same. A cached "Mist" would be added a second time by the next scan, and a
        // cached held mark would outlast the session.
        fresh.insert_or_assign(std::move(key), Entry{*stamp, recording});
        if (::access((url / SessionDirectory::mistName).c_str(), F_OK) == 0) recording = recording.withSource("Mist");
        if (RecordingReservation::isHeld(url)) recording = recording.asHeld();
        result.push_back(std::move(recording));
    }
    {
        std::lock_guard lock(state_);
        folders_.insert_or_assign(folderKey, std::move(fresh));
        decodes_ += decoded;
    }

    // Newest first; equal starts by name, the greater first, names compared in composed form.
    std::vector<std::pair<std::string, std::size_t>> names;
    names.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) names.emplace_back(LibraryText::composed(result[i]->name), i);
    // Positions are sorted instead of recordings, so that `names` and `result` stay aligned and
    // each name is composed once, not at every comparison.
    std::vector<std::size_t> order(result.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return before(*result[a], names[a].first, *result[b], names[b].first);
    });
    std::vector<RecentRecording> sorted;
    sorted.reserve(result.size());
    // Recordings are moved out only now, since the comparison above reads them through `result`.
    for (auto i : order) sorted.push_back(std::move(result[i]));
    return sorted;
}

// `sorted` must already be in scan's order, because the place is found by binary search: among
// starts 300, 200 and 100, a start of 250 goes to index 1. Nothing looks for a duplicate, so a
// recording already in the list would stand there twice.
void RecordingLibrary::insertNewestFirst(std::vector<RecentRecording>& sorted, RecentRecording recording) {
    const auto name = LibraryText::composed(recording->name);
    // A few names composed for the search, rather than the whole list's for a sort.
    const auto at = std::upper_bound(sorted.begin(), sorted.end(), recording,
                                     [&](const RecentRecording& value, const RecentRecording& element) {
                                         return before(*value, name, *element, LibraryText::composed(element->name));
                                     });
    sorted.insert(at, std::move(recording));
}

// Lookup and creation share one hold of `state_`, so two threads cannot make two locks for one
// folder. `state_` is released on return, before the caller locks the result, which keeps the
// scanning lock the outer one.
std::mutex& RecordingLibrary::scanning(const std::filesystem::path& folder) {
    std::lock_guard lock(state_);
    auto& found = scanning_[standardised(folder).string()];
    if (!found) found = std::make_unique<std::mutex>();
    return *found;
}

std::vector<RecentRecording> RecordingLibrary::load(const std::filesystem::path& folder) {
    // The mutex is not recursive: a caller that already holds scanning(folder) must call scan
    // instead.
    std::lock_guard lock(scanning(folder));
    return scan(folder);
}

void RecordingLibrary::forget(const std::filesystem::path& recording) {
    const auto recordingPath = standardised(recording);
    const auto recordingKey = recordingPath.string();
    // Has to equal the key scan stored the folder under, hence the parent of the standardised
    // path. An unknown folder or recording changes nothing.
    const auto folderKey = recordingPath.parent_path().string();
    std::lock_guard lock(state_);
    if (auto found = folders_.find(folderKey); found != folders_.end()) found->second.erase(recordingKey);
}

std::vector<RecentRecording> scanRecordingFolder(const std::filesystem::path& folder) {
    return RecordingLibrary::shared().load(folder);
}

} // namespace veltrane
