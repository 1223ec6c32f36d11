/*
 * Renders small widgets to PNG and checks the decoded pictures for their size, their light or dark
 * colours and the scroll bars that the second flag brings. Surface covers its whole area with one
 * theme colour, so a count of the pixels in that colour tells both the look and how much of the
 * picture is bare surface. The last two cases call the renderer's helpers on labels directly and
 * make no picture.
 */
#include "SnapshotRenderer.hpp"

#include "Environment.hpp"
#include "Screens.hpp"
#include "Theme.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Fills itself with the surface colour of its look.
class Surface : public QWidget {
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), resolve(Theme::surface, this)); }
};

// A missing or unreadable PNG is recorded as a failure and gives a null image, so the caller's own
// checks run on without a crash.
QImage decoded(const std::optional<QByteArray>& png) {
    EXPECT_TRUE(png.has_value());
    QImage image;
    if (png) {
        EXPECT_TRUE(image.loadFromData(*png, "PNG"));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(SnapshotRenderer, ASettleOfZeroStillGivesAnImageOfTheAskedSize) {
    const auto image = decoded(SnapshotRenderer::render(std::make_unique<Surface>(), false, false, 120, 80, 0));
    EXPECT_EQ(image.size(), QSize(120, 80));
    const auto large = decoded(SnapshotRenderer::render(std::make_unique<Surface>(), false, false, 3000, 2000, 0.02));
    EXPECT_EQ(large.size(), QSize(3000, 2000)) << "no screen limits the picture";
}

TEST(SnapshotRenderer, DarkAndLightWhateverTheApplicationsLook) {
    const QPalette before = QGuiApplication::palette();
    const auto light = decoded(SnapshotRenderer::render(std::make_unique<Surface>(), false, false, 60, 40, 0));
    const auto dark = decoded(SnapshotRenderer::render(std::make_unique<Surface>(), true, false, 60, 40, 0));
    // The count must reach all 2400 pixels, so a single pixel in the other look fails the case.
    EXPECT_EQ(testing::countPixels(light, Theme::surface.light), 60 * 40);
    EXPECT_EQ(testing::countPixels(dark, Theme::surface.dark), 60 * 40);
    EXPECT_EQ(QGuiApplication::palette(), before) << "the application keeps its look";
}

// The root owns the scroll area; the caller's pointer turns null by itself once the root is
// deleted.
std::unique_ptr<QWidget> scrolled(QPointer<QScrollArea>& area) {
    auto root = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    area = new QScrollArea(root.get());
    area->setFrameShape(QFrame::NoFrame);
    auto* inside = new Surface;
    inside->setMinimumSize(100, 100); // fits: an as-needed bar stays away
    area->setWidget(inside);
    // Lets the surface grow from its minimum of 100 to the full 200 by 200 picture; otherwise it
    // would not cover the area that the pixel count expects.
    area->setWidgetResizable(true);
    layout->addWidget(area);
    return root;
}

TEST(SnapshotRenderer, WithTheFlagScrollAreasShowTheirBars) {
    QPointer<QScrollArea> area;
    auto plain = decoded(SnapshotRenderer::render(scrolled(area), false, false, 200, 200, 0));
    EXPECT_TRUE(area.isNull()) << "the view is deleted";
    auto barred = decoded(SnapshotRenderer::render(scrolled(area), false, true, 200, 200, 0));
    // Without bars the whole picture is the surface; with them a strip at the right is not.
    EXPECT_EQ(testing::countPixels(plain, Theme::surface.light), 200 * 200);
    // The bound is 38400 pixels: the bar must hide more than a strip 8 pixels wide over the full
    // height.
    EXPECT_LT(testing::countPixels(barred, Theme::surface.light), 200 * 200 - 200 * 8);
    testing::saveShot(barred, "snapshot-scrollers.png");
}

TEST(SnapshotRenderer, DescendantsInPreOrderWithTheRoot) {
    QLabel root("root");
    root.setObjectName("root");
    auto* a = new QLabel(&root);
    a->setObjectName("a");
    auto* plain = new QWidget(&root);
    plain->setObjectName("plain");
    auto* b = new QLabel(plain);
    b->setObjectName("b");
    auto* c = new QLabel(a);
    c->setObjectName("c");
    QStringList names;
    for (auto* widget : SnapshotRenderer::descendants(&root, QLabel::staticMetaObject)) names << widget->objectName();
    // c comes before b although it was made later, because a's children follow a at once. The
    // plain widget is no label and is left out, but the search still goes down through it to b.
    EXPECT_EQ(names, (QStringList{"root", "a", "c", "b"}));
    EXPECT_TRUE(SnapshotRenderer::descendants(nullptr, QWidget::staticMetaObject).empty());
    EXPECT_EQ(SnapshotRenderer::descendants(&root, QWidget::staticMetaObject).size(), 5u);
}

TEST(SnapshotRenderer, TheFittingSizeIsTheViewsOwn) {
    QLabel label("A line of text");
    EXPECT_EQ(SnapshotRenderer::fittingSize(label), label.sizeHint());
}

} // namespace
} // namespace veltrane
