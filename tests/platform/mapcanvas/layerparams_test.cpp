/*
 * Feeds tlayerparams lists of key=value settings, as one text or as a string list, and checks the
 * fields they leave behind. A value that cannot be read must leave the field as it was, so some
 * cases compare with a freshly built object and others load a good value before the bad one. Scale
 * limits are checked both as stored numbers and through visibleatscale, which takes a scale as a
 * fraction: 1:50000 is 1.0 / 50000.
 */
#include "platform/mapcanvas/layerparams.h"

#include "platform/debuglog/debuglog.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace vo::mapcanvas;

TEST(LayerParams, ReadsTheKeysOfTheMapTexts)
{
    tlayerparams p;
    // One text mixes CRLF and LF line ends, a section heading and a key in lower case, and a
    // single load has to take them all.
    p.load(QStringLiteral("[TatukGIS Layer]\r\n"
                          "Area.Color=RED\r\nArea.OutlineColor=$10101\r\narea.outlinewidth=24\r\n"
                          "Area.Pattern=CLEAR\r\nArea.SmartSize=16\r\n"
                          "Line.Color=16764023\nLine.Width=3\nLine.Style=DASH\n"
                          "Marker.Color=NAVY\nMarker.Size=12\nMarker.Style=CIRCLE\n"
                          "Label.Field=POINTNAME\nLabel.Color=WHITE\nLabel.Font.Color=NAVY\n"
                          "Label.Font.Style=BOLD:ITALIC\nLabel.Duplicates=NO\nLabel.OutlineWidth=2\n"
                          "Label.Alignment=CENTER\nLabel.Allocator=NO\n"
                          "Label.Position=UPLEFT:UPCENTER:NOWHERE:DOWNRIGHT\nLabel.Visible=YES\n"
                          "Visible=NO\nTransparency=50\nMaxScale=1.7E308\nMinScale=3\n"));
    EXPECT_EQ(p.area.color, QColor(Qt::red));
    // $10101 is hexadecimal with its leading zero left off: 0x010101, which is 1 in each channel.
    EXPECT_EQ(p.area.outlinecolor, QColor(1, 1, 1));
    EXPECT_EQ(p.area.outlinewidth, 24);
    EXPECT_EQ(p.area.pattern, fillpattern::clear);
    EXPECT_EQ(p.area.smartsize, 16);
    // 16764023 is 0xFFCC77: the lowest byte, 0x77 = 119, is red, 0xCC = 204 is green and 0xFF =
    // 255 is blue.
    EXPECT_EQ(p.line.color, QColor(119, 204, 255)); // blue-green-red
    EXPECT_EQ(p.line.width, 3);
    EXPECT_EQ(p.line.style, penstyle::dash);
    EXPECT_EQ(p.marker.color, QColor(0, 0, 128));
    EXPECT_EQ(p.marker.size, 12);
    EXPECT_EQ(p.marker.style, markerstyle::circle);
    EXPECT_EQ(p.label.field, "POINTNAME");
    EXPECT_FALSE(p.label.clear);
    EXPECT_EQ(p.label.color, QColor(Qt::white));
    EXPECT_TRUE(p.label.bold);
    EXPECT_TRUE(p.label.italic);
    EXPECT_FALSE(p.label.underline);
    EXPECT_FALSE(p.label.duplicates);
    EXPECT_FALSE(p.label.allocator);
    EXPECT_EQ(p.label.alignment, labelalignment::center);
    // NOWHERE names no position. It is skipped without losing the one after it, and the rest keep
    // their written order, which is the order labels try them in.
    EXPECT_EQ(p.label.positions, (std::vector<labelposition>{labelposition::upleft, labelposition::upcenter,
                                                              labelposition::downright}));
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(p.transparency, 50);
    // 3 and 1.7E308 are denominators: shown from 1:1.7E308 up to 1:3.
    EXPECT_TRUE(p.visibleatscale(1.0 / 50000));
    EXPECT_FALSE(p.visibleatscale(0.5));
}

TEST(LayerParams, BadValuesKeepDefaultsAndUnknownKeysAreNamedOnce)
{
    QStringList logged;
    std::mutex lock;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        logged << e.title;
    });
    tlayerparams p;
    p.load(QStringList{"Area.Color=NOTACOLOUR", "Line.Width=wide", "Marker.Size=1e99", "Transparency=250",
                       "Area.Glow=YES", "Area.Glow=NO", "no equals sign", "MinScale=-1"});
    // The sink refers to logged and lock, which are locals of this test, so it is taken out before
    // they go away.
    vo::debuglog::setExtraSink({});
    const tlayerparams d;
    EXPECT_EQ(p.area.color, d.area.color);
    EXPECT_EQ(p.line.width, d.line.width);
    EXPECT_EQ(p.marker.size, d.marker.size);
    EXPECT_EQ(p.transparency, 100);
    EXPECT_EQ(p.minscale, 0);
    // Area.Glow comes twice with different values and is logged once: the report goes by key, not
    // by line.
    EXPECT_EQ(logged.filter("Area.Glow").size(), 1);
}

TEST(LayerParams, ScalesInEveryForm)
{
    tlayerparams p;
    // One limit is a ratio and the other a plain fraction, 0.001 being 1:1000. The layer shows
    // between the two, so 1:100000 is too small and 0.01 too large.
    p.load(QStringList{"MinScale=1:50000", "MaxScale=0.001"});
    EXPECT_DOUBLE_EQ(p.minscale, 1.0 / 50000);
    EXPECT_FALSE(p.visibleatscale(1.0 / 100000));
    EXPECT_TRUE(p.visibleatscale(1.0 / 10000));
    EXPECT_FALSE(p.visibleatscale(0.01));
    // No limit on either side: every scale.
    tlayerparams open;
    // With MinScale=0 the huge MaxScale sets no upper limit. Read as the fraction 1:1.7E308, it
    // would hide all four scales below.
    open.load(QStringList{"MaxScale=1.7E308", "MinScale=0"});
    for (double scale : {1e-9, 1.0 / 50000, 0.5, 100.0})
        EXPECT_TRUE(open.visibleatscale(scale)) << scale;

    // A scale below 0 or past the doubles is unreadable: the value read before stays.
    for (const char* bad : {"-5:10000", "-0.5", "-3", "5:-2", "5:0", "1:1e-320", "1e400", "nan", "inf"}) {
        // The bad lines come after good ones for the same keys, so a bad value that was accepted
        // would replace the good one. 1:1e-320 is refused because its quotient, about 1e320, does
        // not fit a double.
        tlayerparams q;
        q.load(QStringList{"MinScale=1:50000", "MaxScale=0.001", QStringLiteral("MinScale=") + bad,
                           QStringLiteral("MaxScale=") + bad});
        EXPECT_DOUBLE_EQ(q.minscale, 1.0 / 50000) << bad;
        EXPECT_DOUBLE_EQ(q.maxscale, 0.001) << bad;
        tlayerparams fresh;
        fresh.load(QStringList{QStringLiteral("MinScale=") + bad});
        EXPECT_EQ(fresh.minscale, tlayerparams().minscale) << bad;
    }
}
