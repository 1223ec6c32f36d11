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

class InkLabel;
class UpdateChecker;

// Text in at most two lines at the widget's width, the second cut with an ellipsis.
class TwoLineText : public QWidget {
    Q_OBJECT
public:
    TwoLineText(const QFont& font, Ink ink, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines `text` shows in at `width`: none for no text, at most two.
    static QStringList lines(const QString& text, const QFont& font, int width);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Ink ink_;
};

// Shown exactly while the checker (which may be absent) knows of a newer release: "Veltrane <v> is
// out", its notes in at most two lines (all of them as the tooltip), and "Download", which opens the
// release's page when it is an https address.
class UpdateLine : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLine(UpdateChecker* updates, URLOpener open = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<UpdateChecker> updates_;
    URLOpener open_;
    QString download_;
    InkLabel* title_;
    TwoLineText* notes_;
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
