#pragma once

// The Events tab's filter bar: a chip per category with its count in the whole timeline, on while
// its category is shown, on one shared background; the shown count and "Only notices and failures"
// beside the chips when all fits in one row, else under the wrapped chips, trailing.
//
// Threads: the main thread only.

#include "snapshot/TimelineEntry.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QLabel;

namespace veltrane {

class InkLabel;
namespace TimelineRows {
struct Filter;
}

// A category's chip: its title and the count, on while its category is shown.
class EventChip : public QAbstractButton {
    Q_OBJECT
public:
    EventChip(TimelineEntry::Category category, QWidget* parent = nullptr);
    TimelineEntry::Category category() const { return category_; }
    void setCount(std::int64_t count);
    std::int64_t count() const { return count_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void describe();
    TimelineEntry::Category category_;
    std::int64_t count_ = 0;
};

class EventFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit EventFilterBar(QWidget* parent = nullptr);
    void setCounts(const std::array<std::int64_t, 8>& counts);
    void setFilter(const TimelineRows::Filter& filter);
    void setStatus(const QString& status);
    const std::vector<EventChip*>& chips() const { return chips_; }
    QCheckBox* problemsBox() const { return problems_; }
    QLabel* statusLabel() const;
    QWidget* chipGroup() const { return group_; }
    // Whether the status sits beside the chips.
    bool oneRow() const { return oneRow_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void chipClicked(TimelineEntry::Category category);
    void onlyProblemsChanged(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int oneRowWidth() const;
    QWidget* group_;
    QWidget* status_;
    InkLabel* statusText_;
    QCheckBox* problems_;
    std::vector<EventChip*> chips_;
    bool oneRow_ = true;
};

} // namespace veltrane
