// The image lists of the data module and the white look of menus and tabs.
// What each index shows is the table of datasystem_glyphs; panels index the
// lists, so each list keeps its count and the order of its pictures.
#include "data/datasystem.h"

#include "data/datasystem_glyphs.h"
#include "foundation/imagelist.h"

#include <QWidget>

#include <utility>
#include <vector>

namespace {

// Builds one list from its glyph table. Adding the pictures in the order glyphimages returns them
// makes a picture's position its index, so skipping or reordering one would shift the glyphs
// panels ask for by number. Call it on the window's thread, since pictures that are not prepared
// are drawn here and may come from QIcon.
timagelist* makelist(QObject* owner, const aglyphlist& table)
{
    auto* list = new timagelist(table.width, table.height, owner);
    list->beginupdate();
    for (const QImage& image : glyphimages(table))
        list->add(image);
    list->endupdate();
    return list;
}

// Rule order matters: a disabled item under the pointer matches both states, so it takes the
// #E5F1FB background from selected and the #A0A0A0 text from disabled, which comes later.
const char* const kwhitemenus =
    "QMenu { background: #FFFFFF; color: #202020; border: 1px solid #C8C8C8; padding: 2px; }"
    "QMenu::item { padding: 4px 24px 4px 24px; background: transparent; }"
    "QMenu::item:selected { background: #E5F1FB; color: #000000; }"
    "QMenu::item:disabled { color: #A0A0A0; }"
    "QMenu::separator { height: 1px; background: #E0E0E0; margin: 3px 6px; }";
const char* const kwhitemenubar =
    "QMenuBar { background: #FFFFFF; color: #202020; }"
    "QMenuBar::item { padding: 4px 10px; background: transparent; }"
    "QMenuBar::item:selected { background: #E5F1FB; }";
// The selected tab's white bottom border blends it into the white pane. Hover comes last, so a
// selected tab under the pointer turns #E5F1FB but keeps its black text.
const char* const kwhitetabs =
    "QTabWidget::pane { background: #FFFFFF; border: 1px solid #C8C8C8; }"
    "QTabBar::tab { background: #F4F4F4; color: #303030; border: 1px solid #C8C8C8; padding: 4px 12px; }"
    "QTabBar::tab:selected { background: #FFFFFF; color: #000000; border-bottom-color: #FFFFFF; }"
    "QTabBar::tab:hover { background: #E5F1FB; }";

using alistmember = timagelist* Tdatasystem::*;

// The lists drawn from the glyph table, by the table's names.
const std::vector<std::pair<const char*, alistmember>>& drawnlists()
{
    // Pointers to members let one table, built at the first call, serve every Tdatasystem object.
    // Each name must match the glyph table's spelling exactly.
    static const std::vector<std::pair<const char*, alistmember>> lists = {
        {"ledimages", &Tdatasystem::ledimages},
        {"Pngledimages", &Tdatasystem::Pngledimages},
        {"pngledimagesold", &Tdatasystem::pngledimagesold},
        {"pnglistimages", &Tdatasystem::pnglistimages},
        {"PngImage24x24", &Tdatasystem::PngImage24x24},
        {"PngImage16x32", &Tdatasystem::PngImage16x32},
        {"PngImage32x32", &Tdatasystem::PngImage32x32},
        {"PngImage16x16", &Tdatasystem::PngImage16x16},
        {"alertpngs", &Tdatasystem::alertpngs},
        {"pngimages20x20", &Tdatasystem::pngimages20x20},
        {"videoimages", &Tdatasystem::videoimages},
        {"videoimages16x16", &Tdatasystem::videoimages16x16},
        {"pngimage18x16", &Tdatasystem::pngimage18x16},
        {"pngimages16x20", &Tdatasystem::pngimages16x20},
        {"dotimages", &Tdatasystem::dotimages},
        {"assetlistimages", &Tdatasystem::assetlistimages},
        {"pngimages20x25", &Tdatasystem::pngimages20x25},
        {"mainpageimages", &Tdatasystem::mainpageimages},
        {"PngImageList1", &Tdatasystem::PngImageList1},
        {"gridimages", &Tdatasystem::gridimages},
        {"gridvideoimages", &Tdatasystem::gridvideoimages},
        {"googlemapfuncimages", &Tdatasystem::googlemapfuncimages},
        {"placetypeimages", &Tdatasystem::placetypeimages},
        {"pngimages18x18", &Tdatasystem::pngimages18x18},
        {"googledirectionimages", &Tdatasystem::googledirectionimages}};
    return lists;
}

} // namespace

// Case matters: "Pngledimages" finds its list, "pngledimages" gives null. The lists filled at run
// time are not in the table, so their names give null too.
timagelist* Tdatasystem::imagelistnamed(const QString& name) const
{
    for (const auto& [n, member] : drawnlists())
        if (name == QLatin1String(n))
            return this->*member;
    return nullptr;
}

void awhitestyler::apply(QWidget* widget) const
{
    // The contains test makes a repeated call harmless. The sheet goes after the widget's own
    // rules, so it wins where both are equally specific.
    if (widget && !fsheet.isEmpty() && !widget->styleSheet().contains(fsheet))
        widget->setStyleSheet(widget->styleSheet() + fsheet);
}

void Tdatasystem::createimagelists()
{
    popupstyler = awhitestyler(QString::fromLatin1(kwhitemenus));
    // Qt style sheets reach child widgets, so the menu rules are included for the drop-down menus
    // the bar owns.
    menubarstyler = awhitestyler(QString::fromLatin1(kwhitemenubar) + QString::fromLatin1(kwhitemenus));
    pagecontrolstyler = awhitestyler(QString::fromLatin1(kwhitetabs));
    tabsetstyler = awhitestyler(QString::fromLatin1(kwhitetabs));

    // The theme's icons are drawn when the desktop names a theme; without
    // one the installed fallback theme stands in, else the drawn artwork.
    usefallbackicontheme();
    // Runs after the fallback theme is chosen, because the pictures are copied into the lists here
    // and a later theme change would not reach them. A name without a glyph table leaves its
    // member untouched.
    for (const auto& [name, member] : drawnlists())
        if (const aglyphlist* table = findglyphlist(QString::fromLatin1(name)))
            this->*member = makelist(this, *table);
    // Filled at run time (status images by buildstatusimages, the rest by panels).
    stdstatusimages = new timagelist(20, 20, this);
    movestatusimages = new timagelist(20, 20, this);
    directionimages = new timagelist(21, 21, this);
    // Width comes before height: these two hold strips 15 high, 150 and 110 wide.
    odoimagesext = new timagelist(150, 15, this);
    odoimages = new timagelist(110, 15, this);
    alertpics = new timagelist(32, 32, this);
    global16x16 = new timagelist(16, 16, this);
    globalledimages = new timagelist(22, 16, this);
}
