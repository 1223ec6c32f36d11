#pragma once

// The rows the new-session form is made of: the titled row, the source card, the label of one Mist
// search result, the client's and the session's entry fields, the roam target and compare-with rows,
// and the footer with its status line. What is typed goes to the model as typed; every check is
// the model's, and its outcome reaches the user as the footer's one sentence.
//
// Threads: the main thread only.

#include "BandChoice.hpp"
#include "ColorPair.hpp"
#include "mist/MistClientSearch.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace veltrane {

class ClampedText;
class FieldFrame;
class IconTile;
class InkLabel;
class NewSessionBandChoice;
class NewSessionChannelEntry;
class NewSessionModel;
class NewSessionRoamMenu;
class SymbolMark;

// Forwards every signal it is connected to, to one closure.
class ModelWatch : public QObject {
    Q_OBJECT
public:
    ModelWatch(std::function<void()> refresh, QObject* parent) : QObject(parent), refresh_(std::move(refresh)) {}
public Q_SLOTS:
    void poke() { refresh_(); }

private:
    std::function<void()> refresh_;
};

// Calls `refresh` after every change signal of the model (and of the settings' compare-with device
// and the updater's state), for views that read many fields through the model's rules.
void watchModel(NewSessionModel& model, QObject* receiver, std::function<void()> refresh);

// What the footer's status line says and whether it is red. The colour is decided apart from the
// text: a form problem is dimmed unless the decoder check also has a problem, a refused start and a
// Mist failure are red, a readiness wait is always dimmed.
struct StatusSources {
    std::optional<std::string> startError;
    std::optional<std::string> error;
    std::optional<std::string> problem;
    std::optional<std::string> decoderProblem; // none without a decoder result
    bool canStart = false;
    std::string startStatus;
};
struct StatusLine {
    std::string text;
    bool red = false;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};
std::optional<StatusLine> statusLine(const StatusSources& sources);
StatusSources statusSources(const NewSessionModel& model, const std::optional<std::string>& startError);

// A title in the secondary colour in a 110-wide column, then the content's column (6 apart).
class NewSessionRow : public QWidget {
    Q_OBJECT
public:
    NewSessionRow(const QString& title, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }
    void add(QWidget* widget);
    QString title() const;

private:
    InkLabel* title_;
    QVBoxLayout* content_;
};

// A selectable card: icon tile, title and sentence, the chosen mark. The whole card takes the
// click; it is checked (the accessible "selected") while chosen, and a click never unchecks it.
class NewSessionChoice : public QAbstractButton {
    Q_OBJECT
public:
    NewSessionChoice(const QString& title, const QString& text, const QString& symbol, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return isChecked(); }
    QColor borderColor() const;
    double borderWidth() const { return chosen() ? 1.5 : 1.0; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    void refreshLook();
    QString symbol_;
    IconTile* tile_ = nullptr;
    QHBoxLayout* row_;
    SymbolMark* mark_;
};

// One search result: the name (host name, else the MAC, else "unknown") over its detail, when it
// was seen and its band on the right. The whole padded rectangle takes the click.
class NewSessionResultLabel : public QAbstractButton {
    Q_OBJECT
public:
    NewSessionResultLabel(const NewSessionModel& model, const MistClientSummary& summary, QWidget* parent = nullptr);
    QString name() const;
    QString seen() const;
    QString band() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* name_;
    QLabel* seen_;
    QLabel* band_;
};

// The name a result is listed under.
std::string resultName(const MistClientSummary& summary);

// A framed single-line field bound to one text of the model: edits go to the setter as typed, the
// model's changes come back only when they differ, so the cursor stays put. The accessible name is
// `title`; the object name is given.
FieldFrame* boundField(NewSessionModel& model, const QString& objectName, const QString& title, const QString& prompt,
                       bool monospaced, const std::string& (NewSessionModel::*get)() const,
                       void (NewSessionModel::*set)(std::string), void (NewSessionModel::*changed)(),
                       QWidget* parent = nullptr);

// The channel entry with the note that a missing channel means a sweep.
QWidget* channelRowContent(NewSessionModel& model, QWidget* parent = nullptr);

// The roam target menu, the chosen AP's band choice, the typed channel while the choice is
// "Channel", and the note.
class NewSessionRoamTargetRow : public QWidget {
    Q_OBJECT
public:
    explicit NewSessionRoamTargetRow(NewSessionModel& model, QWidget* parent = nullptr);
    NewSessionRoamMenu* menu() const { return menu_; }
    NewSessionBandChoice* bandChoice() const { return bands_; }
    NewSessionChannelEntry* channelEntry() const { return channel_; }

private:
    void refresh();
    NewSessionModel& model_;
    NewSessionRoamMenu* menu_;
    QHBoxLayout* top_;
    QPointer<NewSessionBandChoice> bands_;
    std::optional<std::uint64_t> bandsFor_; // the AP the band choice was made for
    NewSessionChannelEntry* channel_;
};

// Where the "More" link of the compare-with note leads.
inline constexpr const char* definitionsAddress = "https://veltrane.app/help/definitions";

// The compare-with device, "Clear" while it holds any text, the note with its link, the remembered
// note, and this computer as the device while the field is empty.
class NewSessionCompareRow : public QWidget {
    Q_OBJECT
public:
    NewSessionCompareRow(NewSessionModel& model, std::function<void(const QUrl&)> openLink, QWidget* parent = nullptr);
    QLineEdit* field() const;
    QPushButton* clear() const { return clear_; }
    QLabel* note() const { return note_; }
    InkLabel* remembered() const { return remembered_; }
    QCheckBox* thisMac() const { return thisMac_; }

private:
    void refresh();
    NewSessionModel& model_;
    FieldFrame* frame_;
    QPushButton* clear_;
    QLabel* note_;
    InkLabel* remembered_;
    QCheckBox* thisMac_;
};

// The trailing status line (at most two lines), Cancel and the prominent Start, which is enabled
// while the form can start. The sheet owns the refused start's text and hands it in.
class NewSessionFooter : public QWidget {
    Q_OBJECT
public:
    NewSessionFooter(NewSessionModel& model, QWidget* parent = nullptr);
    void setStartError(std::optional<std::string> text);
    const std::optional<StatusLine>& shown() const { return shown_; }
    ClampedText* status() const { return status_; }
    QPushButton* cancel() const { return cancel_; }
    QPushButton* start() const { return start_; }

private:
    void refresh();
    NewSessionModel& model_;
    std::optional<std::string> startError_;
    std::optional<StatusLine> shown_;
    ClampedText* status_;
    QPushButton* cancel_;
    QPushButton* start_;
};

} // namespace veltrane
