#pragma once

// The state behind the import sheet: the capture file read into an inventory on a worker, the
// client's address (a station picked in the table or a typed address), and the import into a new
// recording folder, with Mist's events of the recorded span when a Mist site was saved.
//
// Threads: every field is read and written on the main thread. The read and the import run on
// threads of their own that work on copies taken when they start; their results and their progress
// come back to the main thread through the event loop and land nowhere once the model is gone. A
// model that goes stops its read and its running import, which then takes back the folder it had
// reserved.

#include "AppSettings.hpp"

#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "decode/base/MACAddress.hpp"
#include "host/AppBuild.hpp"
#include "recording/SessionMetadata.hpp"

#include <QObject>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

class QWidget;

namespace veltrane {

class FrameDecoder;
class MacClock;
class MistClient;
class RecordingReservation;
struct MistSeries;

// Inventories equal field by field.
bool sameInventory(const CaptureInventory& a, const CaptureInventory& b);

class ImportCaptureModel final : public QObject {
    Q_OBJECT
public:
    struct Choosing {
        CaptureInventory inventory;
        friend bool operator==(const Choosing& a, const Choosing& b) { return sameInventory(a.inventory, b.inventory); }
    };
    // The import's thread reads the inventory while it runs: the state shares the one the job holds
    // rather than keep a copy of its own (an inventory may hold thousands of interfaces and stations).
    struct Importing {
        std::shared_ptr<CaptureInventory> inventory;
        friend bool operator==(const Importing& a, const Importing& b) {
            return a.inventory == b.inventory ||
                   (a.inventory && b.inventory && sameInventory(*a.inventory, *b.inventory));
        }
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Reading {
        friend bool operator==(const Reading&, const Reading&) = default;
    };
    using State = std::variant<Choosing, Importing, Failed, Reading>;

    // How the import gets its Mist client from the settings' Mist setup; called on the import's
    // thread, may block and throw (a MistError, most often).
    using MistClientMaker = std::function<std::shared_ptr<const MistClient>(const AppSettings::MistSetup&)>;

    // How far the read or the import is: its phase, and the bytes of the file (the frames, while
    // decoding) done of the total.
    struct Progress {
        ImportPhase phase = ImportPhase::opening;
        std::int64_t done = 0;
        std::int64_t total = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // What the read and the import call of the kit; tests replace them.
    struct Work {
        // The file opened and inventoried, following `control`.
        std::function<std::pair<CaptureFile, CaptureInventory>(const std::filesystem::path&, const WalkControl&)> read;
        std::function<std::optional<std::string>()> locateTshark;
        std::function<std::string(const std::string& path, std::stop_token)> tsharkVersion;
        std::function<SessionMetadata(const CaptureFile&, const CaptureInventory&, MACAddress,
                                      const std::shared_ptr<RecordingReservation>&, std::optional<std::string>,
                                      const AppBuild&, const FrameDecoder&, std::stop_token, const ImportProgress&)>
            run;
        std::function<MistSeries(const MistClient&, const std::string& site, const SessionMetadata&, std::stop_token)>
            mistEvents;
        // The real kit's: CaptureFile::init with CaptureInventory::init, locateTshark,
        // readTsharkVersion, CaptureImport::run and ::mistEvents.
        static Work standard();
    };

    // `clock` gives the date of the folder's name; it must outlive the model.
    ImportCaptureModel(std::filesystem::path url, AppSettings& settings, MistClientMaker mistClient,
                       const MacClock& clock, Work work = Work::standard(), QObject* parent = nullptr);
    ~ImportCaptureModel() override;

    // The open panel "Import Capture" over `owner`'s window: one file, no folder, no filter; none
    // when cancelled or when the panel went with its window.
    using FileChooser = std::function<std::optional<std::filesystem::path>()>;
    static std::optional<std::filesystem::path> chooseCaptureFile(const FileChooser& chooser = {},
                                                                  QWidget* owner = nullptr);
    // The settings' Mist client with the standard token chain (environment, then the keyring).
    static std::shared_ptr<const MistClient> defaultMistClient(const AppSettings::MistSetup& setup);

    const std::filesystem::path& url() const { return url_; }
    const AppSettings& settings() const { return settings_; }
    const std::shared_ptr<const CaptureFile>& file() const { return file_; }
    const State& state() const { return state_; }
    const std::optional<MACAddress>& selection() const { return selection_; }
    const std::string& typed() const { return typed_; }
    const std::optional<std::string>& failure() const { return failure_; }
    // The running read's or import's progress as last told; none before its first word and in the
    // other states.
    const std::optional<Progress>& progress() const { return progress_; }
    // The running or last import's stop; none before the first import started.
    const std::optional<std::stop_source>& running() const { return running_; }
    // Ready once the running or last import's thread is done, what it had to take back taken back;
    // not valid before the first import started. Waiting for it needs no event loop.
    const std::shared_future<void>& importEnd() const { return importEnd_; }

    void setSelection(std::optional<MACAddress> selection);
    // While choosing: whether the import leaves out the inventory's stretch apart.
    void setLeaveOutApart(bool leaveOut);
    void setTyped(std::string typed);

    // The typed text (trimmed) parsed when not empty, even when it does not parse; else the selection.
    std::optional<MACAddress> chosenAddress() const;
    // The saved site (trimmed) when both the Mist API URL and the organisation are set and a site
    // was saved.
    std::optional<std::string> mistSite() const;
    // The inventory's stations while choosing; none otherwise.
    std::vector<CaptureInventory::Transmitter> stations() const;

    // Starts the read when the state is `reading` and no read runs yet. The model's end stops it.
    void readCapture();
    // Starts the import; `done` gets the new folder, or none when it failed or was cancelled.
    // False, with nothing changed and `done` never called, when there is no file, no chosen
    // address or the state is not `choosing`.
    bool importCapture(std::function<void(std::optional<std::filesystem::path>)> done);
    // Asks the running import to stop.
    void cancelImport();

Q_SIGNALS:
    void changed();

private:
    struct Read;
    void applyRead(std::shared_ptr<const CaptureFile> file, std::optional<CaptureInventory> inventory,
                   std::string failure);
    void applyProgress(Progress progress);
    // Tells this model, on the main thread, what a worker reports: at most once a thousandth of a
    // phase, so that a walk of millions of frames posts no more than that.
    ImportProgress relay();
    void setState(State state);

    const std::filesystem::path url_;
    AppSettings& settings_;
    std::shared_ptr<const CaptureFile> file_;
    State state_ = Reading{};
    std::optional<MACAddress> selection_;
    std::string typed_;
    std::optional<std::string> failure_;
    std::optional<Progress> progress_;
    std::stop_source reading_;
    std::optional<std::stop_source> running_;
    std::shared_future<void> importEnd_;
    MistClientMaker mistClient_;
    const MacClock& clock_;
    Work work_;
    bool readStarted_ = false;
};

// The station chosen before the user picks: the first that joined, else the first; none without.
std::optional<MACAddress> defaultStation(const std::vector<CaptureInventory::Transmitter>& stations);

} // namespace veltrane
