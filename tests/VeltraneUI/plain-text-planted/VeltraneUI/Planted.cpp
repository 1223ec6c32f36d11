#include "Planted.hpp"

#include "InkText.hpp"

#include <QAction>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTextBrowser>
#include <QToolButton>

#include <memory>

namespace veltrane {

PaintedRow::PaintedRow(const QString& ssid, QWidget* parent) : QAbstractButton(parent) {
    setText(ssid); // breach: its own text, "&" a shortcut
}

void Planted::breaches(const QString& ssid, const QString& ap) {
    QLabel onStack(ssid); // breach: a label on the stack
    auto owned = std::make_unique<QLabel>(ssid); // breach: a label made by make_unique
    auto* bare = new QLabel; // breach: a label made without arguments
    bare->setText(ssid);
    QMessageBox box(QMessageBox::Warning, "Lobby", ssid, QMessageBox::Ok, this); // breach: a box's main text
    QMessageBox later(this); // breach: a box's main text set later
    later.setText(ssid);
    auto* form = new QFormLayout(this);
    form->addRow(ssid, new QWidget(this)); // breach: a form row's label
    QInputDialog dialog(this);
    dialog.setLabelText(ssid); // breach: a dialog's label
    auto* browser = new QTextBrowser(this);
    browser->setHtml(ssid); // breach: rich text
    browser->setMarkdown(ssid); // breach: rich text
    setToolTip(plainToolTip("Lobby: ") + ssid); // breach: a tooltip whose argument is more than the helper
    setToolTip(ssid); // breach: a tooltip without the helper
    auto* reused = new QLabel(this);
    reused->setTextFormat(Qt::PlainText);
    reused->setText(ssid);
    reused = new QLabel(ap, this); // breach: the name made again, its format left to Qt
    setWindowTitle(ssid); // breach: a window title
    auto* menu = new QMenu(this);
    menu->addAction(ssid); // breach: an action's text
    menu->addAction(QStringLiteral("Lobby ") + ap, this, [] {}); // breach: an action's text built from outside text
    menu->addMenu(ap); // breach: a menu's title
    auto* action = new QAction(ap, this); // breach: an action made with outside text
    menu->addAction(action);
    auto* button = new QPushButton(ssid, this); // breach: a push button's text
    button->setText(ap); // breach: a push button's text set later
    choose_->setText(ssid); // breach: a member button's text
    auto* tool = new QToolButton(this);
    tool->setText(ap); // breach: a tool button's text
    later.addButton(ssid, QMessageBox::AcceptRole); // breach: a box's button
}

void Planted::kept(const QString& ssid, const QString& ap) {
    // Comments are not code: new QLabel(ssid), setToolTip(ssid), setWindowTitle(ssid).
    const QString said = "new QLabel(ssid) setToolTip(ssid)";
    setToolTip(veltrane::plainToolTip(ssid));
    setToolTip(plainToolTip(QStringLiteral("Lobby: ") + ssid));
    setToolTip(QString());
    setWhatsThis(plainToolTip(ap));
    auto* label = new QLabel(ssid, this);
    label->setTextFormat(Qt::PlainText);
    QLabel onStack(this);
    onStack.setTextFormat(Qt::PlainText);
    onStack.setText(ssid);
    QMessageBox box(QMessageBox::Warning, ownTitle, QStringLiteral("Choose again"), QMessageBox::Ok, this);
    setPlainInformativeText(box, ssid);
    QMessageBox plain(this);
    plain.setTextFormat(Qt::PlainText);
    plain.setText(ssid);
    plain.addButton(QString::fromUtf8("Join \u201cthat\u201d"), QMessageBox::AcceptRole);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("AP"), label);
    form->addRow(label, new QWidget(this));
    setWindowTitle(plainWindowTitle(ssid));
    setWindowTitle(tr("Settings"));
    auto* menu = new QMenu(this);
    menu->addAction(plainButtonText(ssid));
    menu->addAction(veltrane::plainButtonText(ap), this, [] {});
    menu->addAction(QStringLiteral("Copy Address"));
    auto* action = new QAction(plainButtonText(ap), this);
    menu->addAction(action);
    auto* button = new QPushButton(QStringLiteral("Show"), this);
    button->setText(plainButtonText(ap));
    choose_->setText(QString::fromUtf8(ownTitle));
    setPaintedText(*button, ssid);
    (void)said;
}

} // namespace veltrane
