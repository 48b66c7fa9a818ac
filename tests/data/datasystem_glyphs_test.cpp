#include "data/datasystem.h"
#include "data/datasystem_glyphs.h"
#include "foundation/imagelist.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

bool hasink(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The theme's icon of that name at a square list's size, as the list holds it.
QImage themeicon(const QString& name, int side)
{
    return argb(QIcon::fromTheme(name).pixmap(QSize(side, side)).toImage());
}

} // namespace

// The indexes that the panels show, by list. Each must have its own picture
// at the list's size, not the filler of an unused index.
TEST(DataSystemGlyphs, EveryIndexThePanelsUseHasItsOwnPictureAtTheListsSize)
{
    std::vector<int> manoeuvres;
    for (int i = 0; i < 20; ++i)
        manoeuvres.push_back(i);
    const std::map<QString, std::vector<int>> used = {
        {QStringLiteral("ledimages"), {0, 1}},
        {QStringLiteral("Pngledimages"), {0, 1}},
        {QStringLiteral("pnglistimages"), {1, 2, 3, 6, 35, 36, 37, 38, 39, 40, 41, 44, 45, 46}},
        {QStringLiteral("PngImage32x32"), {0}},
        {QStringLiteral("PngImage16x16"),
         {0, 1, 2, 3, 12, 13, 21, 22, 23, 24, 26, 27, 30, 31, 37, 38, 42, 64, 65, 66, 67, 68, 69, 70, 73, 74}},
        {QStringLiteral("pngimages20x20"), {6, 7}},
        {QStringLiteral("videoimages"), {0, 1, 2, 3, 13, 14, 15}},
        {QStringLiteral("videoimages16x16"), {0, 1, 2, 11, 12, 15, 16, 18}},
        {QStringLiteral("pngimage18x16"), {0, 1, 2, 4, 5, 6, 7, 9}},
        {QStringLiteral("dotimages"), {0, 1}},
        {QStringLiteral("assetlistimages"), {0, 1, 2, 3, 6, 7}},
        {QStringLiteral("pngimages20x25"), {0, 1, 2}},
        {QStringLiteral("googlemapfuncimages"), {0, 12, 25, 62}},
        {QStringLiteral("placetypeimages"), {0, 1}},
        {QStringLiteral("googledirectionimages"), manoeuvres},
        {QStringLiteral("gridimages"), {0}},
        {QStringLiteral("gridvideoimages"), {0, 1, 2}},
    };
    Tdatasystem ds;
    for (const auto& [name, indexes] : used) {
        SCOPED_TRACE(name.toStdString());
        const aglyphlist* table = findglyphlist(name);
        ASSERT_NE(table, nullptr);
        timagelist* list = ds.imagelistnamed(name);
        ASSERT_NE(list, nullptr);
        for (int i : indexes) {
            SCOPED_TRACE(i);
            EXPECT_NE(findglyph(*table, i), nullptr);
            ASSERT_LT(i, list->count());
            const QImage image = list->image(i);
            EXPECT_EQ(image.size(), list->size());
            EXPECT_TRUE(hasink(image));
        }
    }
}

// Every list of the table is made with the table's count and size, so a
// panel indexing it finds the same picture whatever the theme.
TEST(DataSystemGlyphs, EachListKeepsTheTablesCountAndSize)
{
    Tdatasystem ds;
    for (const aglyphlist& table : glyphlists()) {
        SCOPED_TRACE(table.name);
        timagelist* list = ds.imagelistnamed(QString::fromLatin1(table.name));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), table.count);
        EXPECT_EQ(list->size(), QSize(table.width, table.height));
        for (const aglyph& g : table.glyphs)
            EXPECT_TRUE(g.index >= 0 && g.index < table.count) << g.index;
    }
}

// Without a desktop theme the installed fallback becomes the program's
// theme, and the video panel's glyphs are that theme's icons.
TEST(DataSystemGlyphs, VideoGlyphsAreTheThemesIconsWhenTheThemeIsInstalled)
{
    if (!fallbackiconthemeinstalled())
        GTEST_SKIP() << "icon theme " << kfallbackicontheme << " is not installed";
    Tdatasystem ds;
    EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(kfallbackicontheme));
    struct acase {
        int index;
        const char* icon;
    };
    const acase cases[] = {{0, "media-playback-start"}, {1, "media-playback-stop"}, {2, "media-playback-pause"},
                           {6, "media-record"},         {7, "window-new"},          {9, "camera-photo"},
                           {20, "window-close"}};
    const aglyphlist* table = findglyphlist(QStringLiteral("videoimages16x16"));
    ASSERT_NE(table, nullptr);
    for (const acase& c : cases) {
        SCOPED_TRACE(c.icon);
        ASSERT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(c.icon)));
        EXPECT_EQ(glyphiconname(*table, c.index), QString::fromLatin1(c.icon));
        EXPECT_EQ(argb(ds.videoimages16x16->image(c.index)), themeicon(QString::fromLatin1(c.icon), 16));
    }
    // A selected place row's buttons show the same icons tinted: the shape
    // stays, the colours differ.
    for (const auto& [plain, selected] : {std::pair{0, 12}, std::pair{25, 62}}) {
        SCOPED_TRACE(selected);
        const QImage a = argb(ds.googlemapfuncimages->image(plain));
        const QImage b = argb(ds.googlemapfuncimages->image(selected));
        EXPECT_NE(a, b);
        EXPECT_EQ(a.convertToFormat(QImage::Format_Alpha8), b.convertToFormat(QImage::Format_Alpha8));
    }
    // Play, stop and pause are three different pictures.
    EXPECT_NE(argb(ds.videoimages16x16->image(0)), argb(ds.videoimages16x16->image(1)));
    EXPECT_NE(argb(ds.videoimages16x16->image(1)), argb(ds.videoimages16x16->image(2)));
}

// A name the theme does not have falls back to the drawn artwork, and the
// lights that carry a state never take a theme icon.
TEST(DataSystemGlyphs, MissingNamesAndStateLightsAreDrawn)
{
    const aglyphlist missing{"test", 16, 16, 2,
                             {{0, "no-such-icon-name-here", {'P', 0xFF2EB82E, ""}}, {1, "", {'L', 0xFFD93025, ""}}},
                             {}};
    EXPECT_EQ(argb(glyphimage(missing, 0)), argb(drawglyphsymbol(QSize(16, 16), {'P', 0xFF2EB82E, ""})));
    EXPECT_TRUE(glyphiconname(missing, 0).isEmpty());
    EXPECT_TRUE(glyphimage(missing, 2).isNull());
    for (const char* lights : {"ledimages", "Pngledimages", "pngledimagesold", "dotimages", "pngimages16x20",
                               "gridimages", "gridvideoimages"}) {
        const aglyphlist* table = findglyphlist(QString::fromLatin1(lights));
        ASSERT_NE(table, nullptr) << lights;
        for (const aglyph& g : table->glyphs)
            EXPECT_STREQ(g.icon, "") << lights << " " << g.index;
    }
}

// The grid's Video column tells the recorder's link by its picture alone:
// off, over 3G and over WIFI are three different pictures.
TEST(DataSystemGlyphs, GridVideoStatesDiffer)
{
    Tdatasystem ds;
    ASSERT_NE(ds.gridvideoimages, nullptr);
    ASSERT_EQ(ds.gridvideoimages->count(), 3);
    const QImage off = argb(ds.gridvideoimages->image(0));
    const QImage g3 = argb(ds.gridvideoimages->image(1));
    const QImage wifi = argb(ds.gridvideoimages->image(2));
    EXPECT_NE(off, g3);
    EXPECT_NE(g3, wifi);
    EXPECT_NE(off, wifi);
}

// The program draws every list's pictures before its first window: a data
// module made at a log-on then takes those pictures as they are, drawing
// nothing on the window's thread, and shows what it would have drawn.
TEST(DataSystemGlyphs, AModuleMadeAfterThePicturesArePreparedTakesThemAsPrepared)
{
    prepareglyphimages();
    std::map<QString, std::vector<QImage>> prepared;
    for (const aglyphlist& table : glyphlists())
        prepared[QString::fromLatin1(table.name)] = glyphimages(table);
    Tdatasystem ds;
    for (const aglyphlist& table : glyphlists()) {
        const QString name = QString::fromLatin1(table.name);
        SCOPED_TRACE(table.name);
        timagelist* list = ds.imagelistnamed(name);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), table.count);
        for (int i = 0; i < table.count; ++i) {
            SCOPED_TRACE(i);
            const QImage shown = list->image(i);
            // The very picture prepared (shared, not drawn again)...
            EXPECT_EQ(shown.cacheKey(), prepared[name][std::size_t(i)].cacheKey());
            // ...and the one drawing it now gives.
            EXPECT_EQ(argb(shown), argb(glyphimage(table, i)));
        }
    }
}

// What the pictures were drawn with may change before the module is made: it
// then draws them again with what is in force, never showing the old ones.
TEST(DataSystemGlyphs, PicturesPreparedUnderAnotherThemeOrFontAreDrawnAgain)
{
    if (!fallbackiconthemeinstalled())
        GTEST_SKIP() << "icon theme " << kfallbackicontheme << " is not installed";
    const QString theme = QIcon::themeName();
    const QFont font = QGuiApplication::font();
    struct acase {
        const char* what;
        std::function<void()> change;
    };
    const acase cases[] = {
        {"a theme without the icons", [] { QIcon::setThemeName(QStringLiteral("no-such-icon-theme")); }},
        {"another font", [font] {
             QFont f = font;
             f.setFamily(QStringLiteral("DejaVu Serif"));
             f.setItalic(true);
             QGuiApplication::setFont(f);
         }},
    };
    const aglyphlist* video = findglyphlist(QStringLiteral("videoimages16x16"));
    const aglyphlist* labelled = findglyphlist(QStringLiteral("pnglistimages"));
    ASSERT_NE(video, nullptr);
    ASSERT_NE(labelled, nullptr);
    for (const acase& c : cases) {
        SCOPED_TRACE(c.what);
        QIcon::setThemeName(theme);
        QGuiApplication::setFont(font);
        prepareglyphimages();
        const std::vector<QImage> preparedvideo = glyphimages(*video);
        const std::vector<QImage> preparedlabelled = glyphimages(*labelled);
        c.change();
        Tdatasystem ds;
        int changed = 0;
        for (const auto& [table, list, old] : {std::tuple{video, ds.videoimages16x16, &preparedvideo},
                                               std::tuple{labelled, ds.pnglistimages, &preparedlabelled}}) {
            SCOPED_TRACE(table->name);
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < table->count; ++i) {
                ASSERT_EQ(argb(list->image(i)), argb(glyphimage(*table, i))) << i;
                changed += argb(list->image(i)) != argb((*old)[std::size_t(i)]);
            }
        }
        // The change shows in the pictures, so the old ones would have been wrong.
        EXPECT_GT(changed, 0);
    }
    QIcon::setThemeName(theme);
    QGuiApplication::setFont(font);
}
