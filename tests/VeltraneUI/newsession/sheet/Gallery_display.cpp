// The sheet's views side by side, light and dark, grabbed into the screenshots folder; and the
// colours that must follow the appearance, read off the grabbed pixels.

#include "BandChoice.hpp"
#include "NewSessionChecks.hpp"
#include "RoamMenu.hpp"
#include "SheetFixture.hpp"
#include "SheetParts.hpp"
#include "SitePicker.hpp"

#include "Appearance.hpp"
#include "HouseControls.hpp"
#include "Theme/Screens.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using sheettest::ap;

// Fills one form model, builds a page of the sheet's widgets over it, and compares pixels of the
// grabbed page with expected colours. The model comes from the fixture and is what the widgets
// share: fill() gives it state once, and page() then builds widgets that read it. The test makes a
// new page for each appearance, after the appearance is applied, so no widget carries colours over
// from the pass before. The picture is taken once the window is exposed and its pending events
// have run.
struct Gallery : sheettest::SheetFixture {
    void TearDown() override {
        // The appearance outlasts the fixture, and the loop ends on dark. TearDown also runs when
        // an ASSERT has left the test body early, so the next test does not start in dark colours.
        applyAppearance(Appearance::light);
        QApplication::setStyle(nullptr);
        SheetFixture::TearDown();
    }

    // A form with something in every view.
    void fill() {
        // Band keys map to channels: Reception has two radios, 5 GHz on 36 and 2.4 GHz on 1. The
        // last AP has no name, so the page also shows how an AP is listed by its address.
        std::vector<MistDeviceStats> aps{ap(0x02aa00000001, "Reception", {{"5", 36}, {"24", 1}}),
                                         ap(0x02aa00000002, "Hall", {{"5", 100}}), ap(0x02aa00000003, "Lab 2", {{"5", 149}}),
                                         ap(0x02aa00000004, std::nullopt, {{"5", 52}})};
        model->setAPs(aps);
        MistRRMNeighbors heard{"5", {}};
        heard.neighbors[MACAddress(0x02aa00000001)] = {{MACAddress(0x02aa00000012), -61}};
        model->setNeighbors({{"5", heard}});
        model->setSites({MistSite{"s1", "Headquarters"}, MistSite{"s2", "Harbour office"}, MistSite{"s3", "Lab"}});
        sheettest::chooseClientOn(*model, 0x02aa00000001);
        model->setSite(MistSite{"s1", "Headquarters"});
        model->setSitesOpen(true);
        model->chooseRoam(newsession::RoamChoiceAP{MACAddress(0x02aa00000002)});
        model->setChannel("36");
        model->setWidth(80);
        // auto makes a copy, so the changes below reach the model with setSensorLine(), and the
        // fields not named here keep the values they had.
        auto line = model->sensorLine();
        line.ok = true;
        line.text = "ready, capA only";
        line.notes = {"Ethernet at 100 Mb/s: a long recording may fall behind"};
        line.reset = "capB not in the sensor. A roam to another channel goes unseen.";
        line.fit = fit("1.0", 2);
        line.usbSpeeds = {{Radio::capA, 480}};
        model->setSensorLine(line);
        model->setLeftovers(SensorLeftovers::Report{{{"/rec/a", std::nullopt}}, {"other"}});
        model->updater()->setState(SensorUpdater::Updated{{"2.0", 3, true, false}});
        TsharkCheck check;
        check.path = "/opt/veltrane/wireshark/bin/tshark";
        check.versionLine = "TShark (Wireshark) 4.6.9";
        model->setTshark(check);
        model->setRecordingSpace(4'200'000'000);
        model->setAwdl(true);
        MacWiFi wifi;
        wifi.on = true;
        wifi.bluetooth = true;
        model->setMacState(wifi);
    }

    // The caller owns the page, and through it the widgets placed in its layouts: they take the
    // page as parent once their layout belongs to it. For those in the left column that happens at
    // addLayout(left), so leaving out that call would leave them without an owner.
    std::unique_ptr<QWidget> page() {
        auto page = std::make_unique<QWidget>();
        page->setObjectName("gallery");
        page->setAutoFillBackground(true);
        auto* columns = new QHBoxLayout(page.get());
        columns->setContentsMargins(20, 20, 20, 20);
        columns->setSpacing(24);
        auto* left = new QVBoxLayout;
        left->setSpacing(12);
        auto* mac = new QLineEdit("02:cc:dd:ee:00:01");
        auto* token = new QLineEdit("secret-token");
        // The field draws mask characters, so the picture shows the masked look and not the text.
        token->setEchoMode(QLineEdit::Password);
        // Left without text, because a placeholder is drawn while the field is empty.
        auto* empty = new QLineEdit;
        empty->setPlaceholderText("such as 52");
        for (auto* field : {mac, token, empty}) {
            auto* frame = textFieldFrame(field);
            frame->setFixedWidth(260);
            left->addWidget(frame);
        }
        left->addWidget(new NewSessionChannelEntry(*model, NewSessionChannelEntry::Use::client, "Channel", "optional, such as 36"));
        left->addWidget(new NewSessionChannelEntry(*model, NewSessionChannelEntry::Use::roamTarget, "Roam target channel", "such as 52"));
        auto* roamRow = new QHBoxLayout;
        roamRow->addWidget(new NewSessionRoamMenu(*model));
        auto* band = new NewSessionBandChoice({{"24", false}, {"5", true}, {"6", true}});
        band->update({{"24", false}, {"5", true}, {"6", true}}, "5");
        roamRow->addWidget(band);
        roamRow->addStretch(1);
        left->addLayout(roamRow);
        auto* picker = new NewSessionSitePicker(*model);
        picker->setFixedWidth(340);
        left->addWidget(picker);
        // This list stands in the page itself with no menu around it, so its callback has nothing
        // to close.
        left->addWidget(new NewSessionRoamList(*model, [] {}));
        left->addStretch(1);
        columns->addLayout(left);
        auto* checks = new NewSessionChecks(*model);
        checks->setFixedWidth(620);
        // Without the alignment the checks would be stretched to the height of the left column.
        columns->addWidget(checks, 0, Qt::AlignTop);
        return page;
    }
};

TEST_F(Gallery, LightAndDark) {
    // The application takes ownership of the style. It is set before page() runs, so the widgets
    // are created under it.
    QApplication::setStyle(new HouseStyle);
    fill();
    for (const auto& [appearance, name, surface] :
         {std::tuple{Appearance::light, "newsession-sheet-light.png", 0xFFFFFFu}, std::tuple{Appearance::dark, "newsession-sheet-dark.png", 0x0D1117u}}) {
        SCOPED_TRACE(name);
        applyAppearance(appearance);
        auto shown = page();
        shown->resize(1060, 760);
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
        // An exposed window may still have layout and paint events queued; they run here, before
        // the grab.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        const QImage image = testing::grabbed(*shown);
        // Saved ahead of the checks, so a failing pass leaves its picture to look at.
        testing::saveShot(image, name);
        // The checks' box and the framed fields are on the surface colour of this appearance,
        // the readiness marks in their fixed colours whatever it is.
        auto* box = shown->findChild<NewSessionBox*>("newSessionBox");
        ASSERT_TRUE(box);
        // Near the right rim and halfway down, away from the rows' text, and mapped to the page
        // because the image is in the page's coordinates.
        const QPoint inBox = box->mapTo(shown.get(), QPoint(box->width() - 3, box->height() / 2));
        // The mask drops the alpha byte: an opaque 0xFF0D1117 becomes 0x0D1117, the dark surface.
        EXPECT_EQ(image.pixel(inBox) & 0xFFFFFF, surface);
        EXPECT_GT(testing::countPixels(image, 0x0CA30C, 8), 10) << "the green dots and check";
        EXPECT_GT(testing::countPixels(image, 0xFAB219, 8), 10) << "the amber warnings";
        EXPECT_GT(testing::countPixels(image, 0xD03B3B, 8), 10) << "the red port warning";
    }
}

} // namespace
} // namespace veltrane
