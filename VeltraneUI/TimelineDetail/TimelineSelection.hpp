#pragma once

// The Events tab's column for the selected entry: its heading, facts and raw text and, for an
// entry from a captured frame, that frame: tshark's decode of every field, or the capture opened
// in Wireshark at the frame (the file shown in the file manager and a display filter to copy when
// there is no Wireshark). The decoded text and the last failure to open Wireshark outlive changes
// of the selection; both follow the entry's id.
//
// Threads: the main thread only.

#include "CaptureOpener.hpp"
#include "FrameDetail.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltrane {

class SessionStore;

class TimelineSelection : public QWidget {
public:
    TimelineSelection(SessionStore& store, CaptureOpener& opener, QWidget* parent = nullptr);

    // The entry shown (a copy; none for no selection) with the snapshot it belongs to.
    void setEntry(const TimelineEntry* entry, const SessionSnapshot& snapshot);

    FrameDetail& frameDetail() { return frameDetail_; }
    const std::optional<QString>& openFailure() const { return openFailure_; }

private:
    void rebuild();
    void addFrameBlock(QVBoxLayout* column, const TimelineEntry& entry);
    void openWireshark(const std::filesystem::path& file, std::int64_t frame);
    void decode(Radio radio, std::int64_t frame);

    SessionStore& store_;
    CaptureOpener& opener_;
    FrameDetail frameDetail_;
    std::optional<QString> openFailure_;
    std::optional<TimelineEntry> entry_;
    double macTime_ = 0;
    double start_ = 0;
    QVBoxLayout* content_;
    QWidget* body_ = nullptr;
    bool settling_ = false; // a new entry is being taken: one rebuild after it
};

} // namespace veltrane
