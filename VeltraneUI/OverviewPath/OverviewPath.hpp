#pragma once

// The path diagram of the Overview: four zones side by side (client, air, AP, upstream), the wire
// drawing over them and the delivery figures over the air zone, 277 high across the width it is
// given. Every piece is a function of the model's path inputs; the diagram rebuilds its zones'
// contents only when those inputs change. Its one action copies the client's address.
//
// Threads: the main thread only.

#include "PathGeometry.hpp"

#include "ColorPair.hpp"

#include <QWidget>

#include <array>
#include <optional>

class QMenu;
class QPainter;

namespace veltrane {

class LineText;
class OverviewPath;

// QPainter draws the list in the widget's own coordinates, its colours for the widget's look.
QFont pathFont(const PathFont& font);
PathMeasure pathMeasure();
void paintPathShapes(QPainter& painter, const std::vector<PathShape>& shapes, const QWidget* widget);

// Parallel amber lines over the area, clipped to the zone's rounded rectangle; no pointer input.
class Hatch : public QWidget {
    Q_OBJECT
public:
    explicit Hatch(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One tile's readout: label line, value, quality pill and note line.
class PathReadout : public QWidget {
    Q_OBJECT
public:
    explicit PathReadout(OverviewModel::Tile tile, QWidget* parent = nullptr);
    const OverviewModel::Tile& tile() const { return tile_; }

private:
    OverviewModel::Tile tile_;
};

class PathZoneView : public QWidget {
    Q_OBJECT
public:
    PathZoneView(PathZoneState state, ColorPair ink, QWidget* content, QWidget* parent = nullptr);
    const PathZoneState& state() const { return state_; }
    ColorPair ink() const { return ink_; }
    Hatch* hatch() const { return hatch_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PathZoneState state_;
    ColorPair ink_;
    Hatch* hatch_ = nullptr;
};

// The client's address with its "Copy Address" menu, and the client's radio profile under it.
class PathClientContent : public QWidget {
    Q_OBJECT
public:
    PathClientContent(std::optional<std::string> address, std::optional<std::string> profile, QWidget* parent = nullptr);
    // The context menu: "Copy Address", of the client its diagram shows when it is in one.
    QMenu* makeMenu(QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    OverviewPath* diagram() const;
    QString address_;
};

// The wire drawing; it takes no pointer input.
class PathWireView : public QWidget {
    Q_OBJECT
public:
    explicit PathWireView(QWidget* parent = nullptr);
    void setInputs(const PathInputs& inputs);
    // The shapes for the present width.
    std::vector<PathShape> shapes() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PathInputs inputs_;
};

// One delivery row: its lines at the layout's font size, one element for assistive technology.
class PathDeliveryRow : public QWidget {
    Q_OBJECT
public:
    PathDeliveryRow(PathDelivery::Row row, double fontSize, bool cut, QWidget* parent = nullptr);
    const PathDelivery::Row& row() const { return row_; }
    double fontSize() const { return fontSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PathDelivery::Row row_;
    double fontSize_;
    bool cut_;
};

class OverviewPath : public QWidget {
    Q_OBJECT
public:
    explicit OverviewPath(const OverviewModel& model, QWidget* parent = nullptr);
    // Rebuilds what differs; equal inputs change nothing.
    void setModel(const OverviewModel& model);
    const PathInputs& inputs() const { return inputs_; }
    const std::array<PathZoneView*, 4>& zones() const { return zones_; }
    PathWireView* wire() const { return wire_; }
    const PathDelivery::Layout& delivery() const { return delivery_; }
    // How many times the zones were built.
    int builds() const { return builds_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void place();

    PathInputs inputs_;
    std::array<PathZoneView*, 4> zones_{};
    PathWireView* wire_;
    QWidget* deliveryLayer_;
    PathDelivery::Layout delivery_;
    std::optional<double> placedWidth_;
    int builds_ = 0;
};

} // namespace veltrane
