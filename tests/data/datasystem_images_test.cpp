#include "support/qtwait.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"

#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/threadfunc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// Opaque pixels within a small distance of the colour (given as "#RRGGBB").
int countcolour(const QImage& image, const char* rgb)
{
    const QColor want = QColor::fromString(QLatin1String(rgb));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() == 255 && std::abs(c.red() - want.red()) <= 8 && std::abs(c.green() - want.green()) <= 8
                && std::abs(c.blue() - want.blue()) <= 8)
                ++n;
        }
    return n;
}

// Heading of the white arrow tip: the white pixel farthest from the centre,
// in degrees clockwise from up.
double tipheading(const QImage& image, double cx, double cy)
{
    double best = -1, heading = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.red() < 240 || c.green() < 240 || c.blue() < 240)
                continue;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > best) {
                best = dx * dx + dy * dy;
                heading = std::atan2(dx, -dy) * 180.0 / M_PI;
            }
        }
    return heading < 0 ? heading + 360 : heading;
}

struct DataSystemImages : ::testing::Test {
    DataSystemImages()
    {
        userprofile = &profile;
        ds = std::make_unique<Tdatasystem>();
        ds->ferrorproc = [this](const QString& t, const std::exception*) { errors << t; };
        folder = dir.filePath(QStringLiteral("Maps/Google"));
    }
    ~DataSystemImages() override { userprofile = nullptr; }
    QImage png(const QString& name) { return QImage(folder + QLatin1Char('/') + name); }
    auserprofileobject profile;
    std::unique_ptr<Tdatasystem> ds;
    QTemporaryDir dir;
    QString folder;
    QStringList errors;
};

} // namespace

// A module made over a map folder writes the web map icons on a thread of its
// own; the next build waits for that writing, so the two never mix their files,
// and every icon is there, whole, once it is over.
TEST_F(DataSystemImages, AModuleMadeOverAMapFolderWritesItsIconsBeforeItsNextBuild)
{
    aoptionsobj& o = options();
    const QString oldmap = o.mapfolder;
    o.mapfolder = dir.filePath(QStringLiteral("Maps"));
    QDir().mkpath(folder);
    {
        QFile stale(folder + QStringLiteral("/MoveIcon99.png"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("x");
    }
    auto made = std::make_unique<Tdatasystem>();
    made->ferrorproc = [this](const QString& t, const std::exception*) { errors << t; };
    // The made module keeps its lists at once; the files follow.
    EXPECT_EQ(made->movestatusimages->count(), 72);
    made->waitmapstatusimages();
    const auto pngs = [this] {
        QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
        files.sort();
        return files;
    };
    QStringList expected;
    for (int i = 0; i < 7; ++i)
        expected << QStringLiteral("STDIcon%1.png").arg(i);
    for (int i = 0; i < 72; ++i)
        expected << QStringLiteral("MoveIcon%1.png").arg(i);
    expected.sort();
    EXPECT_EQ(pngs(), expected);
    for (const QString& f : expected)
        EXPECT_EQ(png(f).size(), QSize(25, 25)) << f.toStdString();

    // A new colour right after the next module was made, while its own
    // writing of the old colour may still run: every file ends with the new one.
    made.reset();
    auto again = std::make_unique<Tdatasystem>();
    again->ferrorproc = [this](const QString& t, const std::exception*) { errors << t; };
    profile.statuscodes[3].colour = 0x0000FF; // red, as the table stores it
    again->buildstatusimages(folder);
    EXPECT_EQ(pngs(), expected);
    for (int i = 0; i < 72; ++i) {
        const QImage icon = png(QStringLiteral("MoveIcon%1.png").arg(i));
        EXPECT_GE(countcolour(icon, "#FF0000"), 15) << i;
        EXPECT_EQ(countcolour(icon, "#00FF00"), 0) << i;
    }
    again.reset();
    o.mapfolder = oldmap;
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DataSystemImages, StatusImagesAndMapIconsTakeTheProfileColours)
{
    QDir().mkpath(folder);
    for (const char* old : {"MoveIcon80.png", "marker.PNG", "page.html"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(old));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ds->buildstatusimages(folder);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ds->stdstatusimages->count(), 11);
    EXPECT_EQ(ds->movestatusimages->count(), 72);
    QStringList expected{QStringLiteral("page.html")};
    for (int i = 0; i < 7; ++i)
        expected << QStringLiteral("STDIcon%1.png").arg(i);
    for (int i = 0; i < 72; ++i)
        expected << QStringLiteral("MoveIcon%1.png").arg(i);
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);   // the old PNGs are gone, other files stay
    for (const QString& f : files) {
        if (f.endsWith(QLatin1String(".png"))) {
            EXPECT_EQ(png(f).size(), QSize(25, 25)) << f.toStdString();
        }
    }

    // Colours are blue in the high byte: 0xFF0000 is blue, status 8's 0x0000FF red.
    struct Case {
        const char* file;
        const char* fill;
    } cases[] = {{"STDIcon5.png", "#0000FF"}, {"STDIcon1.png", "#C0C0C0"}, {"STDIcon3.png", "#00FF00"},
                 {"STDIcon4.png", "#008000"}, {"STDIcon6.png", "#FF0000"}, {"MoveIcon0.png", "#00FF00"},
                 {"MoveIcon40.png", "#00FF00"}};
    for (const Case& c : cases)
        EXPECT_GE(countcolour(png(QString::fromLatin1(c.file)), c.fill), 15) << c.file;
    EXPECT_GE(countcolour(ds->stdstatusimages->image(6), "#FF0000"), 15);

    // A new colour for status 3 reaches the arrows and every MoveIcon.
    profile.statuscodes[3].colour = 0x0000FF;
    ds->buildstatusimages(folder);
    for (int i : {0, 17, 71}) {
        const QImage icon = png(QStringLiteral("MoveIcon%1.png").arg(i));
        EXPECT_GE(countcolour(icon, "#FF0000"), 15) << i;
        EXPECT_EQ(countcolour(icon, "#00FF00"), 0) << i;
        EXPECT_GE(countcolour(ds->movestatusimages->image(i), "#FF0000"), 15) << i;
    }
}

TEST_F(DataSystemImages, DirectionImageShowsFiveDegreesPerIndex)
{
    ASSERT_EQ(ds->directionimages->count(), 72);
    EXPECT_EQ(ds->directionimages->size(), QSize(21, 21));
    for (int i : {0, 9, 18, 36, 54, 71}) {
        const double h = tipheading(ds->directionimages->image(i), 11, 11);
        const double diff = std::fmod(std::abs(h - 5.0 * i) + 540.0, 360.0) - 180.0;
        EXPECT_LE(std::abs(diff), 8.0) << "image " << i << " heading " << h;
    }
}

TEST_F(DataSystemImages, ListsKeepTheirSizesAndOrders)
{
    EXPECT_EQ(ds->googledirectionlist.size(), 20);
    EXPECT_EQ(ds->googledirectionlist.indexOf(QStringLiteral("merge")), 6);
    EXPECT_EQ(ds->googledirectionlist.last(), QStringLiteral("uturn-right"));
    EXPECT_EQ(ds->googledirectionimages->count(), 20);
    EXPECT_EQ(ds->PngImage16x16->count(), 75);
    EXPECT_EQ(ds->PngImage32x32->size(), QSize(32, 32));
    EXPECT_FALSE(ds->PngImage32x32->image(0).isNull());   // the information icon
    EXPECT_EQ(ds->ledimages->size(), QSize(22, 16));
    EXPECT_GE(ds->ledimages->count(), 2);
    EXPECT_EQ(ds->odoimagesext->count(), 0);
    EXPECT_EQ(ds->odoimagesext->size(), QSize(150, 15));
}

TEST_F(DataSystemImages, FailingPngLeavesThatFileMissing)
{
    EXPECT_THROW(Tdatasystem::buildmapPNG(folder + QStringLiteral("/x.png"), QStringLiteral("<svg"), 25, 25),
                 std::runtime_error);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/x.png")));
    // A file that is in the way of the folder: every icon fails, each is logged.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ds->buildmapstatusimages(dir.filePath(QStringLiteral("blocked")));
    EXPECT_EQ(errors.size(), 79);
    EXPECT_TRUE(errors.value(0).startsWith(QStringLiteral("Tdatasystem.buildmapstatusimages buildmapPNG : ")));
}

// ---------------------------------------------------------------- stacked messages

TEST_F(DataSystemImages, DisplayInfoMessageGoesToTheMainBoxAndAClickHidesIt)
{
    EXPECT_EQ(Tdatasystem::infomessagehtml(QStringLiteral("Saved")),
              QStringLiteral("<br /><img src=\"idx:0\" align=\"middle\"/> <I>Saved </I>&nbsp;&nbsp;<br /><br />"));
    // Without a registered main box, the module's own box shows it.
    ds->systemmessages->fslidems = 0;
    ds->DisplayInfoMessage(nullptr, QStringLiteral("own"));
    ASSERT_EQ(ds->systemmessages->count(), 1);
    EXPECT_EQ(ds->systemmessages->html(0), Tdatasystem::infomessagehtml(QStringLiteral("own")));

    tstackedmessagebox main;
    main.fslidems = 0;
    registersystemmessages(&main);
    ds->DisplayInfoMessage(nullptr, QStringLiteral("one"));
    ds->DisplayInfoMessage(nullptr, QStringLiteral("two"));
    ASSERT_EQ(main.count(), 2);
    EXPECT_EQ(main.images(), ds->PngImage32x32);
    QTest::mouseClick(main.messagewidget(0), Qt::LeftButton);
    ASSERT_EQ(main.count(), 1);
    EXPECT_EQ(main.html(0), Tdatasystem::infomessagehtml(QStringLiteral("two")));
    registersystemmessages(nullptr);

    // A box given by the caller keeps its own click handling.
    tstackedmessagebox given;
    ds->DisplayInfoMessage(&given, QStringLiteral("given"));
    EXPECT_EQ(given.count(), 1);
    EXPECT_FALSE(given.onclick);
    EXPECT_EQ(ds->systemmessages->count(), 1);
}

TEST_F(DataSystemImages, HandedOverTextsShowAsTheirTagsSay)
{
    ds->fokautoclosems = 30;
    datasystem = ds.get();
    // "*KDO*": information without auto-close; the rest of the text is shown.
    QString shown;
    bool openafterwait = false;
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            openafterwait = true;
            shown = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    bool done = false;
    syncexecute([&](QObject* s) { ds->threadeddisplayinfo(s); done = true; }, nullptr, QStringLiteral("*KDO*kept open"));
    VO_TRY_VERIFY_WITH_TIMEOUT(done, 3000);
    EXPECT_TRUE(openafterwait);
    EXPECT_EQ(shown, QStringLiteral("kept open"));

    // Tagged text without CLOSE closes itself.
    done = false;
    syncexecute([&](QObject* s) { ds->threadeddisplayinfo(s); done = true; }, nullptr, QStringLiteral("<TXT>bye</TXT>"));
    VO_TRY_VERIFY_WITH_TIMEOUT(done, 3000);

    // threadeddisplaydialog puts the text on the stacked box.
    done = false;
    syncexecute([&](QObject* s) { ds->threadeddisplaydialog(s); done = true; }, nullptr, QStringLiteral("stacked"));
    VO_TRY_VERIFY_WITH_TIMEOUT(done, 3000);
    EXPECT_EQ(ds->systemmessages->count(), 1);
    datasystem = nullptr;
}

// The pictures drawn before the log-on on a thread of their own are the ones
// a module made afterwards holds: each heading's own picture at the list's
// size, in the list's order; and a later build in other colours draws anew.
TEST_F(DataSystemImages, PicturesDrawnBeforeTheLogOnAreEachIndexsOwn)
{
    userprofile = nullptr; // before a log-on: the built-in colours
    auto made = [this] {
        auto m = std::make_unique<Tdatasystem>();
        m->ferrorproc = [this](const QString& t, const std::exception*) { errors << t; };
        return m;
    };
    const std::unique_ptr<Tdatasystem> plain = made();
    preparestatusimages();
    const std::unique_ptr<Tdatasystem> prepared = made();
    ASSERT_EQ(prepared->directionimages->count(), 72);
    for (int i = 0; i < 72; ++i) {
        QString svg = Tdatasystem::headingsvg();
        svg.replace(QStringLiteral("**rotate**"), QString::number(i * 5));
        EXPECT_EQ(prepared->directionimages->image(i), rendersvg(svg, QSize(21, 21))) << i;
    }
    struct list {
        const char* name;
        timagelist* Tdatasystem::*member;
    } lists[] = {{"stdstatusimages", &Tdatasystem::stdstatusimages},
                 {"movestatusimages", &Tdatasystem::movestatusimages},
                 {"directionimages", &Tdatasystem::directionimages}};
    for (const list& l : lists) {
        const timagelist* a = (*plain).*l.member;
        const timagelist* b = (*prepared).*l.member;
        ASSERT_EQ(a->count(), b->count()) << l.name;
        EXPECT_EQ(b->size(), a->size()) << l.name;
        for (int i = 0; i < a->count(); ++i)
            EXPECT_EQ(b->image(i), a->image(i)) << l.name << " " << i;
    }
    userprofile = &profile;
    profile.statuscodes[3].colour = 0x0000FF;
    prepared->buildstatusimages(QString());
    for (int i : {0, 35, 71}) {
        EXPECT_GE(countcolour(prepared->movestatusimages->image(i), "#FF0000"), 15) << i;
        EXPECT_EQ(countcolour(prepared->movestatusimages->image(i), "#00FF00"), 0) << i;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}
