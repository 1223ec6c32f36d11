#pragma once

// The page a live session shows while it starts, until its first snapshot: the three start-up steps
// (radios, clock, client) with their marks and details, and after a failed start its message with
// the recoveries that fit. It follows the store's live state and acts only through the store.
//
// Threads: the main thread only.

#include "LiveTexts.hpp"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QPushButton;

namespace veltrane {

class InkLabel;
class SessionStore;
class SymbolLabel;
class SymbolMark;

class LiveProgress : public QWidget {
    Q_OBJECT
public:
    explicit LiveProgress(SessionStore& store, QWidget* parent = nullptr);
    // What the page shows now; none without a live state.
    const std::optional<ProgressTexts::Page>& shown() const { return shown_; }

private:
    struct StepLine {
        SymbolMark* mark;
        InkLabel* title;
        InkLabel* detail;
    };
    void refresh();

    QPointer<SessionStore> store_;
    std::optional<ProgressTexts::Page> shown_;
    QWidget* column_;
    std::array<StepLine, 3> steps_;
    SymbolLabel* failure_;
    QPushButton* resetRadios_;
    QPushButton* takeOver_;
};

} // namespace veltrane
