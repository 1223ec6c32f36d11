#pragma once

// A numbered finding of the verdict as a card: its number (inked when it decides the verdict), its
// zone, title, tags and short text, the control that chooses its window, and the detail the "Why?"
// button opens; its menu copies the display filter of its window. Beside it the two small controls
// of the judged window: the finding's number badge and the banner's timeframe chip.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "RowWindow.hpp"

#include "overview/OverviewModel.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace veltrane {

class FindingNumber : public QWidget {
    Q_OBJECT
public:
    FindingNumber(int number, std::optional<ColorPair> ink, QWidget* parent = nullptr);
    int number() const { return number_; }
    const std::optional<ColorPair>& ink() const { return ink_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    std::optional<ColorPair> ink_;
};

// "Timeframe", the window's text and a cross on a capsule; a click judges the whole session.
class OverviewTimeframe : public QAbstractButton {
    Q_OBJECT
public:
    OverviewTimeframe(const QString& window, std::function<void()> clear, QWidget* parent = nullptr);
    void setWindow(const QString& window, std::function<void()> clear);
    QString window() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> clear_;
};

// A plain text button of the card: the window badge, the time link, or the disclosure.
class FindingButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { badge, link, disclosure };
    FindingButton(Look look, const QString& text, QWidget* parent = nullptr);
    Look look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

class OverviewFinding : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        OverviewModel::Finding finding;
        int number = 1;
        bool decides = false;
        bool open = false;
        std::optional<std::string> active; ///< the judged window's text while this finding's is judged
        bool selects = false; ///< a window can be chosen
        bool clears = false;  ///< the whole session can be chosen again
        std::vector<MACAddress> addresses; ///< for the display filter
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    struct Actions {
        std::function<void(const TimeWindow&)> selectWindow;
        std::function<void()> clearWindow;
        std::function<void()> toggle; ///< opens or closes the detail
    };

    OverviewFinding(Inputs inputs, Actions actions, QWidget* parent = nullptr);
    // Rebuilds the card's content only when the inputs changed.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // The card's context menu: "Copy Filter" with a window, empty without; it follows the card's
    // inputs while it is open.
    QMenu* makeMenu(QWidget* parent);
    std::vector<CopyItem> menuEntries() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What the card is made of; while it stays the same, new texts are set into the made widgets.
    struct Shape {
        int number = 0;
        std::optional<ColorPair> ink;
        std::vector<std::string> tags;
        int link = 0;
        bool more = false;
        bool open = false;
        bool extra = false;
        std::size_t evidence = 0;
        bool unconfirmed = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    static Shape shapeOf(const Inputs& inputs);
    void build();
    void refreshTexts();
    Inputs inputs_;
    Actions actions_;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    // The texts of the present content.
    class LineText* zone_ = nullptr;
    class InkLabel* title_ = nullptr;
    InkLabel* short_ = nullptr;
    FindingButton* link_ = nullptr;
    InkLabel* extra_ = nullptr;
    std::vector<InkLabel*> cells_;
};

} // namespace veltrane
