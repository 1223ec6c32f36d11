/*
 * Turns the state of the SessionStore and the PaneState into the sidebar's rows and footer, and
 * hands clicks back through callbacks. Static functions work out texts and colours from plain
 * values, and the widgets show the result. There are two refresh paths: follow() updates the pane
 * heading and the selection when the pane or the live state changes, while rebuildRecent()
 * replaces the recent rows when the store or the loaded list changes. The footer listens to the
 * store by itself. A click on a pane row just calls setPane(); the selection moves when
 * paneChanged comes back.
 */
#include "SessionSidebar.hpp"

#include "AppSettings.hpp"
#include "Environment.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "LoadsRecordings.hpp"
#include "Palette.hpp"
#include "RecordingMenu.hpp"
#include "SessionStore.hpp"
#include "StartRecordings.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "host/Notation.hpp"
#include "library/LibraryText.hpp"
#include "overview/CaptureHealth.hpp"
#include "overview/OverviewModel.hpp"
#include "snapshot/Format.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <regex>

namespace veltrane {

namespace {

// The size is passed along because a string_view need not end in a null byte.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString keyText(QKeyCombination key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

// Makes the labels inside a button transparent to the mouse, so that a press on the text reaches
// the button. It covers the children that exist at the time of the call, nested ones included, so
// call it after the content is built.
void passClicks(QWidget* button) {
    for (auto* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A circle of the status colour on a wider one of it at 22 %.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }
    void setColor(std::optional<ColorPair> color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor full = color_ ? resolve(*color_, this) : resolve(Ink::secondary(), this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(full, 0.22));
        painter.drawEllipse(QRectF(rect()));
        painter.setBrush(full);
        // 9 + 8 + 9 = 26, so the small circle sits in the middle of the fixed square.
        painter.drawEllipse(QRectF(9, 9, 8, 8));
    }

private:
    std::optional<ColorPair> color_;
};

// A button of its content alone, without chrome.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an empty body is needed; the child
    // widgets paint themselves.
    void paintEvent(QPaintEvent*) override {}
};

// The settings link: the symbol alone.
class SymbolLink : public QAbstractButton {
public:
    SymbolLink(std::string name, QWidget* parent) : QAbstractButton(parent), name_(std::move(name)) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSymbol(painter, name_, QRectF(rect()).adjusted(1, 1, -1, -1), resolve(Ink::secondary(), this));
    }

private:
    std::string name_;
};

} // namespace

SidebarRow::SidebarRow(const QString& title, const QString& shortcut, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // The title is drawn by a child label and the button's own text stays empty, so assistive
    // tools get the name from here.
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    title_ = new InkLabel(title, textFont(TextStyle::body), Ink::primary(), this);
    title_->setObjectName("rowTitle");
    row->addWidget(title_);
    row->addStretch(1);
    if (!shortcut.isEmpty()) {
        row->addSpacing(4);
        auto* keys = new InkLabel(shortcut, textFont(TextStyle::caption, QFont::Normal, true), Ink::secondary(), this);
        keys->setObjectName("rowShortcut");
        row->addWidget(keys);
    }
    // Runs last, once both labels exist.
    passClicks(this);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a row without an action ignores the
        // click.
        if (action) action();
    });
}

void SidebarRow::setSelected(bool selected) {
    // follow() calls this for the pane rows on each change; rows whose state stays the same skip
    // the new font and the repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    title_->setFont(textFont(TextStyle::body, selected ? QFont::DemiBold : QFont::Normal));
    update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    if (selected_) paintRowSelection(this);
}

std::optional<std::string> SidebarRecent::channelPart(const std::string& channel) {
    // Compiled once, on the first call. The search finds the part anywhere in the text: "5 GHz, ch
    // 36, 80 MHz" gives "ch 36". It is case-sensitive and wants exactly one space before the
    // digits.
    static const std::regex pattern("ch \\d+");
    std::smatch match;
    if (!std::regex_search(channel, match, pattern)) return std::nullopt;
    return match.str();
}

QString SidebarRecent::title(const RecentRecording& recent) {
    if (recent->label) return qText(*recent->label);
    if (recent->client) return ClientAddress::text(*recent->client);
    return qText(recent->name);
}

// `now` is in seconds since the epoch. Parts that are missing leave no stray separator: with a
// length and a channel but no start, the line holds two parts and one dot.
QString SidebarRecent::detail(const RecentRecording& recent, double now) {
    QStringList parts;
    if (auto started = recent.startedText(now)) parts << qText(*started);
    if (recent->length) parts << qText(Notation::duration(*recent->length));
    if (recent->channel)
        if (auto channel = channelPart(*recent->channel)) parts << qText(*channel);
    return parts.join(" \u00B7 ");
}

ColorPair SidebarRecent::markColor(const std::optional<Outcome>& outcome) {
    return outcome ? BannerColors::forOutcome(*outcome).ink : Theme::muted;
}

SidebarRecent::SidebarRecent(const RecentRecording& recent, double now, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), mark_(markColor(recent->outcome)) {
    setObjectName("sidebarRecent");
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(qText(recent.outcomeText())));
    setAccessibleName(title(recent));
    // Without an outcome the description stays empty, while the tooltip still shows what
    // outcomeText() gives.
    setAccessibleDescription(recent->outcome ? qText(outcomeHeadline(*recent->outcome)) : QString());
    // The left margin below is 8 of inset, 8 for the square and 8 of gap; it has to match the
    // square's x and width in paintEvent().
    auto* row = new QHBoxLayout(this);
    // The mark sits in the left inset, painted by the button.
    row->setContentsMargins(8 + 8 + 8, 4, 8, 4);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(1);
    // True just when title() falls through to the client's address, so this must follow the same
    // order as title().
    const bool monospaced = !recent->label && recent->client;
    auto* head = new LineText(title(recent), textFont(TextStyle::caption, QFont::Medium, monospaced), Ink::primary(), this);
    head->setObjectName("recentTitle");
    // Cutting in the middle keeps both the start and the end of a long title readable.
    head->setElideMode(Qt::ElideMiddle);
    auto* detailLine = new LineText(detail(recent, now), textFont(TextStyle::caption2), Ink::secondary(), this);
    detailLine->setObjectName("recentDetail");
    lines->addWidget(head);
    lines->addWidget(detailLine);
    row->addLayout(lines, 1);
    passClicks(this);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SidebarRecent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Centres the square on the first text line: the top margin of 4, plus half the line height,
    // minus half the square. With a height of 16 that is 4 + 8 - 4 = 8, so the square spans 8 to
    // 16 around the line's middle at 12.
    const int top = 4 + fontMetrics().height() / 2 - 4;
    path.addRoundedRect(QRectF(8, top, 8, 8), 2, 2);
    painter.fillPath(path, resolve(mark_, this));
}

SidebarStatus SidebarFooter::captureStatus(const CaptureHealth& health) {
    // Checked first, because the dropped count says nothing when drops are unknown. Slow ports are
    // not mentioned in this case.
    if (!health.dropsKnown) return {"Capture", "imported, drops unknown", Palette::amber};
    QString detail = health.dropped == 0 ? QString("no drops") : qText(Format::integer(health.dropped)) + " dropped";
    if (auto slow = health.slowPortsText()) detail += ", " + qText(*slow);
    // The colour is judged apart from the text: a capture with "no drops" still turns amber when
    // it is not reliable or has a slow port.
    const bool good = health.reliable && health.slowPorts.empty();
    return {"Capture", detail, good ? Palette::green : Palette::amber};
}

// A running live session wins over the snapshot, which is then not looked at. Once the session
// stops, or without one, the snapshot decides.
SidebarStatus SidebarFooter::statusLine(const std::optional<LiveState>& live, const std::optional<SessionSnapshot>& snapshot) {
    if (live && live->isRunning()) {
        SidebarStatus status;
        status.title = live->simulated ? QString("Simulated sensor") : qText(live->sensorName);
        QStringList rates;
        // The fixed order keeps the rates from swapping places; a radio without an entry is left
        // out.
        for (const Radio radio : {Radio::capA, Radio::capB})
            if (auto rate = live->framesPerSecond.find(radio); rate != live->framesPerSecond.end())
                rates << qText(rawValue(radio)) + ' ' + qText(Format::integer(rate->second)) + "/s";
        // Rates take precedence over the phase, so the phase text appears only while neither radio
        // has a rate. A phase not named below ends as "Sensor detached".
        if (!rates.isEmpty()) status.detail = rates.join(" \u00B7 ");
        else if (live->phase.is<LiveState::Phase::Connecting>()) status.detail = "Connecting";
        else if (live->phase.is<LiveState::Phase::Discovering>()) status.detail = "Looking for the client";
        else if (live->phase.is<LiveState::Phase::Focusing>()) status.detail = "Recording";
        else if (live->phase.is<LiveState::Phase::Searching>()) status.detail = "Searching again";
        else status.detail = "Sensor detached";
        // Without an answer from clientSilent() the colour stays unset and the dot uses the
        // secondary colour. Otherwise silence outweighs lag: lags of 0.4 and 1.2 give amber, since
        // one reaches 1.0, but red if the client is silent.
        if (const auto silent = clientSilent(*live)) {
            const bool lagging = std::any_of(live->lag.begin(), live->lag.end(), [](const auto& lag) { return lag.second >= 1.0; });
            status.color = *silent ? Palette::red : lagging ? Palette::amber : Palette::green;
        }
        return status;
    }
    if (!snapshot) return {"Capture", "\u2013", std::nullopt};
    return captureStatus(captureHealth(*snapshot));
}

SidebarStatus SidebarFooter::status() const { return statusLine(store_.live(), store_.snapshot()); }

SidebarFooter::SidebarFooter(SessionStore& store, std::function<void()> open, std::function<void()> settings, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName("sidebarFooter");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0); // the hairline, painted
    column->setSpacing(0);
    // A widget of its own, so that paintEvent() can fill the selection from its geometry and leave
    // the hairline above it free.
    row_ = new QWidget(this);
    column->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* button = new PlainButton(row_);
    button->setObjectName("footerStatus");
    button->setToolTip(plainToolTip("How the session was captured"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* inner = new QHBoxLayout(button);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    auto* dot = new StatusDot(button);
    // The header knows the dot just as a QWidget, because StatusDot is local to this source file.
    // follow() casts it back without a check, so nothing but a StatusDot may be stored here.
    dot_ = dot;
    inner->addWidget(dot);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    title_ = new InkLabel(QString(), textFont(TextStyle::body), Ink::primary(), button);
    title_->setObjectName("footerTitle");
    detail_ = new InkLabel(QString(), textFont(TextStyle::caption), Ink::secondary(), button);
    detail_->setObjectName("footerDetail");
    texts->addWidget(title_);
    texts->addWidget(detail_);
    inner->addLayout(texts, 1);
    button->setMinimumHeight(28);
    // The gear is added to row_, outside this button, and so keeps its own clicks.
    passClicks(button);
    connect(button, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open) open();
    });
    row->addWidget(button, 1);
    auto* gear = new SymbolLink("slider.horizontal.3", row_);
    gear->setObjectName("footerSettings");
    gear->setToolTip(plainToolTip("Settings"));
    connect(gear, &QAbstractButton::clicked, this, [settings = std::move(settings)] {
        if (settings) settings();
    });
    row->addWidget(gear);
    connect(&store, &SessionStore::liveChanged, this, &SidebarFooter::follow);
    connect(&store, &SessionStore::snapshotChanged, this, &SidebarFooter::follow);
    // Fills the labels for the first time; they are created with empty text and must exist by now.
    follow();
}

void SidebarFooter::follow() {
    const auto status = this->status();
    title_->setText(status.title);
    detail_->setText(status.detail);
    static_cast<StatusDot*>(dot_)->setColor(status.color);
}

void SidebarFooter::setSelected(bool selected) {
    selected_ = selected;
    update();
}

void SidebarFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve(Theme::panel, this));
    // The order matters: the selection covers the panel, and the hairline goes into the 1-pixel
    // top margin of the column.
    if (selected_) painter.fillRect(row_->geometry(), resolve(Theme::border, this));
    painter.fillRect(QRect(0, 0, width(), 1), resolve(Theme::hairline, this));
}

std::vector<RecentRecording> SessionSidebar::recent(const std::vector<RecentRecording>& recordings,
                                                    const std::optional<std::filesystem::path>& shown) {
    std::vector<RecentRecording> out;
    // Standardised once, outside the loop. Two spellings of the same folder then still compare as
    // equal.
    const auto skipped = shown ? std::optional(standardised(*shown)) : std::nullopt;
    for (const auto& recording : recordings) {
        // The limit counts the rows kept, not the entries read. Of eight recordings with the third
        // on screen, the result is 1, 2, 4, 5, 6 and 7, in the given order.
        if (out.size() == recentLimit) break;
        if (skipped && standardised(recording->url) == *skipped) continue;
        out.push_back(recording);
    }
    return out;
}

// The store, the pane state and the recordings in use are held by reference, so they must outlive
// the sidebar. Without `inUse` the shared instance is taken.
SessionSidebar::SessionSidebar(SessionStore& store, PaneState& panes, SidebarActions actions, QWidget* parent,
                               AppSettings* settings, RecordingsInUse* inUse)
    : QWidget(parent), store_(store), panes_(panes), actions_(std::move(actions)),
      settings_(settings), inUse_(inUse ? *inUse : RecordingsInUse::shared()) {
    setObjectName(QStringLiteral("SessionSidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("sidebarScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars off the column can still be scrolled with the wheel.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName("sidebarContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    // The keys of the menu's "New Session…" and "Open Recording…", written as this platform writes
    // them ("Ctrl+N" here).
    auto* newLive = new SidebarRow("New Session", keyText(Qt::CTRL | Qt::Key_N), [this] {
        if (actions_.newLive) actions_.newLive();
    }, content);
    newLive->setObjectName("newSessionRow");
    auto* open = new SidebarRow("Open Recording", keyText(Qt::CTRL | Qt::Key_O), [this] {
        if (actions_.open) actions_.open();
    }, content);
    open->setObjectName("openRecordingRow");
    column->addWidget(newLive);
    column->addWidget(open);
    paneHeading_ = new SidebarHeading("This recording", content);
    paneHeading_->setObjectName("paneHeading");
    column->addWidget(paneHeading_);
    for (const auto pane : Panes::sidebar) {
        auto* row = new SidebarRow(qText(title(pane)), QString(), [this, pane] { panes_.setPane(pane); }, content);
        row->setObjectName("paneRow" + qText(title(pane)));
        // Pushed in the order of Panes::sidebar; follow() pairs row and pane by index and depends
        // on it.
        paneRows_.push_back(row);
        column->addWidget(row);
    }
    // The recent rows get their own box, so that rebuildRecent() can empty its layout and hide it
    // without touching the pane rows.
    recentBox_ = new QWidget(content);
    recentBox_->setObjectName("recentBox");
    recentLayout_ = new QVBoxLayout(recentBox_);
    recentLayout_->setContentsMargins(0, 0, 0, 0);
    recentLayout_->setSpacing(2);
    column->addWidget(recentBox_);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Both callbacks read the members at the time of the click, so setOpenSettings() may be called
    // after construction.
    footer_ = new SidebarFooter(store, [this] { panes_.setPane(Pane::capture); }, [this] {
        if (openSettings_) openSettings_();
    }, this);
    outer->addWidget(footer_);
    // The sidebar paints the panel behind the column.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which switches the widget's background fill on.
    content->setAutoFillBackground(false);

    connect(&panes_, &PaneState::paneChanged, this, &SessionSidebar::follow);
    connect(&store, &SessionStore::liveChanged, this, &SessionSidebar::follow);
    connect(&store, &SessionStore::directoryChanged, this, &SessionSidebar::rebuildRecent);
    connect(&store, &SessionStore::stateChanged, this, &SessionSidebar::rebuildRecent);
    // Both need the widgets made above. The first rebuild runs with nothing loaded yet and hides
    // the recent box.
    follow();
    rebuildRecent();
}

void SessionSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loaded once the sidebar is in its window, so that a list given to the window is the one shown
    // (the session view builds the sidebar before it has a window).
    if (loading_) return;
    // Never reset, so hiding and showing the sidebar again does not start a second load. With
    // settings given, the list of the window is not asked for here.
    loading_ = true;
    if (settings_) {
        new LoadsRecordings(this, *settings_, inUse_, [this](std::vector<RecentRecording> list) {
            // Kept unfiltered, so that a later change of the shown directory can pick the rows
            // anew without loading again.
            loaded_ = std::move(list);
            rebuildRecent();
        });
    } else if (auto given = recentRecordings(this)) {
        loaded_ = std::move(*given);
        rebuildRecent();
    }
}

QString SessionSidebar::paneHeading(const std::optional<LiveState>& live) {
    return live && live->isRunning() ? "Recording" : "This recording";
}

void SessionSidebar::follow() {
    // Upper-cased here because setText() does not go through the SidebarHeading constructor, which
    // does it for the first text.
    paneHeading_->setText(paneHeading(store_.live()).toUpper());
    for (std::size_t i = 0; i < paneRows_.size(); ++i) paneRows_[i]->setSelected(panes_.pane() == Panes::sidebar[i]);
    footer_->setSelected(panes_.pane() == Pane::capture);
}

void SessionSidebar::rebuildRecent() {
    // Every scan of the folder and every change of the store asks again; the rows (and a menu or
    // dialog open on one) stay while the list is the one shown.
    auto shown = recent(loaded_, store_.shownDirectory());
    // shownRecent_ starts as none, which differs even from an empty list. The first call therefore
    // gets past this line and hides the box.
    if (shown == shownRecent_) return;
    shownRecent_ = shown;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted, the
    // widget first because it is reached through the item. The heading goes too and is made again
    // below. An empty layout gives null and ends the loop.
    while (auto* item = recentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    recentBox_->setVisible(!shown.empty());
    if (shown.empty()) return;
    auto* heading = new SidebarHeading("Recent", recentBox_);
    heading->setObjectName("recentHeading");
    recentLayout_->addWidget(heading);
    // Read once, so that the rows of one build are measured against the same moment. Their texts
    // stay as built until the list changes.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (const auto& recording : shown) {
        // A copy, since the click comes long after the local list is gone.
        const auto url = recording->url;
        auto* row = new SidebarRecent(recording, now, [this, url] {
            if (actions_.openRecording) actions_.openRecording(url);
        }, recentBox_);
        new RecordingMenu(row, recording, inUse_);
        recentLayout_->addWidget(row);
    }
}

void SessionSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole area, as the scroll area's viewport and content leave their background
    // unpainted.
    painter.fillRect(rect(), resolve(Theme::panel, this));
}

} // namespace veltrane
