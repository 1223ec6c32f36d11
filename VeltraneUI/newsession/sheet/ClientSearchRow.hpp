#pragma once

// The client section of Mist mode: the "Site" row with the site picker and the "Client" row with
// the search box, the bounded list of results (the typed MAC first), and the chosen client's
// details. The search runs 400 ms after the last change of the query, once for the last text; a
// change cancels the waiting or running search first.
//
// Threads: the main thread only.

#include "EntryRows.hpp"

#include "decode/base/MACAddress.hpp"
#include "mist/MistClientSearch.hpp"

#include <QAbstractButton>
#include <QPointer>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace veltrane {

class ActivityIndicator;
class ClampedText;
class NewSessionBox;
class NewSessionSitePicker;

// The result list's height: none until its content is measured, then the content's up to 330.
std::optional<int> resultsListHeight(double contentHeight);

// "Use <the MAC>" over "Mist polls this MAC on the site.": the typed text itself as the client.
class TypedMACRow : public QAbstractButton {
    Q_OBJECT
public:
    TypedMACRow(MACAddress mac, QWidget* parent = nullptr);
    QString title() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
};

class NewSessionSiteRow : public NewSessionRow {
    Q_OBJECT
public:
    explicit NewSessionSiteRow(NewSessionModel& model, QWidget* parent = nullptr);
    NewSessionSitePicker* picker() const { return picker_; }

private:
    NewSessionSitePicker* picker_;
};

class NewSessionClientRow : public NewSessionRow {
    Q_OBJECT
public:
    explicit NewSessionClientRow(NewSessionModel& model, QWidget* parent = nullptr);
    ~NewSessionClientRow() override;
    QLineEdit* searchField() const { return field_; }
    ActivityIndicator* progress() const { return progress_; }
    QWidget* resultsBlock() const { return results_; }
    QScrollArea* resultList() const { return list_; }
    ClampedText* moreNote() const { return note_; }
    NewSessionBox* details() const { return details_; }
    // The measured height of the list's content; 0 until measured.
    double resultsHeight() const { return resultsHeight_; }
    // Whether a search waits or runs under this row's task.
    bool searchRunning() const { return bool(search_); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restartSearch();
    void stopSearch();
    void refresh();
    void rebuildList();
    void rebuildDetails();
    void measure();
    NewSessionModel& model_;
    QLineEdit* field_;
    ActivityIndicator* progress_;
    QWidget* results_;
    QScrollArea* list_;
    QWidget* listContent_ = nullptr;
    ClampedText* note_;
    NewSessionBox* details_;
    QWidget* grid_ = nullptr;
    double resultsHeight_ = 0;
    std::unique_ptr<std::stop_source> search_;

    struct Listed {
        std::optional<MACAddress> typed;
        std::vector<MistClientSummary> results;
        friend bool operator==(const Listed&, const Listed&) = default;
    };
    std::optional<Listed> listed_;
    std::optional<std::vector<std::pair<std::string, std::string>>> rows_;
};

} // namespace veltrane
