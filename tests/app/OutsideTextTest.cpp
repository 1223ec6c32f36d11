// Text from outside in every place of the views that shows it: an SSID and Mist's AP names, Mist's
// event texts, folder and file names, session.json's fields, the sensor's and tshark's words, the
// release feed's notes. The text names a real image of 400 × 300: a label that read it as markup
// would lay the image out and grow to its height, a tooltip would show it. Each label carrying the
// text shows it as written, as high as its lines; each tooltip, when shown, holds it escaped.

// First: the import's captures use the test kit's frame names, which the decoder's would hide.
#include "ImportFixture.hpp"

#include "WindowFixture.hpp"

#include "CaptureOpener.hpp"
#include "Cards.hpp"
#include "CheckerRig.hpp"
#include "ElementOutlineView.hpp"
#include "ImportCaptureSheet.hpp"
#include "LiveProgress.hpp"
#include "LiveStrip.hpp"
#include "MistViews.hpp"
#include "NewSessionChecks.hpp"
#include "Placeholders.hpp"
#include "SessionSidebar.hpp"
#include "SharedViews.hpp"
#include "StartRecordings.hpp"
#include "StartTiles.hpp"
#include "TimelineEvents.hpp"
#include "TimelineSelection.hpp"
#include "ViewFixture.hpp"
#include "newsession/sheet/SheetFixture.hpp"
#include "support/AsWritten.hpp"

#include "kit/BoundedChild.hpp"

#include "mist/MistClientEvent.hpp"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::carriersOf;
using testing::shownText;
using Phase = LiveState::Phase;

// What a place shows: its root widget, shown, with whatever it lives on, and the labels ("name")
// and tooltips ("name tooltip") that must carry the text. A tooltip no widget holds (a table's
// cell) is shown by `showTip`.
struct Scene {
    std::shared_ptr<void> keep;
    QWidget* root = nullptr;
    QStringList carriers;
    std::function<void()> showTip;
};

struct Place {
    const char* name;
    // The text is a folder's or a file's name, which holds no "/": it names the image relatively.
    bool isName;
    std::function<Scene(const QString& text)> make;
};

// A plain window holding `view`, shown at a size that gives every line its room.
Scene hosted(QWidget* view, QStringList carriers, QSize size = {900, 600}) {
    auto host = std::make_shared<QWidget>();
    auto* column = new QVBoxLayout(host.get());
    column->addWidget(view);
    column->addStretch(1);
    host->resize(size);
    host->show();
    QApplication::processEvents();
    return {host, host.get(), std::move(carriers), {}};
}

// Keeps `owner` for as long as the scene lives.
template <class T>
Scene kept(std::shared_ptr<T> owner, QWidget* root, QStringList carriers, std::function<void()> showTip = {}) {
    return {std::move(owner), root, std::move(carriers), std::move(showTip)};
}

// `scene` on what its view reads from, which outlives the view.
template <class T>
Scene livingOn(std::shared_ptr<T> source, Scene scene) {
    scene.keep = std::make_shared<std::pair<std::shared_ptr<T>, std::shared_ptr<void>>>(std::move(source), scene.keep);
    return scene;
}

// The tooltip window Qt shows, while it shows.
QLabel* shownTip() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible()) return qobject_cast<QLabel*>(window);
    return nullptr;
}

// Asks `widget` for its tooltip at `at` as a resting pointer would.
void askToolTip(QWidget& widget, QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &help);
}

// How high Qt lays out `label`'s text in its font and format, given the whole line: as many lines
// as the text has, never an image's height. A label of its own, so that no least height or margin
// of the one shown counts.
void expectLinesHigh(const QLabel& label) {
    QLabel probe;
    probe.setFont(label.font());
    probe.setTextFormat(label.textFormat());
    probe.setWordWrap(true);
    probe.setText(label.text());
    const int lines = int(label.text().count(QLatin1Char('\n')) + label.text().count(QStringLiteral("<br>"))) + 1;
    EXPECT_LT(probe.heightForWidth(1600), (lines + 1) * QFontMetrics(label.font()).lineSpacing())
        << testing::nameOf(label).toStdString() << " is " << probe.heightForWidth(1600) << " high for \""
        << label.text().toStdString() << "\"";
}

// The tooltip on screen holds `text` escaped and is as high as its lines.
void expectShownTipAsWritten(const QString& text) {
    ASSERT_TRUE(QTest::qWaitFor([] { return shownTip() != nullptr; }, 5000)) << "no tooltip shows";
    const QString tip = QToolTip::text();
    EXPECT_TRUE(tip.contains(text.toHtmlEscaped())) << tip.toStdString();
    EXPECT_TRUE(shownText(tip).contains(text)) << shownText(tip).toStdString();
    expectLinesHigh(*shownTip());
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return shownTip() == nullptr; }, 2000));
}

void expectAsWritten(const Scene& scene, const QString& text) {
    ASSERT_TRUE(scene.root);
    const QStringList found = carriersOf(*scene.root, text);
    for (const QString& carrier : scene.carriers)
        EXPECT_TRUE(found.contains(carrier)) << carrier.toStdString() << " among " << found.join(", ").toStdString();
    QList<QWidget*> all{scene.root};
    all += scene.root->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->text().contains(text)) expectLinesHigh(*label);
        if (!widget->toolTip().contains(text.toHtmlEscaped()) && !widget->toolTip().contains(text)) continue;
        SCOPED_TRACE(testing::nameOf(*widget).toStdString() + " tooltip");
        askToolTip(*widget, widget->rect().center());
        expectShownTipAsWritten(text);
    }
    if (scene.showTip) {
        scene.showTip();
        expectShownTipAsWritten(text);
    }
}

// ---- the places ----

ElementNode node(std::int64_t id, std::string text, std::vector<std::uint8_t> bytes, std::int64_t offset,
                 std::vector<ElementNode> children = {}) {
    return {id, std::move(text), std::nullopt, std::move(bytes), offset, std::move(children)};
}

// A beacon's SSID element whose name is `ssid`, its SSID line selected: the bytes box shows the line.
Scene elementOutline(const QString& ssid) {
    const std::string name = ssid.toStdString();
    const std::vector<std::uint8_t> bytes(name.begin(), name.end());
    std::vector<ElementNode> nodes{node(0, "Tag: SSID parameter set: \"" + name + "\"", {}, 36,
                                        {node(1, "Tag Number: SSID parameter set (0)", {0x00}, 36),
                                         node(2, "SSID: " + name, bytes, 38)})};
    auto outline = std::make_shared<const ElementOutline>(FrameReference{Radio::capB, 12}, "IEEE 802.11 Wireless Management",
                                                          std::move(nodes));
    return hosted(new ElementOutlineView(outline, {0}, 2), {QStringLiteral("veltrane::InkLabel")}, {620, 400});
}

// A session's entry from Mist whose AP is `ap`, in the events table and selected in its detail.
struct TimelineScene {
    testing::Folder folder{"2026-12-28 outside"};
    testing::StoreFixture fixture;
    SystemCaptureOpener opener;
    SessionSnapshot snapshot;
    std::unique_ptr<QWidget> host;

    explicit TimelineScene(const QString& ap) {
        folder.recording(testing::storyMetadata());
        EXPECT_TRUE(fixture.openReady(folder.path));
        snapshot = *fixture.store->snapshot();
        TimelineEntry entry;
        entry.id = 0;
        entry.time = snapshot.start + 3;
        entry.source = TimelineEntry::Source::mist;
        entry.category = TimelineEntry::Category::connection;
        entry.title = "Roamed";
        entry.detail = "to " + ap.toStdString();
        snapshot.timeline = std::vector<TimelineEntry>{entry};
        host = std::make_unique<QWidget>();
        new QVBoxLayout(host.get());
    }
    void show() {
        host->resize(1200, 600);
        host->show();
        QApplication::processEvents();
    }
};

Scene eventsTable(const QString& ap) {
    auto scene = std::make_shared<TimelineScene>(ap);
    auto* events = new TimelineEvents(*scene->fixture.store, scene->snapshot, QString());
    scene->host->layout()->addWidget(events);
    scene->show();
    const auto showTip = [events] {
        // The detail cell is somewhere along the first row: the first point that has help.
        const int y = events->table()->viewport()->height() > 0 ? 10 : 0;
        for (int x = 0; x < events->table()->viewport()->width(); x += 8)
            if (events->helpAt({x, y})) return askToolTip(*events->table()->viewport(), {x, y});
        ADD_FAILURE() << "no point of the first row has help";
    };
    return kept(scene, scene->host.get(), {}, showTip);
}

Scene entryDetail(const QString& ap) {
    auto scene = std::make_shared<TimelineScene>(ap);
    auto* selection = new TimelineSelection(*scene->fixture.store, scene->opener);
    scene->host->layout()->addWidget(selection);
    selection->setEntry(&scene->snapshot.timeline->front(), scene->snapshot);
    scene->show();
    return kept(scene, scene->host.get(), {QStringLiteral("factValue")});
}

Scene readinessLine(const QString& failure) {
    struct Checks : sheettest::SheetFixture {
        void TestBody() override {}
        ~Checks() override { TearDown(); }
    };
    auto checks = std::make_shared<Checks>();
    checks->SetUp();
    auto line = checks->model->sensorLine();
    line.ok = false;
    line.text = failure.toStdString();
    checks->model->setSensorLine(line);
    return livingOn(checks, hosted(new NewSessionChecks(*checks->model), {"checks.sensor.text tooltip"}, {520, 200}));
}

Scene releaseLine(const QString& notes) {
    struct Looked : updatetest::CheckerRig {
        explicit Looked(const LatestRelease& offered) {
            feed->script({offered});
            checker->start();
            EXPECT_TRUE(waiting(1, UpdateChecker::dailyWait));
        }
    };
    auto rig = std::make_shared<Looked>(LatestRelease{"1.5", notes.toStdString(), "https://example.org/v"});
    return livingOn(rig, hosted(new UpdateLine(rig->checker.get(), [](const QUrl&) { return true; }),
                                {"updateNotes tooltip"}, {600, 120}));
}

RecentRecording recording(const QString& folderName) {
    RecentRecording::Fields fields;
    fields.url = fs::path("/recordings") / folderName.toStdString();
    fields.name = folderName.toStdString();
    fields.started = 1767261600;
    // Not judged and no AP: the folder is the tooltip's first line.
    return RecentRecording(std::move(fields));
}

// The import sheet over a file of the test's own, its read done. `failing`: tshark's run fails
// with these words.
struct ImportScene {
    fs::path folder = fs::temp_directory_path() / ("veltrane-outside-import-" + std::to_string(::getpid()));
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain()};
    ManualClock clock{importtest::importTime};
    importtest::FakeWork fake;
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    ImportCaptureModel* model = nullptr;
    ImportCaptureSheet* sheet = nullptr;

    ImportScene(const std::string& name, std::string_view bytes, std::optional<std::string> failing = std::nullopt) {
        fs::create_directories(folder);
        settings.setRecordingFolder(QString::fromStdString((folder / "recordings").string()));
        testkit::writeFile(folder / name, bytes);
        auto work = fake.work();
        if (failing) work.run = [said = *failing](auto&&...) -> SessionMetadata { throw std::runtime_error(said); };
        model = new ImportCaptureModel(folder / name, settings, {}, clock, work);
        parent->resize(900, 700);
        parent->show();
        sheet = new ImportCaptureSheet(model, [](fs::path) {}, [] {}, parent.get());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<ImportCaptureModel::Reading>(model->state()); }));
    }
    ~ImportScene() {
        parent.reset();
        fs::remove_all(folder);
    }
};

Scene importFailure(const QString& tsharkSays) {
    auto import = std::make_shared<ImportScene>("c.pcap", importtest::capture(true, true), tsharkSays.toStdString());
    QTest::mouseClick(import->sheet->findChild<QPushButton*>("importButton"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return import->model->failure().has_value(); }));
    QApplication::processEvents();
    return kept(import, import->sheet, {QStringLiteral("importFailure")});
}

Scene importRead(const QString& fileName) {
    auto import = std::make_shared<ImportScene>(fileName.toStdString(), "plain text");
    QApplication::processEvents();
    return kept(import, import->sheet, {QStringLiteral("title")});
}

Scene liveProgress(const QString& sensorSays) {
    auto f = std::make_shared<testing::ViewFixture>();
    f->startLive();
    f->add<LiveProgress>();
    f->showHost();
    f->show(testing::runState(Phase::failed("sensor not reachable: " + sensorSays.toStdString())));
    QApplication::processEvents();
    return kept(f, f->host.get(), {QStringLiteral("title")});
}

Scene liveStrip(const QString& sensorSays) {
    auto f = std::make_shared<testing::ViewFixture>();
    f->startLive();
    f->add<LiveStrip>(false);
    f->showHost();
    f->show(testing::runState(Phase::failed("sensor not reachable: " + sensorSays.toStdString())));
    QApplication::processEvents();
    return kept(f, f->host.get(), {QStringLiteral("title")});
}

Scene failurePage(const QString& folderName) {
    struct Page {
        testing::WindowFixture window;
        testing::Folder broken;
        explicit Page(const QString& name) : broken(name.toStdString()) {}
    };
    auto page = std::make_shared<Page>(folderName);
    // No capture file: the store's own failure, which names the folder.
    page->window.st().open(page->broken.path);
    EXPECT_TRUE(page->window.releaseUntil(
        [&] { return page->window.st().state().kind == SessionStore::State::Kind::failed; }));
    page->window.window->resize(900, 600);
    page->window.window->show();
    QApplication::processEvents();
    return kept(page, page->window.window.data(), {QStringLiteral("text")});
}

std::vector<Place> places() {
    return {
        {"a fact's value", false, [](const QString& t) { return hosted(new FactGrid({{"AP", t}}, 76), {"factValue"}); }},
        {"an identifier", false, [](const QString& t) { return hosted(new Identifier(t), {"identifier"}); }},
        {"an empty state", false,
         [](const QString& t) { return hosted(new EmptyState("exclamationmark.triangle", "Nothing here", t), {"text"}); }},
        {"an empty note", false, [](const QString& t) { return hosted(new EmptyNote(t), {"emptyNote"}); }},
        {"a section's title and subtitle", false,
         [](const QString& t) { return hosted(new Section(t, t), {"title", "subtitle"}); }},
        {"a card's heading", false, [](const QString& t) { return hosted(new CardHeading(t, 3, t), {"title", "detail"}); }},
        {"a tag", false, [](const QString& t) { return hosted(new Tag(t), {"tag"}); }},
        {"the element outline's bytes box", false, elementOutline},
        {"the element section's message", false,
         [](const QString& t) {
             auto* section = new ElementsDisclosure(
                 [said = t.toStdString()](FrameReference, std::function<void(ElementsDisclosure::Outline, std::exception_ptr)> done) {
                     done(nullptr, std::make_exception_ptr(std::runtime_error(said)));
                 },
                 QVariant(1), FrameReference{Radio::capA, 3});
             section->setOpen(true);
             return hosted(section, {"veltrane::InkLabel"});
         }},
        {"the readiness line", false, readinessLine},
        {"the events table's detail", false, eventsTable},
        {"the entry detail's facts", false, entryDetail},
        {"the start window's release line", false, releaseLine},
        {"a recording's card", true,
         [](const QString& t) { return hosted(new RecentCard(recording(t), 1767261600 + 600), {"recentCard tooltip"}); }},
        {"a recording in the sidebar", true,
         [](const QString& t) {
             return hosted(new SidebarRecent(recording(t), 1767261600 + 600, [] {}), {"sidebarRecent tooltip"});
         }},
        {"a Mist event's text", false,
         [](const QString& t) {
             MistClientEvent event;
             event.type = "CLIENT_DEAUTHENTICATED";
             event.timestamp = 65;
             event.text = t.toStdString();
             return hosted(new MistEventsSection({event}), {"eventText0"});
         }},
        {"the import sheet's failure", false, importFailure},
        {"the import sheet's unreadable file", true, importRead},
        {"the live progress page's failure", false, liveProgress},
        {"the live strip's failure", false, liveStrip},
        {"the could-not-be-opened page", true, failurePage},
    };
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("veltrane-outside-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / "o.png").string())));
        // A name holds no "/": it names the image from the working folder, where Qt looks for it.
        previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.string()));
    }
    void TearDown() override {
        QDir::setCurrent(previous);
        fs::remove_all(folder);
    }
    // "<b>x</b> <img src="…/o.png">", or for a name "<b>x<b> <img src="o.png">".
    QString hostile(bool isName) const {
        if (isName) return QStringLiteral("<b>x<b> <img src=\"o.png\">");
        return QStringLiteral("<b>x</b> <img src=\"%1\">").arg(QString::fromStdString((folder / "o.png").string()));
    }

    fs::path folder;
    QString previous;
};

TEST_F(OutsideText, ShowsAsWrittenInEveryLabelAndTooltip) {
    for (const Place& place : places()) {
        SCOPED_TRACE(place.name);
        const QString text = hostile(place.isName);
        const Scene scene = place.make(text);
        expectAsWritten(scene, text);
    }
}

// A device that never ends: read as markup, the image is loaded for ever on the GUI thread, and
// memory with it. The places are shown in a run of this program of their own, whose address space
// is held to a gigabyte more than this one's: a place that loads the image fails it in seconds
// (out of memory), not at the end of the test's time, and takes no memory of the tests beside.
TEST_F(OutsideText, AnImageOfADeviceThatNeverEndsIsNeverLoaded) {
    if (!testkit::inBoundedRerun()) {
        const auto run = testkit::rerunBounded("OutsideText.AnImageOfADeviceThatNeverEndsIsNeverLoaded");
        EXPECT_TRUE(run.returned) << run.text();
        return;
    }
    const QString endless = QStringLiteral("<img src=/dev/zero>");
    const std::vector<Place> shown = places();
    for (const char* name : {"the element outline's bytes box", "the entry detail's facts", "the events table's detail"}) {
        SCOPED_TRACE(name);
        const auto place = std::find_if(shown.begin(), shown.end(), [&](const Place& p) { return std::string(p.name) == name; });
        ASSERT_NE(place, shown.end());
        const Scene scene = place->make(endless);
        scene.root->grab();
        expectAsWritten(scene, endless);
    }
}

// What a person sees of the hostile text: the element outline, the failure page, a readiness line
// and its tooltip.
TEST_F(OutsideText, Screenshots) {
    const std::vector<Place> shown = places();
    const auto find = [&](std::string_view name) {
        return *std::find_if(shown.begin(), shown.end(), [&](const Place& p) { return p.name == name; });
    };
    {
        const Scene scene = find("the element outline's bytes box").make(hostile(false));
        testing::shoot(*scene.root, "outside-element-outline");
    }
    {
        const Scene scene = find("the could-not-be-opened page").make(hostile(true));
        testing::shoot(*scene.root, "outside-failure-page");
    }
    {
        const QString said = QStringLiteral("<span style='font-size:40pt;color:#0a0'>Sensor ready</span>");
        const Scene scene = find("the readiness line").make(said);
        testing::shoot(*scene.root, "outside-readiness-line");
        auto* text = scene.root->findChild<QWidget*>("checks.sensor.text");
        ASSERT_TRUE(text);
        askToolTip(*text, text->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([] { return shownTip() != nullptr; }, 5000));
        testing::shoot(*shownTip(), "outside-readiness-tooltip");
        QToolTip::hideText();
    }
}

} // namespace
} // namespace veltrane
