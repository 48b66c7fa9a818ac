// The on-screen data: composing the text from a position record, and drawing
// mirror, logo and the text box at the ten places (against golden images).
#include "video/engine/videofunc_overlay.h"

#include "data/gen3func.h"
#include "foundation/strfunc_xml.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Checks the overlay in two stages: composing tagged text from a position record, and drawing that
// text, a logo and a mirror onto a picture. ovrecord and ovstatus supply fixed input for the first
// stage, and ovalltext runs it with all three items to give the drawing tests their text. The
// drawing tests start from ovpicture's plain two-coloured picture and compare pixels, exactly for
// mirror and logo, and through ovdiffering's tolerant count for text. With an environment variable
// set, the golden image test writes its pictures out instead of comparing them.
avideoprocessstatus ovstatus(const QString& description, bool valid = true)
{
    return [description, valid](const apositionrecord&) {
        astatusresultrecord r;
        r.valid = valid;
        r.description = description;
        return r;
    };
}

// The status bytes decide whether the speed is shown: the tests below expect it for 03 and 04 and
// not for 05.
apositionrecord ovrecord(const QString& statusbytes, std::uint16_t speed = 100)
{
    apositionrecord r;
    r.valid = true;
    r.statusbytes = statusbytes;
    r.speed = speed;
    r.longitude = 28.123456;
    r.latitude = -26.5;
    // The high bit marks a positive value and the other fifteen bits count hundredths. 0x8019 is
    // therefore 25 hundredths, shown as 0.25, and 0x0019 below is -0.25.
    r.gleftright = 0x8019;
    r.gfrontback = 0x0019;
    r.gtopbottom = 0x0000;
    return r;
}

QImage ovpicture(int w = 704, int h = 576)
{
    QImage p(w, h, QImage::Format_RGB32);
    // A new QImage has undefined content, so it is filled before anything is compared with it.
    p.fill(QColor(90, 120, 150));
    // A left-right difference, so that a mirror shows.
    QPainter(&p).fillRect(0, 0, w / 4, h, QColor(200, 40, 40));
    return p;
}

QString ovalltext()
{
    return composetrackinfotext(ovrecord(QStringLiteral("03")), ovstatus(QStringLiteral("Moving ,Ignition On")),
                                {tisstatus, tisgsensor, tislonglat}, cfdegree, mfmetric);
}

// Pixels that differ clearly between two pictures of one size.
int ovdiffering(const QImage& a, const QImage& b)
{
    // Pictures of different sizes count as different in all pixels of the first, which fails a
    // check for a small difference.
    if (a.size() != b.size())
        return a.width() * a.height();
    // Both are brought to 32 bits a pixel, since the rows are read as QRgb below.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int j = 0; j < x.height(); ++j) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(j));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(j));
        // A pixel counts once, when at least one of its colours is more than 48 away; a difference
        // of exactly 48 is still ignored.
        for (int i = 0; i < x.width(); ++i)
            if (std::abs(qRed(p[i]) - qRed(q[i])) > 48 || std::abs(qGreen(p[i]) - qGreen(q[i])) > 48
                || std::abs(qBlue(p[i]) - qBlue(q[i])) > 48)
                ++n;
    }
    return n;
}

} // namespace

TEST(overlaytext, font_size_follows_the_picture_width)
{
    // The sizes agree with 18 points at a width of 704, scaled and rounded: 1280 gives 32.7, so
    // 33, and 320 gives 8.2, so 8.
    for (const auto& [width, points] : std::vector<std::pair<int, int>>{{704, 18}, {320, 8}, {352, 9}, {1280, 33}})
        EXPECT_EQ(trackinfofontsize(width), points) << width;
}

TEST(overlaytext, gsensor_values_are_sign_and_magnitude)
{
    // 0x83E8 is the high bit and 1000, so 10.00, and 0x7FFF is 32767 without it, so -327.67. Zero
    // has no minus with either sign, and a blank takes the place of the minus.
    const std::vector<std::pair<std::uint16_t, const char*>> cases = {
        {0x8019, " 0.25"}, {0x0019, "-0.25"}, {0x0000, " 0.00"}, {0x8000, " 0.00"}, {0x83E8, " 10.00"}, {0x7FFF, "-327.67"}};
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(getgsensorvalue(raw), QString::fromLatin1(text)) << std::hex << raw;
}

TEST(overlaytext, composes_status_speed_gsensor_and_coordinates)
{
    struct composed
    {
        const char* name;
        QString statusbytes;
        zqtrackinfoselectset items;
        tcoordformat coords;
        ameasureformat measure;
        QString expected;
    };
    // The status source below has blanks around its parts; they are expected trimmed and joined
    // again with a comma and one blank.
    const QString st = addxmltag({}, QStringLiteral("status"), QStringLiteral("Moving, Ignition On"));
    const QString gs = addxmltag({}, QStringLiteral("gsensor"), QStringLiteral("x:  0.25, y: -0.25, z:  0.00"));
    // The speed goes with the status item: the last case has a moving record but did not select
    // the status, so no speed appears. 100 km/h is 62.1 miles an hour, shown as 62.
    const std::vector<composed> cases = {
        {"metric speed when moving", QStringLiteral("03"), {tisstatus}, cfdegree, mfmetric,
         st + addxmltag({}, QStringLiteral("speed"), QStringLiteral("100 km/h"))},
        {"imperial speed when idling", QStringLiteral("04"), {tisstatus}, cfdegree, mfimperial,
         st + addxmltag({}, QStringLiteral("speed"), QStringLiteral("62 mph"))},
        {"no speed when parked", QStringLiteral("05"), {tisstatus}, cfdegree, mfmetric, st},
        {"g-sensor and degrees, no status", QStringLiteral("03"), {tisgsensor, tislonglat}, cfdegree, mfmetric,
         gs + addxmltag({}, QStringLiteral("longlat"), QStringLiteral("28.123456,-26.500000"))},
    };
    for (const composed& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composetrackinfotext(ovrecord(c.statusbytes), ovstatus(QStringLiteral(" Moving ,Ignition On ")),
                                       c.items, c.coords, c.measure),
                  c.expected);
    }
    // An invalid status result leaves no text at all, not even an empty tag.
    EXPECT_TRUE(composetrackinfotext(ovrecord(QStringLiteral("03")), ovstatus(QStringLiteral("Moving"), false),
                                     {tisstatus}, cfdegree, mfmetric)
                    .isEmpty());
    EXPECT_TRUE(composetrackinfotext(ovrecord(QStringLiteral("03")), {}, {tisstatus}, cfdegree, mfmetric).isEmpty());
    // Longitude comes first. The expected value is built with the same label function, so this
    // checks order and joining and not the label's own format.
    const QString dm = getxmltag(composetrackinfotext(ovrecord(QStringLiteral("03")), ovstatus(QStringLiteral("M")),
                                                      {tislonglat}, cfdegmin, mfmetric),
                                 QStringLiteral("longlat"));
    EXPECT_EQ(dm, decimaltodegminlabel(28.123456, true) + QStringLiteral(",") + decimaltodegminlabel(-26.5, false));
}

TEST(overlaydraw, no_text_or_overlay_off_leaves_the_picture_but_for_mirror)
{
    const QImage original = ovpicture();
    struct untouched
    {
        const char* name;
        bool mirror, display;
        QString text;
    };
    for (const untouched& c : std::vector<untouched>{{"overlay off", false, false, ovalltext()},
                                                     {"empty text", false, true, QString()},
                                                     {"mirror only", true, false, ovalltext()}}) {
        SCOPED_TRACE(c.name);
        QImage p = original;
        avideooverlaysettings s;
        s.mirror = c.mirror;
        s.trackinfodisplay = c.display;
        s.statustext = c.text;
        drawvideooverlay(p, s);
        // The mirror does not depend on the display flag: the third case has the overlay off and
        // still expects left and right swapped.
        EXPECT_EQ(p, c.mirror ? original.mirrored(true, false) : original);
    }
}

TEST(overlaydraw, the_logo_follows_the_picture_width)
{
    QImage small(8, 8, QImage::Format_RGB32), medium(8, 8, QImage::Format_RGB32), large(8, 8, QImage::Format_RGB32);
    small.fill(Qt::green);
    medium.fill(Qt::yellow);
    large.fill(Qt::magenta);
    // The widths sit on both sides of the limits: small up to 499, medium from 500 to 999, large
    // from 1000.
    for (const auto& [width, colour] :
         std::vector<std::pair<int, QColor>>{{499, Qt::green}, {500, Qt::yellow}, {999, Qt::yellow}, {1000, Qt::magenta}}) {
        QImage p = ovpicture(width, 200);
        avideooverlaysettings s;
        s.logodisplay = true;
        s.logoposition = tipbottomleft;
        // The settings hold the addresses of the logo images, which must therefore outlive the
        // drawing call.
        s.smalllogo = &small;
        s.mediumlogo = &medium;
        s.largelogo = &large;
        drawvideooverlay(p, s);
        // The logo is 8 high and 10 from the edges, so its top left pixel is at x 10 and y 200 - 8
        // - 10 = 182. The pixel at x 9 is just outside it.
        EXPECT_EQ(p.pixelColor(10, 200 - 8 - 10), colour) << width;
        EXPECT_EQ(p.pixelColor(9, 200 - 8 - 10), ovpicture(width, 200).pixelColor(9, 182)) << width;
        s.logoposition = tiplefttop; // not a corner: no logo
        QImage q = ovpicture(width, 200);
        drawvideooverlay(q, s);
        EXPECT_EQ(q, ovpicture(width, 200));
    }
}

TEST(overlaydraw, boxes_and_texts_match_the_golden_images)
{
    struct placed
    {
        QString name;
        zqtrackinfoposition position;
        QString text;
    };
    std::vector<placed> cases;
    // The golden files are named by the enumerator's number, so a change in the order of the
    // positions pairs pictures with the wrong files.
    for (int i = tiptopleft; i <= tiprightbottom; ++i)
        cases.push_back({QStringLiteral("pos%1").arg(i), zqtrackinfoposition(i), ovalltext()});
    // Status and speed alone: two lines when stacked, one blank apart when flowing.
    const QString statusspeed =
        composetrackinfotext(ovrecord(QStringLiteral("03")), ovstatus(QStringLiteral("Moving")), {tisstatus}, cfdegree,
                             mfmetric);
    cases.push_back({QStringLiteral("pos9_statusspeed"), tiprightbottom, statusspeed});
    cases.push_back({QStringLiteral("pos0_statusspeed"), tiptopleft, statusspeed});
    const QString out = qEnvironmentVariable("VO_OVERLAY_GOLDEN_OUT");
    for (const placed& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QImage p = ovpicture();
        avideooverlaysettings s;
        s.trackinfodisplay = true;
        s.position = c.position;
        s.statustext = c.text;
        drawvideooverlay(p, s);
        // In this mode nothing is compared. The folder must exist already, since saving an image
        // does not create it.
        if (!out.isEmpty()) {
            p.save(QDir(out).filePath(c.name + QStringLiteral(".png")));
            continue;
        }
        const QImage golden(QStringLiteral(":/overlaygolden/") + c.name + QStringLiteral(".png"));
        ASSERT_FALSE(golden.isNull());
        // Up to 40 clearly different pixels are accepted, while the next check wants over 1000
        // against the bare picture, so that an overlay that drew nothing cannot pass.
        EXPECT_LE(ovdiffering(p, golden), 40);
        EXPECT_GT(ovdiffering(p, ovpicture()), 1000) << "something was drawn";
    }
}
