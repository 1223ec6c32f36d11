/*
 * Shows a finished sensor test as a column of widgets, together with the state of the updater that
 * can act on it. The constructor builds the updater's parts once, and they stay for the block's
 * life, while set() throws away the previous test's widgets and builds new ones from the test it
 * is given. refreshUpdater() fills the lasting parts from the updater's current state; it runs at
 * the end of the constructor, at the end of set() and on each stateChanged of the updater being
 * followed. Presses of the buttons go out through the two callbacks given at construction.
 */
#include "SensorResultBlock.hpp"
#include "QtText.hpp"

#include "SettingsComponents.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "NewSessionChecks.hpp"
#include "Palette.hpp"
#include "SensorUpdater.hpp"
#include "SymbolMark.hpp"
#include "TextStyles.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

namespace {

// The dot's width of 8 and the 8 handed to lineRow for the status line add up to the same 16, so a
// change to either belongs here too.
constexpr int indent = 16;


// Outside text (the sensor's output, ssh's words) is shown as written, never as markup, and can
// be selected and copied.
InkLabel* line(const char* name, const QString& text, Ink ink, const QFont& font = textFont(TextStyle::callout)) {
    auto* label = new InkLabel(text, font, ink);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Hands back the label it was given, so that the call can stand inside addWidget.
InkLabel* indented(InkLabel* label) {
    label->setContentsMargins(indent, 0, 0, 0);
    return label;
}

QFont monospacedCaption() { return textFont(TextStyle::caption, QFont::Normal, true); }

// ok is asked first, so held counts only for a test that passed: ok false with held true is still
// red, ok true with held true is amber.
Ink dotInk(const SettingsSensor::Test& test) {
    if (!test.ok) return Palette::fixedRed;
    return test.held ? Ink(Palette::fixedAmber) : Ink(Palette::fixedGreen);
}

// Two states count as failed: Failed itself, and Restarted whose ok is false. For any other state
// get_if gives null, which the last line checks before reading ok.
bool failedUpdater(const SensorUpdater::State& state) {
    if (std::holds_alternative<SensorUpdater::Failed>(state)) return true;
    const auto* restarted = std::get_if<SensorUpdater::Restarted>(&state);
    return restarted && !restarted->ok;
}

} // namespace

ResultDot::ResultDot(Ink ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    setObjectName(QStringLiteral("sensorDot"));
    setFixedSize(8, 8);
    // The status text beside it says the same.
    setAccessibleName(QString());
}

// Resolved anew on each call, so no colour is kept that could go stale between two paints.
QColor ResultDot::color() const { return resolve(ink_, this); }

void ResultDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen would draw half its width outside the 8 by 8 circle, where the widget's edge cuts it
    // off.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

SensorResultBlock::SensorResultBlock(std::function<void()> update, std::function<void()> restart, QWidget* parent)
    : QWidget(parent), update_(std::move(update)), restart_(std::move(restart)) {
    setObjectName(QStringLiteral("sensorResult"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(6);

    const auto [updaterLine, row] = lineRow("updaterLine", -1, indent);
    updaterLine_ = updaterLine;
    updaterText_ = line("updaterText", QString(), Ink::secondary());
    row->addWidget(updaterText_, 1, Qt::AlignTop);
    restartButton_ = new QPushButton(QStringLiteral("Restart Sensor"));
    restartButton_->setObjectName(QStringLiteral("restartSensor"));
    restartButton_->setProperty(prominentProperty, false);
    restartButton_->setAutoDefault(false);
    restartButton_->setFont(textFont(TextStyle::body));
    restartButton_->setStyle(&settingsButtonStyle());
    // An empty std::function throws when called, so a block made without a restart callback
    // ignores the press.
    connect(restartButton_, &QPushButton::clicked, this, [this] {
        if (restart_) restart_();
    });
    row->addWidget(restartButton_, 0, Qt::AlignTop);

    outputText_ = line("outputText", QString(), Ink::primary(), monospacedCaption());
    updateOutput_ = new HouseDisclosure(QStringLiteral("Output of the update"), outputText_);
    updateOutput_->setObjectName(QStringLiteral("updateOutput"));

    stack_->addWidget(updaterLine_);
    stack_->addWidget(updateOutput_);
    // No updater is set yet, so this hides the updater's line and the update's output until there
    // is something to show.
    refreshUpdater();
}

void SensorResultBlock::set(const SettingsSensor::Test& test, std::shared_ptr<SensorUpdater> updater) {
    // Read before the old disclosure goes. A test without output leaves details_ null and this
    // flag untouched, so details opened for one test open again at the next test that has output.
    if (details_) detailsOpen_ = static_cast<HouseDisclosure*>(details_)->isExpanded();
    // The old lines may hold the button whose press brought this result: they go once it returns.
    for (QWidget* old : {testLines_, details_}) {
        if (!old) continue;
        // deleteLater acts only once control is back in the event loop; until then the old widget
        // must already be out of the layout, out of sight and no longer a child of this block.
        stack_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // details_ is set again only when the test has output; left as it was, the next call would ask
    // a deleted widget whether it is expanded.
    testLines_ = nullptr;
    details_ = nullptr;

    // The same updater keeps its one connection, since connecting again would run refreshUpdater
    // twice for each change. On the first call following_ is still empty, and disconnecting it
    // does nothing.
    if (updater != updater_) {
        disconnect(following_);
        updater_ = std::move(updater);
        if (updater_) following_ = connect(updater_.get(), &SensorUpdater::stateChanged, this, &SensorResultBlock::refreshUpdater);
    }

    testLines_ = new QWidget;
    testLines_->setObjectName(QStringLiteral("testLines"));
    auto* lines = new QVBoxLayout(testLines_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);

    const auto [status, statusRow] = lineRow("statusLine", 8);
    statusRow->addWidget(new ResultDot(dotInk(test)), 0, Qt::AlignVCenter);
    statusRow->addWidget(line("sensorStatus", qtText(test.status), test.ok ? Ink::primary() : Ink(Palette::fixedRed)), 1);
    lines->addWidget(status);

    for (const auto& note : test.notes) lines->addWidget(indented(line("sensorNote", qtText(note), Ink::secondary())));
    if (test.software) lines->addWidget(indented(line("sensorSoftware", qtText(*test.software), Ink::secondary())));

    // A sentence exists only when test.fit does, which is why the lines below read test.fit
    // without checking it.
    if (const auto sentence = test.fit ? test.fit->message() : std::nullopt) {
        const auto [warning, row] = lineRow("fitWarning", 6, indent);
        const bool blocking = test.fit->verdict == SensorFit::Verdict::tooOld || test.fit->verdict == SensorFit::Verdict::incomplete;
        auto* mark = new SymbolMark("exclamationmark.triangle.fill", blocking ? Ink(Palette::fixedRed) : Ink(Palette::fixedAmber), 13);
        mark->setObjectName(QStringLiteral("fitWarningMark"));
        mark->setAccessibleName(QStringLiteral("warning"));
        row->addWidget(mark, 0, Qt::AlignTop);
        row->addWidget(line("fitMessage", qtText(*sentence + "."), Ink::secondary()), 1, Qt::AlignTop);
        // Takes updater_, so the exchange of updaters above has to come first.
        auto* button = new SensorUpdateButton(updater_, test.fit, update_);
        button->setFont(textFont(TextStyle::body));
        button->button()->setProperty(prominentProperty, false);
        button->button()->setAutoDefault(false);
        button->button()->setStyle(&settingsButtonStyle());
        row->addWidget(button, 0, Qt::AlignTop);
        lines->addWidget(warning);
    }
    // Index 0 puts the test's lines above the updater's, while the details are appended last: test
    // lines, updater line, update output, details.
    stack_->insertWidget(0, testLines_);

    if (test.output) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("detailsContent"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(8);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        int r = 0;
        for (const auto& [label, value] : test.details) {
            // Short texts, each on its line: wrapped, a kernel's name would break at its hyphens.
            auto* name = line("detailLabel", qtText(label), Ink::secondary());
            auto* text = line("detailValue", qtText(value), Ink::primary());
            name->setWordWrap(false);
            text->setWordWrap(false);
            grid->addWidget(name, r, 0, Qt::AlignLeading | Qt::AlignTop);
            grid->addWidget(text, r, 1, Qt::AlignLeading | Qt::AlignTop);
            ++r;
        }
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
        column->addWidget(line("statusHeading", QStringLiteral("veltrane-radio status"), Ink::secondary()));
        column->addWidget(line("statusOutput", qtText(*test.output), Ink::primary(), monospacedCaption()));
        auto* details = new HouseDisclosure(QStringLiteral("Details"), content, detailsOpen_);
        details->setObjectName(QStringLiteral("sensorDetails"));
        details_ = details;
        stack_->addWidget(details_);
    }
    refreshUpdater();
}

void SensorResultBlock::refreshUpdater() {
    // A copy held for the whole call, because the get_if pointers below point into it. Having no
    // updater counts as Idle without a message.
    const SensorUpdater::State state = updater_ ? updater_->state() : SensorUpdater::State(SensorUpdater::Idle{});
    const auto message = updater_ ? updater_->message() : std::nullopt;
    updaterText_->setText(message ? qtText(*message) : QString());
    updaterText_->setInk(failedUpdater(state) ? Ink(Palette::fixedRed) : Ink::secondary());
    const auto* updated = std::get_if<SensorUpdater::Updated>(&state);
    // The button sits in the updater's line, so it also stays unseen while there is no message.
    restartButton_->setVisible(updated && updated->outcome.rebootNeeded);
    updaterLine_->setVisible(message.has_value());

    const auto* failed = std::get_if<SensorUpdater::Failed>(&state);
    // Output is shown for a failed update alone; in every other state the text is emptied as well
    // as hidden, so nothing of an earlier failure stays behind.
    const bool output = failed && failed->output;
    outputText_->setText(output ? qtText(*failed->output) : QString());
    updateOutput_->setVisible(output);
}

} // namespace veltrane
