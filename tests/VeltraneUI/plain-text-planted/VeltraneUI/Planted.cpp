#include "Planted.hpp"

#include "InkText.hpp"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBox>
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
    action->setText(ssid); // breach: an action's text set later
    menu->setTitle(ap); // breach: a menu's title set later
    auto* named = new QMenu(ssid, this); // breach: a menu made with outside text
    auto* tabs = new QTabWidget(this);
    tabs->addTab(new QWidget(this), ssid); // breach: a tab's text
    tabs->insertTab(0, new QWidget(this), QIcon(), ap); // breach: a tab's text with an icon
    auto* bar = new QTabBar(this);
    bar->addTab(ssid); // breach: a tab bar's tab
    bar->setTabText(0, ap); // breach: a tab's text set later
    bar->setTabToolTip(0, ssid); // breach: a tab's tooltip
    auto* group = new QGroupBox(ssid, this); // breach: a group box's title
    QGroupBox alone(ap); // breach: a group box's title, no parent
    group->setTitle(ap); // breach: a group box's title set later
    auto* pages = new QToolBox(this);
    pages->addItem(new QWidget(this), ssid); // breach: a tool box page's text
    pages->setItemText(0, ap); // breach: a tool box page's text set later
    auto* dock = new QDockWidget(ssid, this); // breach: a dock's title
    (void)named;
    (void)dock;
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
    action->setText(plainButtonText(ssid));
    menu->setTitle(QStringLiteral("Roam to"));
    auto* named = new QMenu(plainButtonText(ssid), this);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(new QWidget(this), plainButtonText(ssid));
    auto* bar = new QTabBar(this);
    bar->addTab(QStringLiteral("Overview"));
    bar->setTabText(0, plainButtonText(ap));
    bar->setTabToolTip(0, plainToolTip(ssid));
    auto* group = new QGroupBox(this);
    group->setTitle(plainButtonText(ap));
    QGroupBox titled(QStringLiteral("Channels"), this);
    auto* pages = new QToolBox(this);
    pages->addItem(new QWidget(this), plainButtonText(ssid));
    auto* choices = new QComboBox(this);
    choices->addItem(ssid);
    choices->setItemText(0, ap);
    auto* dock = new QDockWidget(plainWindowTitle(ssid), this);
    auto* bare = new QDockWidget(this);
    (void)named;
    (void)dock;
    (void)bare;
    (void)said;
}

} // namespace veltrane
