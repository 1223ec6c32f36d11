/*
 * Shows the import model as a dialog with one page for each of its states: reading, choosing,
 * importing, failed. User input goes only to the model's setters; the model answers with
 * changed(), and refresh copies its whole state back into the widgets. That circle ends because
 * the setters ignore equal values. The choosing page needs the inventory, so it is built the first
 * time that state appears and kept from then on. Long messages are kept whole in the sheet and cut
 * anew to fit whenever their width changes.
 */
#include "ImportCaptureSheet.hpp"

#include "Environment.hpp"
#include "ImportTexts.hpp"
#include "InkText.hpp"
#include "LiveWidgets.hpp"
#include "Palette.hpp"
#include "StartRecordings.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "snapshot/Format.hpp"
#include "HouseControls.hpp"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The columns of the stations table: their widths (0: the rest) and alignments, 12 apart.
struct Column {
    const char* head;
    int width;
    Qt::Alignment alignment;
};
// The order is shared with the cells that stationCells returns: the drawing below pairs column and
// cell by index, and treats index 0 as the address that may carry the private mark.
constexpr Column columns[] = {{"Station", 190, Qt::AlignLeft},
                              {"Frames", 70, Qt::AlignRight},
                              {"BSS", 0, Qt::AlignLeft},
                              {"Channel", 110, Qt::AlignLeft},
                              {"Join", 40, Qt::AlignLeft}};
constexpr int columnSpacing = 12;
constexpr int tableInset = 8;

// The column of width 0 takes what the others leave. In a rect 600 wide, 600 less 16 of insets and
// 48 of gaps is 536, and less the fixed 410 leaves 126 for BSS, which starts at 292. Under 474
// nothing is left: BSS gets width 0 and the last columns run past the edge.
std::vector<QRect> columnRects(const QRect& rect) {
    int fixed = 0;
    for (const auto& column : columns) fixed += column.width;
    const int inner = rect.width() - 2 * tableInset - columnSpacing * (int(std::size(columns)) - 1);
    const int rest = std::max(0, inner - fixed);
    std::vector<QRect> rects;
    int x = rect.left() + tableInset;
    for (const auto& column : columns) {
        const int width = column.width ? column.width : rest;
        rects.emplace_back(x, rect.top(), width, rect.height());
        x += width + columnSpacing;
    }
    return rects;
}

// The text as it fits a label `width` wide: each run without a blank that is wider than a line
// shortened in its middle (a label breaks lines only between words, so a long file name or path
// would run past its edge), and at most `lines` lines (0: any number), the last one shortened at
// its end.
QString fitted(const QString& text, const QFont& font, int width, int lines) {
    // A label that has no width yet gets its whole text; the resize that gives it one fits it
    // again.
    if (width <= 0) return text;
    const QFontMetricsF metrics(font);
    QStringList words = text.split(QLatin1Char(' '));
    // Done before the lines are counted, since a shortened word may change where they break.
    for (auto& word : words)
        if (metrics.horizontalAdvance(word) > width) word = metrics.elidedText(word, Qt::ElideMiddle, width);
    QString joined = words.join(QLatin1Char(' '));
    if (lines <= 0) return joined;
    QTextLayout layout(joined, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0, lastStart = 0;
    // Counts on past the limit, as only a line too many shows that the text has to be cut. Each
    // line needs its width before the next is created, because the width decides how much text it
    // takes.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++count == lines) lastStart = line.textStart();
    }
    layout.endLayout();
    // With a limit of 2, a text of three lines whose second starts at character 40 keeps its first
    // 40 characters, and all the rest is shortened to one line's width.
    if (count <= lines) return joined;
    return joined.left(lastStart) + metrics.elidedText(joined.mid(lastStart), Qt::ElideRight, width);
}

// The stretches on all four sides keep the spinner and its text in the middle. The text is named
// after the page with "Label" added, which is how the constructor finds it again.
QWidget* progressView(const QString& label, const QString& name, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(new Spinner(16, view));
    auto* text = new InkLabel(label, textFont(TextStyle::body), Ink::secondary(), view);
    text->setObjectName(name + "Label");
    row->addWidget(text);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return view;
}

} // namespace

ImportCaptureSheet::ImportCaptureSheet(ImportCaptureModel* model, std::function<void(std::filesystem::path)> finished,
                                       std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), model_(model), finished_(std::move(finished)), cancel_(std::move(cancel)) {
    setObjectName("importCaptureSheet");
    // The sheet owns the model from here on. Destroying the sheet destroys the model, whose
    // destructor stops a running read or import.
    model_->setParent(this);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Import Capture"));
    setFixedSize(sheetWidth, sheetHeight);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    auto* content = new QVBoxLayout();
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(14);
    auto* head = new QVBoxLayout();
    head->setSpacing(3);
    auto* title = new InkLabel(QStringLiteral("Import Capture"), systemFont(20, QFont::Bold), Ink::primary(), this);
    title->setObjectName("importTitle");
    head->addWidget(title);
    auto* name = new LineText(qs(shownText(model_->url().filename().string())), textFont(TextStyle::body),
                              Ink::secondary(), this);
    name->setObjectName("importFile");
    name->setElideMode(Qt::ElideMiddle);
    head->addWidget(name);
    content->addLayout(head);

    states_ = new QStackedWidget(this);
    states_->setObjectName("importState");
    reading_ = progressView(QStringLiteral("Reading the capture\u2026"), "readingView", states_);
    importing_ = progressView(QStringLiteral("Filtering and decoding with tshark\u2026"), "importingView", states_);
    // These names have to match the ones progressView builds; otherwise the pointer is null and
    // refresh would use it.
    readingLabel_ = reading_->findChild<InkLabel*>("readingViewLabel");
    importingLabel_ = importing_->findChild<InkLabel*>("importingViewLabel");
    failed_ = new SymbolLabel(QString(), QStringLiteral("exclamationmark.triangle.fill"), textFont(TextStyle::body),
                              Ink(Palette::fixedRed), states_);
    failed_->setObjectName("readFailure");
    failed_->title()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* failedPage = new QWidget(states_);
    // The title's own width follows its text; the page's is what the text has.
    failedPage->installEventFilter(this);
    auto* failedColumn = new QVBoxLayout(failedPage);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->addWidget(failed_);
    failedColumn->addStretch(1);
    states_->addWidget(reading_);
    states_->addWidget(importing_);
    // The choosing page is missing here on purpose of order: it can't be filled before the read
    // has brought an inventory, so refresh adds it later.
    states_->addWidget(failedPage);
    content->addWidget(states_, 1);
    sheet->addLayout(content, 1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setObjectName("importDivider");
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(resolve(Theme::hairline, this).name()));
    sheet->addWidget(divider);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(24, 14, 24, 14);
    bar->setSpacing(12);
    failure_ = new InkLabel(QString(), textFont(TextStyle::callout), Ink(Palette::fixedRed), this);
    failure_->setObjectName("importFailure");
    failure_->setWordWrap(true);
    // Room for two lines, the same number that fitTexts cuts the message to, so a long failure
    // can't push the bar higher.
    failure_->setMaximumHeight(int(std::ceil(QFontMetricsF(failure_->font()).lineSpacing() * 2)));
    failure_->installEventFilter(this);
    bar->addWidget(failure_, 1);
    bar->addSpacing(8);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    // Buttons in a dialog are auto-default unless told otherwise, and with the focus on Cancel the
    // Return key would then press it instead of Import.
    cancelButton_->setAutoDefault(false);
    bar->addWidget(cancelButton_);
    importButton_ = new QPushButton(QStringLiteral("Import"), this);
    importButton_->setObjectName("importButton");
    importButton_->setProperty(prominentProperty, true);
    importButton_->setDefault(true);
    bar->addWidget(importButton_);
    sheet->addLayout(bar);

    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelSheet(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { startImport(); });
    connect(model_, &ImportCaptureModel::changed, this, [this] { refresh(); });
    // Brings the widgets in line with the model before its first signal. It has to come last, as
    // it uses the labels, pages and buttons made above.
    refresh();
}

void ImportCaptureSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The read starts when the sheet is first shown, not when it is made. Later show events come
    // here too, and the model ignores them.
    model_->readCapture();
}

void ImportCaptureSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve(Theme::surface, this));
}

// Escape and the window's close button arrive here, so they act just like Cancel. The base class
// is not called: the dialog doesn't hide itself, and closing is left to the `cancel_` callback.
void ImportCaptureSheet::reject() { cancelSheet(); }

void ImportCaptureSheet::cancelSheet() {
    // An import stops and the sheet stays on its table, the choice kept, for another try; asked
    // again while it is still stopping (a step that cannot stop at once), the sheet closes.
    const auto& running = model_->running();
    // After the first request the state is still Importing, but stop_requested() is true, so a
    // second press falls through to the closing part below.
    if (std::holds_alternative<ImportCaptureModel::Importing>(model_->state()) && running && !running->stop_requested()) {
        model_->cancelImport();
        return;
    }
    model_->cancelImport();
    if (cancel_) cancel_();
}

bool ImportCaptureSheet::eventFilter(QObject* watched, QEvent* event) {
    // Watches the failure label and the page around the read failure, whose widths decide where
    // their texts are cut. The event is passed on in any case.
    if (event->type() == QEvent::Resize && (watched == failure_ || watched == failed_->parentWidget())) fitTexts();
    return QDialog::eventFilter(watched, event);
}

void ImportCaptureSheet::fitTexts() {
    // Always starts from the full text and not from what the label shows, so a label that grows
    // gets back the words it had lost.
    const auto fit = [](QLabel* label, const QString& text, int lines) {
        // A hair narrower than the label: its own line breaking may measure a pixel wider.
        const QString shown = fitted(text, label->font(), label->contentsRect().width() - 2, lines);
        // Setting a text makes the layout work again and may resize the label, which leads back
        // here through the event filter; skipping an equal text ends that.
        if (label->text() != shown) label->setText(shown);
    };
    fit(failure_, failureText_, 2);
    // The title shares the page's width with the warning mark and the gap between them: on a page
    // 500 wide with a mark of 16 and a gap of 6, it has 478.
    const int title = failed_->parentWidget()->contentsRect().width() - failed_->mark()->width() -
                      failed_->layout()->spacing();
    // A limit of 0 lets the message take as many lines as it needs, since it has the page to
    // itself; only words wider than a line are shortened.
    const QString shown = fitted(failedText_, failed_->title()->font(), title - 2, 0);
    if (failed_->text() != shown) failed_->set(shown, QStringLiteral("exclamationmark.triangle.fill"), Ink(Palette::fixedRed));
}

void ImportCaptureSheet::revealSelection() {
    if (!table_) return;
    // The table has its height only once the page is laid out; it is laid out now, so that the row
    // comes into view by the height it shows.
    states_->layout()->activate();
    choosing_->layout()->activate();
    // Without a selected row there is nothing to bring into view, and the table stays at its top.
    const auto row = table_->selectedIndex();
    if (!row) return;
    auto* bar = table_->verticalScrollBar();
    // The part of the table now in view, as scroll offset and height. When no offset comes back
    // for it the bar is left where it is.
    const RowWindow::Frame frame{static_cast<double>(bar->value()), static_cast<double>(table_->viewport()->height())};
    if (const auto offset = scrollOffsetShowing(*row, frame)) bar->setValue(static_cast<int>(std::lround(*offset)));
}

// The answer may come long after the click, so the sheet is held by a QPointer and checked first.
// A failure needs nothing here: the model has already sent changed(), and refresh shows the
// message.
void ImportCaptureSheet::startImport() {
    QPointer<ImportCaptureSheet> self(this);
    model_->importCapture([self](std::optional<std::filesystem::path> folder) {
        if (self && folder && self->finished_) self->finished_(*folder);
    });
}

// Runs once for a sheet, from refresh. Parts that depend on the file are made only when there is
// something to say, so `leaveOut_` and `table_` may stay null, and refresh tests for that. Only
// widgets that change later are kept in members.
void ImportCaptureSheet::buildChoosing(const CaptureInventory& inventory) {
    choosing_ = new QWidget(states_);
    choosing_->setObjectName("choosingView");
    auto* column = new QVBoxLayout(choosing_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    summary_ = new InkLabel(qs(inventorySummary(inventory)), textFont(TextStyle::callout), Ink::secondary(), choosing_);
    summary_->setObjectName("inventorySummary");
    column->addWidget(summary_);
    // What the import will make of the file's times and interfaces is said before it starts.
    const auto lines = timeLines(inventory);
    if (!lines.empty()) {
        std::string text;
        // One line break between lines and none before the first, so the label has no empty line
        // at its top.
        for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
        auto* times = new InkLabel(qs(text), textFont(TextStyle::callout), Ink::secondary(), choosing_);
        times->setObjectName("timeLines");
        times->setWordWrap(true);
        column->addWidget(times);
    }
    if (const auto offer = apartText(inventory, Format::currentZone())) {
        leaveOut_ = new QCheckBox(plainButtonText(qs(*offer)), choosing_);
        leaveOut_->setObjectName("leaveOutStretch");
        leaveOut_->setFont(textFont(TextStyle::callout));
        // Set before the signal is connected, so that the starting value is not sent back to the
        // model as a choice of the user.
        leaveOut_->setChecked(inventory.leaveOutApart);
        connect(leaveOut_, &QCheckBox::toggled, this, [this](bool on) { model_->setLeaveOutApart(on); });
        column->addWidget(leaveOut_);
    }
    // Made without a text because its lines depend on the chosen address; refresh fills it right
    // after and hides it while it is empty.
    unused_ = new InkLabel(QString(), textFont(TextStyle::callout), Ink::secondary(), choosing_);
    unused_->setObjectName("unusedInterfaces");
    unused_->setWordWrap(true);
    column->addWidget(unused_);
    if (const auto unlisted = unlistedText(inventory)) {
        auto* line = new InkLabel(qs(*unlisted), textFont(TextStyle::callout), Ink::secondary(), choosing_);
        line->setObjectName("unlistedLine");
        line->setWordWrap(true);
        column->addWidget(line);
    }

    const auto stations = inventory.stations();
    // Without stations there is no table, and the typed address is the only way to choose a
    // client. The stretch takes up the room the table would have filled.
    if (stations.empty()) {
        auto* none = new InkLabel(QStringLiteral("No station with frames of its own. Type the client\u2019s MAC address."),
                                  textFont(TextStyle::body), Ink::secondary(), choosing_);
        none->setObjectName("noStations");
        column->addWidget(none);
        column->addStretch(1);
    } else {
        TableCopy<StationRow> copy{{}, [](const StationRow& row) { return stationCells(row.station); },
                                   [](const StationRow& row) {
                                       return std::vector<CopyItem>{{"Copy Address", addressText(row.id)}};
                                   }};
        // Four functions, in order: draw the column heads, turn a row into the line to be drawn,
        // draw that line, and put it into words. The drawing ones take their columns from
        // columnRects, so heads and cells line up at any width.
        StationTable::Drawing drawing{
            [this](QPainter& painter, const QRect& rect, bool) {
                painter.setFont(textFont(TextStyle::callout, QFont::Medium));
                painter.setPen(resolve(Ink::secondary(), this));
                const auto rects = columnRects(rect);
                for (std::size_t i = 0; i < rects.size(); ++i)
                    painter.drawText(rects[i], int(columns[i].alignment | Qt::AlignVCenter), columns[i].head);
            },
            [](const StationRow& row, bool) {
                return StationLine{stationCells(row.station), ClientAddress::marksPrivate(row.id, true)};
            },
            [this](QPainter& painter, const StationLine& line, const QRect& rect, bool) {
                const auto rects = columnRects(rect);
                const QColor primary = resolve(Ink::primary(), this);
                const QColor secondary = resolve(Ink::secondary(), this);
                // Font and pen are set again for each cell because the private mark changes both
                // of them after the first.
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    QFont font = textFont(TextStyle::body, QFont::Normal, i == 0 || i == 1);
                    painter.setFont(font);
                    painter.setPen(primary);
                    QString text = qs(line.cells[i]);
                    text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rects[i].width());
                    painter.drawText(rects[i], int(columns[i].alignment | Qt::AlignVCenter), text);
                    if (i == 0 && line.isPrivate) {
                        // Measured from the shortened text in the cell's own font, so the mark
                        // starts 6 after what is really drawn. An address 120 wide puts it at 126
                        // and leaves it 64 of the column's 190.
                        const double used = QFontMetricsF(font).horizontalAdvance(text) + 6;
                        painter.setFont(textFont(TextStyle::caption));
                        painter.setPen(secondary);
                        painter.drawText(rects[i].adjusted(int(used), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                         QStringLiteral("private"));
                    }
                }
            },
            [](const StationLine& line) {
                // Says in words what the line shows, the private mark included; the Join cell is
                // left out.
                QString text = qs(line.cells[0]);
                if (line.isPrivate) text += QStringLiteral(", private");
                return text + QStringLiteral(", %1 frames, %2, %3").arg(qs(line.cells[1]), qs(line.cells[2]), qs(line.cells[3]));
            }};
        table_ = new StationTable(QStringLiteral("Stations"), 0, std::move(copy), std::move(drawing), choosing_);
        table_->setObjectName("stationsTable");
        table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        std::vector<StationRow> rows;
        rows.reserve(stations.size());
        for (const auto& station : stations) rows.push_back({station.address, station});
        table_->setRows(std::move(rows));
        // The model's station is selected before the signal is connected, so only later changes in
        // the table are reported to the model.
        table_->setSelection(model_->selection());
        connect(table_, &HairlineTableCore::selectionChanged, this, [this] { model_->setSelection(table_->selection()); });
        column->addWidget(table_, 1);
    }

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* prompt = new InkLabel(QStringLiteral("Or its MAC address"), textFont(TextStyle::callout), Ink::secondary(), choosing_);
    row->addWidget(prompt);
    address_ = new QLineEdit(choosing_);
    address_->setObjectName("addressField");
    address_->setAccessibleName(QStringLiteral("MAC address"));
    address_->setPlaceholderText(QStringLiteral("aa:bb:cc:dd:ee:ff"));
    address_->setText(qs(model_->typed()));
    auto* frame = textFieldFrame(address_, choosing_);
    frame->setFixedWidth(190);
    row->addWidget(frame);
    notAddress_ = new InkLabel(QStringLiteral("Not a MAC address"), textFont(TextStyle::callout), Ink(Palette::fixedRed), choosing_);
    notAddress_->setObjectName("notAnAddress");
    row->addWidget(notAddress_);
    row->addStretch(1);
    column->addLayout(row);
    // textEdited comes only from the user's own edits, unlike textChanged, so the setText in
    // refresh does not come back here as typing.
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setTyped(text.toStdString()); });

    // Asked once, when the page is built; importCapture asks the model again when the import
    // starts.
    if (model_->mistSite()) {
        auto* mist = new InkLabel(QStringLiteral("Mist\u2019s events of this span come along from the site of the last session."),
                                  textFont(TextStyle::callout), Ink::secondary(), choosing_);
        mist->setObjectName("mistLine");
        column->addWidget(mist);
    }
    // Only adds the page to the stack; refresh makes it the current one.
    states_->addWidget(choosing_);
}

// Runs on each changed() of the model, and progress alone may send hundreds of them, so most
// widgets are touched only when their value differs.
void ImportCaptureSheet::refresh() {
    const auto& state = model_->state();
    const auto& progress = model_->progress();
    // Shows the fixed sentence until the worker's first report. Entering a new state clears the
    // progress, so an import never starts with the words of the read.
    const auto busy = [&](InkLabel* label, const char* before) {
        const QString text = progress ? qs(progressText(progress->phase, progress->done, progress->total)) : QString::fromUtf8(before);
        if (label->text() != text) label->setText(text);
    };
    if (std::holds_alternative<ImportCaptureModel::Reading>(state)) {
        busy(readingLabel_, "Reading the capture\u2026");
        states_->setCurrentWidget(reading_);
    } else if (std::holds_alternative<ImportCaptureModel::Importing>(state)) {
        busy(importingLabel_, "Filtering and decoding with tshark\u2026");
        states_->setCurrentWidget(importing_);
    } else if (const auto* failed = std::get_if<ImportCaptureModel::Failed>(&state)) {
        // Only stored here; the fitTexts call further down cuts it to the page and shows it.
        failedText_ = qs(shownText(failed->message));
        states_->setCurrentWidget(failed_->parentWidget());
    } else if (const auto* choosing = std::get_if<ImportCaptureModel::Choosing>(&state)) {
        // True only for the first Choosing state. When a failed or cancelled import brings the
        // choice back, the same page is used again and keeps its scroll position.
        const bool made = !choosing_;
        if (made) buildChoosing(choosing->inventory);
        states_->setCurrentWidget(choosing_);
        // Only after the page was built, so that later changes don't scroll the table away from
        // where the user has moved it.
        if (made) revealSelection();
    }
    if (const auto* choosing = std::get_if<ImportCaptureModel::Choosing>(&state)) {
        const QString summary = qs(inventorySummary(choosing->inventory));
        if (summary_ && summary_->text() != summary) summary_->setText(summary);
        // setChecked sends toggled, which calls the model's setter again; the value is equal by
        // then, so it ends there.
        if (leaveOut_ && leaveOut_->isChecked() != choosing->inventory.leaveOutApart)
            leaveOut_->setChecked(choosing->inventory.leaveOutApart);
        // Worked out anew on every change, because the lines depend on the chosen address as well
        // as on the inventory.
        if (unused_) {
            std::string text;
            for (const auto& line : unusedInterfaceLines(choosing->inventory, model_->chosenAddress()))
                text += (text.empty() ? "" : "\n") + line;
            if (unused_->text() != qs(text)) unused_->setText(qs(text));
            unused_->setVisible(!text.empty());
        }
    }
    // The table keeps its selected row while an address is typed; the typed one still wins in
    // chosenAddress.
    if (table_) table_->setSelection(model_->selection());
    // Compared first because setText moves the cursor to the end, which would disturb someone
    // typing in the middle of the address.
    if (address_ && address_->text().toStdString() != model_->typed()) address_->setText(qs(model_->typed()));
    // Shown for typed text that gives no address: "hello" brings it up even with a row selected,
    // and an empty field never does.
    if (notAddress_) notAddress_->setVisible(!model_->typed().empty() && !model_->chosenAddress());
    const auto& failure = model_->failure();
    failureText_ = failure ? qs(shownText(*failure)) : QString();
    failure_->setVisible(failure.has_value());
    // Comes after both full texts are set and the failure label's visibility is decided, since it
    // fits the texts stored above.
    fitTexts();
    // The button asks for the same state and address that importCapture checks itself. It is off
    // while reading and importing, so a second import can't be started over a running one from
    // here.
    const auto* choosing = std::get_if<ImportCaptureModel::Choosing>(&state);
    // A file none of whose times a recording holds has nothing to import: the sheet says why.
    importButton_->setEnabled(choosing && model_->chosenAddress().has_value() &&
                              holdsRecordableTimes(choosing->inventory));
}

} // namespace veltrane
