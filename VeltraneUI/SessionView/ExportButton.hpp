#pragma once

// The toolbar's export button: the icon only, enabled while the store's session can be exported,
// its help saying why not otherwise.
//
// Threads: the main thread only.

#include <QToolButton>

#include <functional>

namespace veltrane {

class SessionStore;

class ExportButton final : public QToolButton {
    Q_OBJECT
public:
    ExportButton(SessionStore& store, std::function<void()> exportFiles, QWidget* parent = nullptr);

    // The help the button gives for the store's state now.
    static QString help(const SessionStore& store);

protected:
    void changeEvent(QEvent* event) override;

private:
    void follow();
    void paintIcon();

    SessionStore& store_;
};

} // namespace veltrane
