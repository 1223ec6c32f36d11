#pragma once

// The sheet that turns a capture file into a recording: the file's name, the read, the stations
// found with the address field, and the import. It shows its model's state and calls its model;
// `finished` gets the new recording's folder, `cancel` closes the sheet.
//
// Threads: the main thread only.

#include "HairlineTable.hpp"
#include "ImportCaptureModel.hpp"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace veltrane {

class InkLabel;
class SymbolLabel;

struct StationRow {
    MACAddress id;
    CaptureInventory::Transmitter station;
};

// One row of the stations table as drawn.
struct StationLine {
    std::vector<std::string> cells;
    bool isPrivate = false;
    friend bool operator==(const StationLine&, const StationLine&) = default;
};

using StationTable = HairlineTable<StationRow, StationLine>;

class ImportCaptureSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 660;
    static constexpr int sheetHeight = 520;

    // Takes the model as its child; window-modal over `parent`.
    ImportCaptureSheet(ImportCaptureModel* model, std::function<void(std::filesystem::path)> finished,
                       std::function<void()> cancel, QWidget* parent = nullptr);

    ImportCaptureModel& model() const { return *model_; }
    // The Import action: awaits the model's import and hands a folder to `finished`.
    void startImport();
    // The Cancel action: during an import, stops it (the sheet goes back to its table with the
    // choice kept once it has stopped); otherwise, or asked again while the import is stopping,
    // `cancel`.
    void cancelSheet();

    // Escape comes here.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void buildChoosing(const CaptureInventory& inventory);
    // The failure texts fitted to their labels' widths, as they are now.
    void fitTexts();
    // The selected station scrolled into view.
    void revealSelection();

    ImportCaptureModel* model_;
    std::function<void(std::filesystem::path)> finished_;
    std::function<void()> cancel_;
    QStackedWidget* states_;
    QWidget* reading_;
    QWidget* importing_;
    InkLabel* readingLabel_;
    InkLabel* importingLabel_;
    SymbolLabel* failed_;
    QWidget* choosing_ = nullptr;
    StationTable* table_ = nullptr;
    QLineEdit* address_ = nullptr;
    InkLabel* notAddress_ = nullptr;
    InkLabel* summary_ = nullptr;
    InkLabel* unused_ = nullptr; // the interfaces the import leaves out for the chosen client
    QCheckBox* leaveOut_ = nullptr;
    InkLabel* failure_;
    QString failureText_; // the import's failure as it reads, before it is fitted to its label
    QString failedText_;  // the read's failure likewise
    QPushButton* cancelButton_;
    QPushButton* importButton_;
};

} // namespace veltrane
