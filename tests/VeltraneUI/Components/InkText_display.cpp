// The helpers for text that Qt reads as something else than its characters: a tooltip's and a
// message box's informative text keep every blank where it stands, a button's and an action's text
// keeps its "&" and loses its tabs, a window title keeps "[*]".

#include "InkText.hpp"

#include "Theme/Screens.hpp"
#include "support/AsWritten.hpp"
#include "support/QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolTip>
#include <QWindow>

namespace veltrane {
namespace {

// Blanks that markup folds: an SSID with two spaces is another network than the one with one.
struct Blanks {
    const char* name;
    QString text;
};
const std::vector<Blanks> blanks{
    {"two spaces", QStringLiteral("Cafe  Guest")},
    {"leading spaces", QStringLiteral("   Guest")},
    {"a tab", QStringLiteral("Cafe\tGuest")},
    {"trailing spaces on a line of two", QStringLiteral("Cafe Guest  \n  Lobby")},
};

QLabel* tipShown() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible()) return qobject_cast<QLabel*>(window);
    return nullptr;
}

TEST(PlainText, TooltipsAndInformativeTextsKeepEveryBlank) {
    QWidget host;
    host.resize(300, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (const auto& row : blanks) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::shownText(plainToolTip(row.text)).toStdString(), row.text.toStdString());

        showPlainToolTip(host.mapToGlobal(QPoint(10, 10)), row.text, &host);
        ASSERT_TRUE(QTest::qWaitFor([] { return tipShown() != nullptr; }, 5000));
        auto* tip = tipShown();
        EXPECT_EQ(testing::shownText(tip->text(), tip->textFormat()).toStdString(), row.text.toStdString());
        if (row.text == blanks.front().text) testing::saveShot(testing::grabbed(*tip), "tooltip-two-spaces.png");
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return tipShown() == nullptr; }, 2000));

        QMessageBox box(QMessageBox::Warning, QStringLiteral("Join"), QStringLiteral("Join the network?"), QMessageBox::Ok, &host);
        setPlainInformativeText(box, row.text);
        auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(testing::shownText(informative->text(), informative->textFormat()).toStdString(), row.text.toStdString());
    }
    // What a person sees: the double space is as wide as two.
    QLabel one, two;
    one.setText(plainToolTip(QStringLiteral("Cafe Guest")));
    two.setText(plainToolTip(QStringLiteral("Cafe  Guest")));
    EXPECT_GT(two.sizeHint().width(), one.sizeHint().width());
}

TEST(PlainText, ButtonAndActionTextsKeepTheirAmpersandAndTurnTabsToSpaces) {
    struct Row {
        const char* name;
        QString text;
        QString shown;
    };
    const std::vector<Row> rows{
        {"an ampersand", QStringLiteral("R&D Lobby"), QStringLiteral("R&D Lobby")},
        {"two", QStringLiteral("AT&&T"), QStringLiteral("AT&&T")},
        {"a tab", QStringLiteral("AT&T\tLobby"), QStringLiteral("AT&T Lobby")},
        {"at the end", QStringLiteral("Lab&"), QStringLiteral("Lab&")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::shownMenuText(plainButtonText(row.text)).toStdString(), row.shown.toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(plainButtonText(row.text)).isEmpty());
    }
}

TEST(PlainText, AWindowTitleKeepsItsModifiedMark) {
    for (const QString& title : {QStringLiteral("Lab [*] 2 &Co"), QStringLiteral("[*][*]"), QStringLiteral("x[*]")}) {
        SCOPED_TRACE(title.toStdString());
        QWidget window;
        window.setWindowTitle(plainWindowTitle(title));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.windowHandle()->title().toStdString(), title.toStdString());
        window.setWindowModified(true);
        EXPECT_EQ(window.windowHandle()->title().toStdString(), title.toStdString()) << "no mark takes its place";
    }
}

} // namespace
} // namespace veltrane
