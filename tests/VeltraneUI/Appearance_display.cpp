/*
 * Takes the running application through the dark, light and system looks in one test, checking the
 * global palette after each step and the style name after dark and system. The steps share
 * QApplication's state, so the start palette and style name must be read before the first change.
 */
#include "Appearance.hpp"

#include "support/QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace veltrane {
namespace {

TEST(ApplyAppearance, DarkThenSystemGivesBackTheStartLook) {
    const QPalette start = QApplication::palette();
    const QString startStyle = QApplication::style()->name();

    applyAppearance(Appearance::dark);
    const QPalette dark = QApplication::palette();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 100);
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), 200);
    EXPECT_LT(dark.color(QPalette::Base).lightness(), 100);
    EXPECT_GT(dark.color(QPalette::Text).lightness(), 200);
    EXPECT_NE(dark, start);
    QWidget later;
    EXPECT_EQ(later.palette().color(QPalette::Window), dark.color(QPalette::Window)) << "new windows follow";

    applyAppearance(Appearance::light);
    // A separate Fusion instance, owned by the test and not installed in the application, supplies
    // the reference palette.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    EXPECT_EQ(QApplication::palette(), fusion->standardPalette());
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 150);

    applyAppearance(Appearance::system);
    EXPECT_EQ(QApplication::palette(), start);
    EXPECT_EQ(QApplication::style()->name(), startStyle);
}

} // namespace
} // namespace veltrane
