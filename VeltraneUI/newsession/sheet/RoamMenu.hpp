#pragma once

// The roam target control of the sheet: a two-entry picker while Mist offers no access point, else
// a button that opens the list of "Automatic", the searchable access points and "Channel". What is
// offered and in which order is the model's; the views show it and hand each choice to it.
//
// Threads: the main thread only.

#include "NewSessionModel.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veltrane {

class HousePicker;

// "Automatic", "Channel", or the chosen AP's name (its MAC without one); "AP" when the chosen AP
// is no longer offered.
std::string roamChoiceText(const newsession::RoamChoice& choice, const std::optional<newsession::RoamAP>& chosen);

// One access point row of the list, with the heading above it when one is due.
struct RoamRowValue {
    std::optional<std::string> heading;
    std::string title;
    std::optional<std::string> detail;
    bool selected = false;
    MACAddress mac;
    friend bool operator==(const RoamRowValue&, const RoamRowValue&) = default;
};

// The rows of the shown entries: a heading only with a known client AP, at the first entry and at
// every change of heading text over the shown (filtered) list.
std::vector<RoamRowValue> roamRows(const std::vector<newsession::RoamAP>& shown, const std::optional<MACAddress>& clientAP,
                                   const std::optional<std::string>& clientBand, const newsession::RoamChoice& choice);

// How the access points sit in the list: a note when there is none, a plain column of up to 8
// rows, a scroll view of fixed height beyond.
struct RoamListArea {
    enum class Kind { none, column, scrolled };
    Kind kind = Kind::none;
    std::optional<int> height; // the scroll view's, in points
    friend bool operator==(const RoamListArea&, const RoamListArea&) = default;
};
RoamListArea roamListArea(std::size_t entries);

// A row of the list: the checkmark (clear unless selected), the title, the detail in the secondary
// style; the accent at 0.14 behind a selected row. The whole padded area takes the click.
class RoamRow : public QAbstractButton {
    Q_OBJECT
public:
    RoamRow(const QString& title, std::optional<QString> detail, bool selected, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QString detail() const { return detail_.value_or(QString()); }
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> detail_;
    bool selected_;
};

class NewSessionRoamList : public QWidget {
    Q_OBJECT
public:
    NewSessionRoamList(NewSessionModel& model, std::function<void()> done, QWidget* parent = nullptr);
    QLineEdit* filter() const { return filter_; }
    // The AP rows as now shown, in order.
    std::vector<RoamRow*> apRows() const;
    QScrollArea* scrollArea() const { return scroll_; }

private:
    void refresh();
    void choose(newsession::RoamChoice choice);
    NewSessionModel& model_;
    std::function<void()> done_;
    RoamRow* automatic_;
    RoamRow* channel_;
    QLineEdit* filter_;
    QWidget* area_;
    QVBoxLayout* areaLayout_;
    QScrollArea* scroll_ = nullptr;
};

class NewSessionRoamMenu : public QWidget {
    Q_OBJECT
public:
    explicit NewSessionRoamMenu(NewSessionModel& model, QWidget* parent = nullptr);
    bool isOpen() const { return open_; }
    void setOpen(bool open);
    HousePicker* picker() const { return picker_; }
    QPushButton* button() const { return button_; }
    // The open popup's list; none while closed.
    NewSessionRoamList* list() const;
    QWidget* popup() const { return popup_; }

Q_SIGNALS:
    void openChanged(bool open);

private:
    void refresh();
    NewSessionModel& model_;
    HousePicker* picker_;
    QPushButton* button_;
    QPointer<QWidget> popup_;
    bool open_ = false;
    bool syncing_ = false;
};

} // namespace veltrane
