/*
 * Lays out the start window and keeps its parts in step. The first show creates the loader, which
 * delivers either a list to setRecordings() or a folder without an answer to setSilent(); both run
 * through setRecordings(), which updates the filter column and the list. A query changed in either
 * of those comes back through setQuery() and is handed to both. Opening the recordings folder is
 * the one job done on another thread, and its result returns to the main thread before any member
 * is touched.
 */
#include "StartView.hpp"

#include "AppSettings.hpp"
#include "Environment.hpp"
#include "FolderScans.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "LoadsRecordings.hpp"
#include "Palette.hpp"
#include "RecordingMenu.hpp"
#include "RevealFile.hpp"
#include "StartFilters.hpp"
#include "StartRecordings.hpp"
#include "StartTiles.hpp"
#include "StorePort.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "UpdateChecker.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <system_error>

namespace veltrane {

namespace {

// The setter and the lookup share this key. It names a dynamic property, so any widget can carry a
// checker without a class of its own.
constexpr const char* checkerProperty = "veltraneUpdateChecker";

// The filter column's ground: the panel colour with a hairline along its trailing edge.
class FilterColumn : public QWidget {
public:
    explicit FilterColumn(QWidget* parent) : QWidget(parent) {
        setObjectName("filterColumn");
        setFixedWidth(StartFilters::columnWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), resolve(Theme::panel, this));
        // The last pixel column. The one-pixel right margin of the column's layout and the
        // filters' width of columnWidth - 1 keep it uncovered.
        painter.fillRect(QRect(width() - 1, 0, 1, height()), resolve(Theme::hairline, this));
    }
};

} // namespace

void setUpdateChecker(QWidget* container, UpdateChecker* checker) {
    // Stored as QObject* because the lookup asks the variant for exactly that type. The property
    // does not own the checker, which must outlive the lookups.
    container->setProperty(checkerProperty, QVariant::fromValue(static_cast<QObject*>(checker)));
}

UpdateChecker* updateChecker(const QWidget* widget) {
    for (auto* at = widget; at; at = at->parentWidget()) {
        const auto value = at->property(checkerProperty);
        // A property set to a null checker is still valid, so the walk ends there with null: a
        // container can shut out the checker of its ancestors.
        if (value.isValid()) return qobject_cast<UpdateChecker*>(value.value<QObject*>());
    }
    return nullptr;
}

// The references are bound once, here, so a given `inUse` or `dialogs` must outlive the view.
StartView::StartView(AppSettings& settings, Actions actions, QWidget* parent, RecordingsInUse* inUse,
                     RecordingDialogs* dialogs)
    : QWidget(parent), settings_(settings), actions_(std::move(actions)),
      inUse_(inUse ? *inUse : RecordingsInUse::shared()), dialogs_(dialogs ? *dialogs : RecordingDialogs::standard()),
      openFolder_(openFolderWithDesktop) {
    setObjectName(QStringLiteral("StartView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    column_ = new FilterColumn(this);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 1, 0);
    filters_ = new StartFilters({[this](const RecordingQuery& query) { setQuery(query); },
                                 [this](bool searching) {
                                     searching_ = searching;
                                     // The two shortcuts are created only at the end of the
                                     // constructor, so this callback must not run before then.
                                     returnKey_->setEnabled(!searching);
                                     enterKey_->setEnabled(!searching);
                                 }},
                                column_);
    filters_->setFixedWidth(StartFilters::columnWidth - 1);
    columnLayout->addWidget(filters_);
    column_->hide();
    row->addWidget(column_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("startScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    // Made without a parent: the scroll area takes ownership in setWidget() below.
    centering_ = new QWidget;
    centering_->setObjectName("startCentering");
    centering_->installEventFilter(this);
    auto* centered = new QHBoxLayout(centering_);
    centered->setContentsMargins(0, 0, 0, 0);
    block_ = new QWidget(centering_);
    block_->setObjectName("startBlock");
    block_->setMaximumWidth(blockWidth);
    centered->addWidget(block_);
    blockLayout_ = new QVBoxLayout(block_);
    blockLayout_->setContentsMargins(56, 64, 56, 64);
    blockLayout_->setSpacing(30);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto* title = new InkLabel("Veltrane", systemFont(30, QFont::Bold, false), Ink::primary(), block_);
    title->setObjectName("startTitle");
    auto* subtitle = new InkLabel("Record one client\u2019s link from beside it and find which side the problem is on.",
                                  systemFont(15, QFont::Normal, false), Ink::secondary(), block_);
    subtitle->setObjectName("startSubtitle");
    subtitle->setWordWrap(true);
    heading->addWidget(title);
    heading->addWidget(subtitle);
    blockLayout_->addLayout(heading);

    notices_ = new QWidget(block_);
    notices_->setObjectName("startNotices");
    noticeLines_ = new QVBoxLayout(notices_);
    noticeLines_->setContentsMargins(0, 0, 0, 0);
    noticeLines_->setSpacing(6);
    notices_->hide();
    blockLayout_->addWidget(notices_);

    // Starts without a checker, because the view may not yet have the ancestors that carry one;
    // showEvent() looks it up.
    updateLine_ = new UpdateLine(nullptr, {}, block_);
    blockLayout_->addWidget(updateLine_);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    auto* live = new StartTile("Live session", "On the sensor, next to the client", "dot.radiowaves.left.and.right",
                               BannerColors::blue, [this] { if (actions_.newLive) actions_.newLive(); }, block_);
    live->setObjectName("newSession");
    auto* open = new StartTile("Open a recording", "Play it back, or drop a folder here", "folder",
                               BannerColors::grey, [this] { if (actions_.open) actions_.open(); }, block_);
    open->setObjectName("openRecording");
    tiles->addWidget(live, 1, Qt::AlignTop);
    tiles->addWidget(open, 1, Qt::AlignTop);
    blockLayout_->addLayout(tiles);
    silent_ = new InkLabel(QString(), textFont(TextStyle::callout), Ink::secondary(), block_);
    silent_->setObjectName("folderSilent");
    silent_->setWordWrap(true);
    silent_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    silent_->hide();
    blockLayout_->addWidget(silent_);
    // The stretch must stay the last item, since setRecordings() inserts the list at count() - 1.
    // With the six items added here that is index 5, right after the silent line.
    blockLayout_->addStretch(1);

    scroll_->setWidget(centering_);
    // The scroll area fills its widget with the palette's colour; the view's surface shows instead.
    centering_->setAutoFillBackground(false);
    row->addWidget(scroll_, 1);

    // Return runs "Live session", but never while a search is typed.
    returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    // Qt has separate codes for the main Return key and the keypad's Enter, hence two shortcuts.
    // click() sends both down the same path as a mouse click on the tile.
    for (auto* key : {returnKey_, enterKey_}) {
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, live, &QAbstractButton::click);
    }
}

void StartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at every show, so a view moved under another ancestor picks up that one's checker. The
    // loader below is made only once, and takes scans_ as it is at that moment.
    updateLine_->setUpdates(updateChecker(this));
    // Loaded once the view is in its window, so that a list given to the window is the one shown.
    if (!loader_)
        loader_ = new LoadsRecordings(
            this, settings_, inUse_, [this](std::vector<RecentRecording> found) { setRecordings(std::move(found)); },
            scans_, [this](const std::filesystem::path& folder) { setSilent(folder); });
}

void StartView::setSilent(const std::filesystem::path& folder) {
    // What is listed belongs to a folder that is no longer the one asked for.
    setRecordings({});
    // The text is set and shown only after setRecordings(), which hides this line; in the other
    // order the message would vanish at once.
    silent_->setText(QStringLiteral("The folder %1 does not answer.").arg(isolatedName(QString::fromStdString(folder.string()))));
    silent_->show();
}

std::optional<QString> StartView::silence() const {
    // isHidden() asks about the line's own flag. isVisible() would also be false while the window
    // itself is not shown, and the message would be missed.
    if (silent_->isHidden()) return std::nullopt;
    return silent_->text();
}

void StartView::setNotices(const QStringList& notices) {
    // takeAt() hands over the layout item but leaves the label with its parent, so both are
    // deleted here. Taking index 0 until nothing is left avoids skipping items as they move up.
    while (auto* item = noticeLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& text : notices) {
        auto* line = new InkLabel(text, textFont(TextStyle::callout), Palette::fixedRed, notices_);
        line->setObjectName("startNotice");
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        noticeLines_->addWidget(line);
    }
    notices_->setVisible(!notices.isEmpty());
}

QStringList StartView::notices() const {
    QStringList texts;
    // The labels themselves are the only record of the notices, so the answer is read back from
    // them in layout order.
    for (int i = 0; i < noticeLines_->count(); ++i)
        if (auto* line = qobject_cast<InkLabel*>(noticeLines_->itemAt(i)->widget())) texts << line->text();
    return texts;
}

// An activation before the first show finds no loader and is skipped, as the show itself creates
// one. The event still goes on to the base class.
bool StartView::event(QEvent* event) {
    // Its window's activation reaches every shown widget of it.
    if (event->type() == QEvent::WindowActivate && loader_) loader_->refresh();
    return QWidget::event(event);
}

void StartView::setRecordings(std::vector<RecentRecording> recordings) {
    // Every scan of the folder delivers a list, and with it the folder has answered; the filters
    // and the cards (and a menu or dialog open on one) stay while it is the one shown.
    if (!silent_->isHidden()) silent_->hide();
    // A first delivery of no recordings also ends here, since recordings_ starts empty: the column
    // stays hidden and no list is made.
    if (recordings == recordings_) return;
    recordings_ = std::move(recordings);
    const bool any = !recordings_.empty();
    filters_->setRecordings(recordings_);
    column_->setVisible(any);
    // The list is made at the first delivery that holds recordings and kept from then on. For
    // deliveries of 0, 3, 0 and 2 recordings it is created at the 3, emptied and hidden at the
    // second 0, then filled and shown again at the 2.
    if (!list_ && any) {
        StartRecordings::Actions actions;
        actions.openRecording = [this](const std::filesystem::path& folder) {
            if (actions_.openRecording) actions_.openRecording(folder);
        };
        // Goes through the view's own method, so the check for a folder and the guard against
        // repeated clicks apply to the list's link too.
        actions.showInFinder = [this] { showRecordingFolder(); };
        actions.queryChanged = [this](const RecordingQuery& query) { setQuery(query); };
        list_ = new StartRecordings(recordings_, query_, std::move(actions), inUse_, dialogs_, block_);
        // Before the closing stretch.
        blockLayout_->insertWidget(blockLayout_->count() - 1, list_);
    } else if (list_) {
        list_->setRecordings(recordings_);
    }
    if (list_) list_->setVisible(any);
}

void StartView::setQuery(const RecordingQuery& query) {
    if (query == query_) return;
    // Stored before the children are told: if one of them reports the same query back while taking
    // it, the comparison above ends the round instead of starting another.
    query_ = query;
    filters_->setQuery(query_);
    if (list_) list_->setQuery(query_);
}

void StartView::showRecordingFolder() {
    // A folder on a hung mount holds the thread that looks at it: never the window's, and one
    // thread however often the action is clicked.
    if (lookingAtFolder_) return;
    lookingAtFolder_ = true;
    // Copied here on the main thread, so the background work does not touch the settings.
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    const auto& port = (scans_ ? *scans_ : FolderScans::shared()).port();
    // The view may be destroyed while the look is under way. The work only carries the QPointer
    // along; it is tested and used in the queued call, on the thread where the view lives.
    port->background(StorePort::Work::blocking, [self = QPointer<StartView>(this), folder] {
        std::error_code error;
        // With the error code this overload does not throw: a missing or unreadable folder simply
        // gives false, and nothing is opened.
        const bool isFolder = std::filesystem::is_directory(folder, error);
        auto* application = QCoreApplication::instance();
        // During shutdown there may be no application left to post to, and the result is dropped.
        if (!application) return;
        // The application is the context object rather than the view, because the view may already
        // be gone when this thread posts the call.
        QMetaObject::invokeMethod(
            application,
            [self, folder, isFolder] {
                if (!self) return;
                // Cleared whether or not a folder was found, so the next click can look again.
                // Both reads and writes of the flag happen on the main thread, so it needs no
                // lock.
                self->lookingAtFolder_ = false;
                if (isFolder && self->openFolder_)
                    self->openFolder_(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
            },
            Qt::QueuedConnection);
    });
}

bool StartView::eventFilter(QObject* watched, QEvent* event) {
    // The width is already the new one when the resize event arrives. The event is passed on, so
    // the layout still handles it with the margins just set.
    if (watched == centering_ && event->type() == QEvent::Resize) center();
    return QWidget::eventFilter(watched, event);
}

// The side margins are worked out from the width: 1400 gives (1400 - 1000) / 2 = 200 each side,
// while 800 gives -100, raised to 0.
void StartView::center() {
    // Wider than the block: the rest is shared either side; narrower: the block takes it all.
    const int side = std::max(0, (centering_->width() - blockWidth) / 2);
    const auto margins = centering_->layout()->contentsMargins();
    // Margins are set only when they differ, since each change makes the layout start over.
    if (margins.left() != side || margins.right() != side) centering_->layout()->setContentsMargins(side, 0, side, 0);
}

void StartView::paintEvent(QPaintEvent*) {
    // This fill shows behind the whole block, because the scroll area's viewport and the centering
    // widget have their own background filling turned off.
    QPainter(this).fillRect(rect(), resolve(Theme::surface, this));
}

} // namespace veltrane
