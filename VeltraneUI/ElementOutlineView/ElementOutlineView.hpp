#pragma once

// The decoded information elements of one captured frame as an expandable tree over a hairline
// table, with the raw bytes of the selected line below it; and the "Elements" section of the
// panes, which loads the outline through the window's store only while it is open.
//
// The section's load is keyed by its subject and, while a replay is paused, by the frame on screen:
// while live or playing a new frame does not reload (the outline would be read again every frame),
// only a new subject or opening the section does. A new key drops the running load's result,
// success or failure; closing the section keeps the last result, shown dimmed when it opens again
// until the new one arrives.
//
// Threads: the main thread only.

#include "HairlineTable.hpp"

#include "decode/outline/ElementOutline.hpp"

#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

class QLabel;
class QVBoxLayout;

namespace veltrane {

class HouseDisclosure;
class InkLabel;
class SessionStore;

// One line of the tree as the table draws it.
struct ElementLine {
    ElementOutline::Row row;
    bool open = false;

    friend bool operator==(const ElementLine&, const ElementLine&) = default;
};

// The bytes of the selected line.
class RowBytes : public QWidget {
    Q_OBJECT
public:
    explicit RowBytes(QWidget* parent = nullptr);
    void setRow(std::optional<ElementOutline::Row> row);
    // "4 bytes at offset 36", "1 byte".
    static std::string countText(const ElementOutline::Row& row);
    // The texts shown, top to bottom.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* stack_;
};

using ElementTable = HairlineTable<ElementOutline::Row, ElementLine>;

class ElementOutlineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxShownRows = 20;
    static constexpr double indent = 14;

    ElementOutlineView(std::shared_ptr<const ElementOutline> outline, std::set<std::int64_t> expanded = {},
                       std::optional<std::int64_t> selection = std::nullopt, QWidget* parent = nullptr);

    const std::shared_ptr<const ElementOutline>& outline() const { return outline_; }
    // Another outline of the same frame keeps what is open and selected.
    void setOutline(std::shared_ptr<const ElementOutline> outline);
    const std::set<std::int64_t>& expanded() const { return expanded_; }
    void toggle(std::int64_t id);
    ElementTable* table() const { return table_; }
    RowBytes* bytes() const { return bytes_; }
    // "<title> · frame 12 in capB.pcap"
    QString headText() const;

    // Left and Right on a selected row with children close and open it; other presses go on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showBytes();

    std::shared_ptr<const ElementOutline> outline_;
    std::set<std::int64_t> expanded_;
    ElementTable* table_;
    RowBytes* bytes_;
};

// An outline an enclosing view hands to the sections inside it, with its initial state.
struct ElementsPreset {
    std::shared_ptr<const ElementOutline> outline;
    std::set<std::int64_t> expanded;
    std::optional<std::int64_t> selection;

    friend bool operator==(const ElementsPreset&, const ElementsPreset&) = default;
};

// The environment value "elementsPreset": set on a container, read by the sections inside it.
void setElementsPreset(QWidget* container, std::optional<ElementsPreset> preset);
std::optional<ElementsPreset> elementsPreset(const QWidget* widget);

class ElementsDisclosure : public QWidget {
    Q_OBJECT
public:
    using Outline = std::shared_ptr<const ElementOutline>;
    // The last result of loading: the outline, or the error's sentence.
    using Read = std::variant<Outline, std::string>;
    // The identity of a load.
    struct Load {
        QVariant subject;
        std::optional<FrameReference> moment;
        friend bool operator==(const Load&, const Load&) = default;
    };
    // Calls back on the main thread with the outline, or throws it through `error`.
    using Loader = std::function<void(FrameReference, std::function<void(Outline, std::exception_ptr)>)>;

    // Loads through the store and follows its mode and playback.
    ElementsDisclosure(SessionStore& store, QVariant subject, std::optional<FrameReference> frame,
                       QWidget* parent = nullptr);
    // Loads through `loader`; `moving` says whether the session is live or playing.
    ElementsDisclosure(Loader loader, QVariant subject, std::optional<FrameReference> frame, bool moving = false,
                       QWidget* parent = nullptr);

    void setSubject(QVariant subject);
    void setFrame(std::optional<FrameReference> frame);
    void setMoving(bool moving);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    bool isLoading() const { return loading_; }
    const std::optional<Read>& read() const { return read_; }
    std::optional<Load> loadKey() const;

    HouseDisclosure* disclosure() const { return disclosure_; }
    // The outline on screen, none while a message shows.
    ElementOutlineView* outlineView() const { return view_; }
    // The message on screen ("Reading the frame…" or the error), empty while the outline shows.
    QString message() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void keyChanged();
    void showContent();
    std::optional<ElementsPreset> matchingPreset() const;

    Loader loader_;
    QVariant subject_;
    std::optional<FrameReference> frame_;
    bool moving_ = false;
    bool open_ = false;
    bool loading_ = false;
    std::optional<Read> read_;
    std::optional<Load> key_;
    std::uint64_t generation_ = 0;
    bool presetShown_ = false;

    HouseDisclosure* disclosure_;
    QWidget* content_;
    QVBoxLayout* contentStack_;
    InkLabel* message_;
    ElementOutlineView* view_ = nullptr;
};

} // namespace veltrane

Q_DECLARE_METATYPE(veltrane::ElementsPreset)
