#pragma once

// The start window's filter column: the search field and the lists of sites, APs, clients,
// outcomes and rules of all the window's recordings, each row with the number of recordings it
// covers. The counts are made once a list of recordings. The client rows are built only where the
// column shows them: "Show all" of tens of thousands of clients builds a screen's worth. A click on
// a row sets that facet of the query, or clears it when it already holds the row's value. The
// column keeps no copy of the query beyond the last one it was given or wrote: the window hands
// every change on to the list and back here.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "library/RecordingQuery.hpp"
#include "library/RecentRecording.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltrane {

class InkLabel;

// One row of a filter list: its label, a flexible space and, when given, its count. Clickable over
// its whole rectangle; a selected row sits on a rounded fill (its label is made semibold by the
// caller, its count here).
class FilterRow : public QAbstractButton {
    Q_OBJECT
public:
    FilterRow(QWidget* label, std::optional<int> count, bool selected, std::function<void()> action,
              QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    std::optional<int> count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> count_;
    bool selected_;
};

// The label of an outcome row: a small square of the outcome's colour and its word.
class OutcomeChoice : public QWidget {
    Q_OBJECT
public:
    OutcomeChoice(const RecordingQuery::OutcomeFilter& choice, const QFont& font, QWidget* parent = nullptr);
    static QString word(const RecordingQuery::OutcomeFilter& choice);
    static ColorPair color(const RecordingQuery::OutcomeFilter& choice);
};

class StartFilters : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        // The column wrote the query (a row, the search field or "Clear filters").
        std::function<void(const RecordingQuery&)> queryChanged;
        // The search field gained or lost the keyboard focus.
        std::function<void(bool)> searchingChanged;
    };

    explicit StartFilters(Bindings bindings, QWidget* parent = nullptr);

    static constexpr int columnWidth = 230;
    static constexpr std::size_t clientsShown = 5;

    void setRecordings(std::vector<RecentRecording> recordings);
    // The query as changed elsewhere (the list's chips); the search field follows its text.
    void setQuery(const RecordingQuery& query);
    const RecordingQuery& query() const { return query_; }
    bool searching() const { return searching_; }
    bool allClients() const { return allClients_; }
    QLineEdit* searchField() const { return search_; }

    // The clients a list shows, as places in `clients`: all of them when asked or when there are
    // five or fewer, else the first five and then the chosen one when it lies beyond them.
    static std::vector<std::size_t> visibleClients(const std::vector<RecordingQuery::Choices::Client>& clients,
                                                   bool all, const std::optional<MACAddress>& chosen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write(RecordingQuery query);
    void rebuild();
    FilterRow* makeRow(const QString& name, QWidget* label, std::optional<int> count, bool selected,
                       std::function<void(RecordingQuery&)> change, QWidget* parent);
    void addRow(const QString& name, QWidget* label, std::optional<int> count, bool selected, std::function<void(RecordingQuery&)> change);
    void addCommand(const QString& title, std::function<void()> action);

    Bindings bindings_;
    std::vector<RecentRecording> recordings_;
    // Counted once a list: "Show all" and a new query change no count.
    RecordingQuery::Choices choices_;
    RecordingQuery query_;
    bool searching_ = false;
    bool allClients_ = false;
    QLineEdit* search_;
    QScrollArea* scroll_;
    QWidget* sections_ = nullptr;
    QVBoxLayout* content_;
};

} // namespace veltrane
