/*
 * Keeps the user's choice, band, channel text and width in one form value and makes the widgets
 * mirror it. An edit in a widget changes the form and then calls refresh(), which writes the form
 * back into the widgets and works out label, problem and Apply state from it. Changes of the
 * store's Mist state come in through follow(), which renews the candidates and menu first; live
 * changes need only refresh(). apply() computes the target anew from the form, the candidates and
 * the live state, hands it to the store and then calls the done callback, while cancel() calls the
 * callback alone.
 */
#include "RoamTargetPicker.hpp"
#include "QtText.hpp"

#include "BandChoice.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SessionStore.hpp"
#include "SheetParts.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

using namespace RoamPickerRules;

namespace {


// The values behind the menu's entries. A radio is named by its place in candidates_, so the third
// candidate has "radio:2"; selectionChanged hands these values back and refresh() selects by them.
const QString automaticValue = QStringLiteral("automatic");
const QString channelValue = QStringLiteral("channel");
QString radioValue(std::size_t index) { return QStringLiteral("radio:%1").arg(index); }

} // namespace

RoamTargetPicker::RoamTargetPicker(SessionStore& store, std::function<void()> done, QWidget* parent)
    : QWidget(parent), store_(store), done_(std::move(done)), form_(opening(store.mist())) {
    setObjectName("RoamTargetPicker");
    setFixedWidth(formWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new InkLabel(QStringLiteral("capB listens on"), textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    title->setObjectName("pickerTitle");
    column->addWidget(title);

    picker_ = new HousePicker(QStringLiteral("capB listens on"), QStringLiteral("Automatic"), std::nullopt, false, this);
    picker_->setObjectName("roamChoice");
    column->addWidget(picker_, 0, Qt::AlignLeft);
    connect(picker_, &HousePicker::selectionChanged, this, [this](const QVariant& value) {
        const QString text = value.toString();
        if (text == automaticValue) {
            choose(ChoiceAutomatic{});
        } else if (text == channelValue) {
            choose(ChoiceChannel{});
        } else if (text.startsWith(QStringLiteral("radio:"))) {
            // Skips the six characters of "radio:", so "radio:2" gives 2. The form then keeps the
            // candidate's key, not its place, so the choice still means the same radio after the
            // candidates are reordered.
            const auto index = std::size_t(text.mid(6).toULongLong());
            if (index < candidates_.size()) choose(ChoiceRadio{keyOf(candidates_[index])});
        }
    });

    // The channel entry of the new-session form, bound here to the form's own fields.
    entry_ = new QWidget(this);
    entry_->setObjectName("roamChannelEntry");
    auto* entryColumn = new QVBoxLayout(entry_);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    bands_ = new NewSessionBandChoice({{"24", true}, {"5", true}, {"6", true}}, entry_);
    row->addWidget(bands_, 0, Qt::AlignVCenter);
    field_ = new QLineEdit;
    field_->setObjectName("channelEntry.field");
    field_->setPlaceholderText(QStringLiteral("such as 52"));
    field_->setAccessibleName(QStringLiteral("Channel"));
    field_->setFont(textFont(TextStyle::body));
    auto* frame = textFieldFrame(field_, entry_);
    frame->setFixedWidth(150);
    row->addWidget(frame, 0, Qt::AlignVCenter);
    width_ = new NewSessionWidthPicker(QStringLiteral("Channel width"), entry_);
    row->addWidget(width_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    entryColumn->addLayout(row);
    problem_ = new ClampedText(QString(), Palette::fixedAmber, 0, entry_);
    problem_->setObjectName("roamProblem");
    problem_->setFont(textFont(TextStyle::callout));
    entryColumn->addWidget(problem_);
    column->addWidget(entry_);

    connect(bands_, &NewSessionBandChoice::chosen, this, [this](const std::string& text) {
        if (const auto band = bandOfMistText(text)) {
            form_ = withBand(form_, *band);
            refresh();
        }
    });
    // textEdited comes only from the user's typing, not from setText(), so the write to the field
    // in refresh() does not come back here.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.channel = text.toStdString();
        refresh();
    });
    // Return in the field reaches apply() even while the button is disabled, so apply() has to
    // check the target itself.
    connect(field_, &QLineEdit::returnPressed, this, &RoamTargetPicker::apply);
    connect(width_, &NewSessionWidthPicker::chosen, this, [this](std::optional<int> width) {
        form_.width = width;
        refresh();
    });

    auto* note = new ClampedText(QStringLiteral("capB tunes there now. capA stays on the client."), Ink::secondary(), 0, this);
    note->setObjectName("roamNote");
    note->setFont(textFont(TextStyle::callout));
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("roamCancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &RoamTargetPicker::cancel);
    buttons->addWidget(cancel);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName("roamApply");
    apply_->setProperty(prominentProperty, true);
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, &RoamTargetPicker::apply);
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    // The candidates come from the Mist state alone, so a live change skips rebuilding the menu.
    connect(&store_, &SessionStore::mistChanged, this, &RoamTargetPicker::follow);
    connect(&store_, &SessionStore::liveChanged, this, &RoamTargetPicker::refresh);
    // Has to come last: it runs refresh(), which uses the picker, entry, field, problem text and
    // Apply button created above.
    follow();
}

void RoamTargetPicker::choose(const Choice& choice) {
    form_.choice = choice;
    refresh();
    // Only after refresh(), which has just made the channel entry visible, so the user can type at
    // once.
    if (std::holds_alternative<ChoiceChannel>(choice)) field_->setFocus();
}

void RoamTargetPicker::follow() {
    candidates_ = RoamPickerRules::candidates(store_.mist());
    rebuildMenu();
    refresh();
}

// Rebuilds the menu only when a label changed, so a Mist update that alters nothing visible leaves
// an open menu alone. The entries hold places only, so even an unchanged menu leads to the current
// candidates_.
void RoamTargetPicker::rebuildMenu() {
    std::vector<std::string> labels;
    for (const auto& c : candidates_) labels.push_back(newsession::roamCandidateLabel(c.ap, c.radio));
    // With no candidates the new labels equal the initial empty list. Without the flag the first
    // call would return here and leave the menu without "Automatic" and "Channel".
    if (menuBuilt_ && labels == menuLabels_) return;
    menuBuilt_ = true;
    menuLabels_ = std::move(labels);
    QMenu* menu = picker_->menu();
    menu->clear();
    picker_->addChoice(QStringLiteral("Automatic"), automaticValue);
    if (!menuLabels_.empty()) {
        menu->addSeparator();
        for (std::size_t i = 0; i < menuLabels_.size(); ++i) picker_->addChoice(qtText(menuLabels_[i]), radioValue(i));
    }
    menu->addSeparator();
    picker_->addChoice(QStringLiteral("Channel"), channelValue);
}

// Brings every widget in line with form_, candidates_ and the live state. It never changes the
// form, so it may be called after any change and any number of times.
void RoamTargetPicker::refresh() {
    QString selection = automaticValue;
    if (std::holds_alternative<ChoiceChannel>(form_.choice)) selection = channelValue;
    if (const auto* radio = std::get_if<ChoiceRadio>(&form_.choice)) {
        const auto index = indexOf(candidates_, radio->key);
        // The chosen radio may have left the candidates. The bare "radio" matches no entry of the
        // menu, so none is selected, while the form keeps the choice in case the radio returns.
        selection = index ? radioValue(*index) : QStringLiteral("radio");
    }
    {
        // Keeps a selectionChanged from this call from reaching choose(), which would call
        // refresh() again.
        const QSignalBlocker quiet(picker_);
        picker_->setSelection(selection);
    }
    picker_->setLabel(qtText(choiceLabel(form_, candidates_)));

    const bool channel = std::holds_alternative<ChoiceChannel>(form_.choice);
    entry_->setVisible(channel);
    bands_->update({{"24", true}, {"5", true}, {"6", true}}, mistBandText(form_.band));
    // Written only when different, because setText() moves the cursor to the end and drops the
    // undo history, which would disturb typing in the middle of the text.
    if (field_->text().toStdString() != form_.channel) field_->setText(qtText(form_.channel));
    width_->update(form_.width, form_.band);
    const auto problem = RoamPickerRules::problem(form_, store_.live());
    problem_->setText(problem ? qtText(*problem) : QString());
    problem_->setVisible(problem.has_value());
    apply_->setEnabled(valid(target(form_, candidates_, store_.live())));
}

void RoamTargetPicker::apply() {
    const Target made = target(form_, candidates_, store_.live());
    if (!valid(made)) return;
    store_.setRoamTarget(sent(made));
    // The callback may be empty. No member is used after it, so it may close the form.
    if (done_) done_();
}

void RoamTargetPicker::cancel() {
    if (done_) done_();
}

} // namespace veltrane
