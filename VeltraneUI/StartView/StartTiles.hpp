#pragma once

// Two small pieces of the start window: the line that announces a newer release, and the large
// tile that offers one of its main actions.
//
// Threads: the main thread only.

#include "ReleaseURL.hpp"
#include "ColorPair.hpp"
#include "Theme.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace veltrane {

class ClampedText;
class InkLabel;
class UpdateChecker;

// Shown exactly while the checker (which may be absent) knows of a newer release: "Veltrane <v> is
// out", its notes in at most two lines (all of them as the tooltip), and "Download", which opens the
// release's page when it is an https address. While the settings cannot be saved it says so under
// the notes: the release it records as announced is announced again at the next start.
class UpdateLine : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLine(UpdateChecker* updates, URLOpener open = {}, QWidget* parent = nullptr);
    // Follows another checker (none: hidden).
    void setUpdates(UpdateChecker* updates);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<UpdateChecker> updates_;
    URLOpener open_;
    QString download_;
    InkLabel* title_;
    ClampedText* notes_;
    InkLabel* saveProblem_;
    QMetaObject::Connection saves_;
};

// A tile clickable over its whole area: an icon tile, a title and a line of text.
class StartTile : public QAbstractButton {
    Q_OBJECT
public:
    StartTile(const QString& title, const QString& text, const QString& symbol, const BannerColors& colors,
              std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veltrane
