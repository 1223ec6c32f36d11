#pragma once

// A layout that places its items in rows from the leading edge, `spacing` apart both ways, and
// starts a new row when the next item does not fit the width; its height follows its width.
//
// Threads: the main thread only.

#include <QLayout>
#include <QList>

namespace veltrane {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    int spacing() const { return gap_; }

private:
    // Lays the items out in `rect` (only measuring unless `apply`); the height used.
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    int gap_;
};

} // namespace veltrane
