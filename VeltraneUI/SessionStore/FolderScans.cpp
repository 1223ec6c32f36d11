#include "FolderScans.hpp"

#include "library/LibraryText.hpp"
#include "library/RecordingLibrary.hpp"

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

} // namespace veltrane
