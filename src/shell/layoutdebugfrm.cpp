/*
 * Describes the arrangement of a dock site as a tree of zones, writes that tree as text with one
 * line a zone, and rebuilds a site from such text. The tree is made afresh on each request and
 * numbered from the root down, and the text lists a parent before its children; rebuilding depends
 * on this, because it looks up parents among the lines already read. The debug window shows the
 * tree, the text, the site's binary state and the panel lists, each refreshed by a double click on
 * its page. A double click on the lower text list goes further and really rebuilds the site.
 */
#include "shell/layoutdebugfrm.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"
#include "platform/docking/docksite.h"
#include "shell/shellpanels.h"

#include <QDockWidget>
#include <QEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <map>
#include <stdexcept>

using namespace vo::docking;

// Becomes null by itself when the window is destroyed, so it can be tested at any time.
QPointer<Tlayoutdebugform> layoutdebugform;

namespace {

// Always eight upper-case digits: 26 becomes 0000001A. hexelement reads it back.
QString hex8(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

QString booltext(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

QString errortext(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The tab group of the space zone that holds the page, or none.
QTabWidget* groupofpage(const QDockWidget* page)
{
    // The search climbs the ancestors because a tab widget keeps its pages inside an inner stack,
    // so it is never the page's direct parent.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* g = qobject_cast<QTabWidget*>(w))
            return g;
    return nullptr;
}

// False as well for a page that is in no tab group.
bool inrightgroup(const QDockWidget* page)
{
    QTabWidget* g = groupofpage(page);
    return g && g->objectName() == QLatin1String("document-right");
}

// Only direct children of the central widget are searched, so a tab widget of the same name deeper
// inside a docked panel is not taken for a group.
QTabWidget* spacegroup(const adocksite* site, const char* name)
{
    QWidget* central = site->centralWidget();
    return central ? central->findChild<QTabWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly) : nullptr;
}

// Makes a leaf. A document page has no side and is never marked as auto-hidden; the site is asked
// for both only for side panels.
alayoutzone panelzone(const adocksite* site, QDockWidget* panel, bool document)
{
    alayoutzone z;
    z.zonetype = lztpanel;
    z.panel = panel;
    z.document = document;
    z.autohide = !document && site->autohidden(panel);
    z.side = document ? dsnone : site->sideof(panel);
    return z;
}

// Ids go out before the children are visited, so a parent's id is lower than those below it; a
// root with two panels gets 1, its panels 2 and 3. The empty flag is worked out on the way back: a
// zone is empty unless it is a panel or has a child that is not empty.
void numberzones(alayoutzone& zone, std::uint32_t& next)
{
    zone.id = next++;
    bool any = zone.zonetype == lztpanel;
    for (alayoutzone& c : zone.children) {
        numberzones(c, next);
        any = any || !c.empty;
    }
    zone.empty = !any;
}

} // namespace

// Builds the side panels and the tab groups apart, joins them under one root and numbers the
// result. A null site gives a single empty space zone with id 1, so callers need no special case.
alayoutzone layoutzones(const adocksite* site)
{
    alayoutzone space;
    space.zonetype = lzttabs;
    space.space = true;
    if (!site) {
        std::uint32_t next = 1;
        numberzones(space, next);
        return space;
    }
    // Panels in the order of the site's widget tree, so the text is stable.
    std::vector<QDockWidget*> sidepanels;
    // Pages of the space zone are left out here, as they are collected from the tab groups below.
    // An auto-hidden panel is hidden too but still belongs to the layout; any other hidden panel
    // does not.
    for (QDockWidget* p : site->findChildren<QDockWidget*>())
        if (site->contains(p) && !site->inspace(p) && (!p->isHidden() || site->autohidden(p)))
            sidepanels.push_back(p);

    std::vector<alayoutzone> groups;
    for (const char* name : {"spacegroup", "document-right"}) {
        QTabWidget* g = spacegroup(site, name);
        if (!g || g->count() == 0)
            continue;
        alayoutzone tabs;
        tabs.zonetype = lzttabs;
        for (int i = 0; i < g->count(); ++i)
            if (auto* page = qobject_cast<QDockWidget*>(g->widget(i)); page && site->contains(page)) {
                alayoutzone z = panelzone(site, page, true);
                // The active page is counted among the pages kept, not among the tabs: if tab 0 is
                // no dock panel and tab 1 is current, the index stored is 0.
                if (i == g->currentIndex()) {
                    z.selected = true;
                    tabs.activepage = int(tabs.children.size());
                }
                tabs.children.push_back(z);
            }
        if (!tabs.children.empty())
            groups.push_back(std::move(tabs));
    }
    // A single group becomes the space zone itself; two groups are placed side by side under it.
    // With none, the empty tab zone made at the start stays, so the tree has a space zone in every
    // case.
    if (groups.size() == 1) {
        space = std::move(groups.front());
        space.space = true;
    } else if (groups.size() > 1) {
        space.zonetype = lzthorizontal;
        space.children = std::move(groups);
    }

    alayoutzone root;
    root.zonetype = lzthorizontal;
    // The order of the sides fixes the order of the lines, and so the order in which rebuildlayout
    // docks the panels.
    for (adockside s : {dstop, dsbottom, dsleft, dsright}) {
        alayoutzone sidezone;
        sidezone.zonetype = s == dsleft || s == dsright ? lztvertical : lzthorizontal;
        sidezone.side = s;
        for (QDockWidget* p : sidepanels)
            if (site->sideof(p) == s)
                sidezone.children.push_back(panelzone(site, p, false));
        // A lone panel hangs directly under the root; a zone around it is made only for two or
        // more panels on that side.
        if (sidezone.children.size() == 1)
            root.children.push_back(sidezone.children.front());
        else if (!sidezone.children.empty())
            root.children.push_back(std::move(sidezone));
    }
    // Without side panels the space zone is the root itself, which avoids a level with one child.
    // Otherwise it comes last, after the sides.
    if (root.children.empty())
        root = std::move(space);
    else
        root.children.push_back(std::move(space));
    // Numbered only now, when the tree has its final shape; ids given earlier would not follow the
    // order of the lines.
    std::uint32_t next = 1;
    numberzones(root, next);
    return root;
}

QString GetZoneCaption(const alayoutzone& zone)
{
    QString s;
    if (zone.zonetype != lztpanel && zone.empty) {
        s = QStringLiteral("<Empty>");
    } else {
        switch (zone.zonetype) {
        case lzthorizontal: s = QStringLiteral("<Horizontal Split>"); break;
        case lztvertical: s = QStringLiteral("<Verical Split>"); break;
        case lzttabs: s = QStringLiteral("<Tabs>"); break;
        case lztpanel:
            s = QLatin1Char('\'') + (zone.panel ? zone.panel->windowTitle() : QString()) + QLatin1Char('\'');
            // The panel may be a plain dock widget, which has no panel type to show. The index is
            // capped at 15 to stay inside the name table.
            if (auto* dp = dynamic_cast<const adockpanel*>(zone.panel))
                s += QStringLiteral(" of ") + QLatin1String(adockpanelname[std::min<std::size_t>(dp->fpaneltype, 15)]);
            s += zone.document ? QStringLiteral(", Kind : Document") : QStringLiteral(", Kind : Tool");
            if (zone.selected)
                s += QStringLiteral(",Selected");
            break;
        }
    }
    // Indexed by the side value, so the texts must keep the order of that enumeration; values
    // above 6 show the last text.
    static const char* const aligns[] = {",No Align",    ",Top Align",    ",Bottom Align", ",Left Align",
                                         ",Right Align", ",Client Align", ",Custom Align"};
    s += QLatin1String(aligns[std::min<int>(zone.side, 6)]);
    if (zone.autohide)
        s += QStringLiteral(", AutoHide");
    if (zone.space)
        s += QStringLiteral(", Space");
    return s;
}

// Writes depth first, a zone ahead of its children. rebuildlayout skips a panel whose parent line
// has not come yet, so this order must stay.
void addlayoutstructure(QStringList& list, const alayoutzone& zone, std::uint32_t parentid)
{
    const bool panel = zone.zonetype == lztpanel;
    QString line = panel ? QStringLiteral("PANEL : ") : QStringLiteral("ZONE : ");
    line = addxmltag(line, QStringLiteral("ID"), hex8(zone.id));
    line = addxmltag(line, QStringLiteral("ParentID"), hex8(parentid));
    line = addxmltag(line, QStringLiteral("zonetype"), QString::number(int(zone.zonetype)));
    line = addxmltag(line, QStringLiteral("empty"), booltext(zone.empty));
    line = addxmltag(line, QStringLiteral("space"), booltext(zone.space));
    // Only panel lines carry these tags, and rebuildlayout demands them all except of panels
    // marked empty. Without a widget the sizes are 0 and the caption is blank.
    if (panel) {
        const auto* dp = dynamic_cast<const adockpanel*>(zone.panel);
        line = addxmltag(line, QStringLiteral("paneltype"), QString::number(dp ? int(dp->fpaneltype) : 0));
        line = addxmltag(line, QStringLiteral("caption"), zone.panel ? zone.panel->windowTitle() : QString());
        line = addxmltag(line, QStringLiteral("width"), QString::number(zone.panel ? zone.panel->width() : 0));
        line = addxmltag(line, QStringLiteral("height"), QString::number(zone.panel ? zone.panel->height() : 0));
        line = addxmltag(line, QStringLiteral("hidealign"), QString::number(int(zone.side)));
        line = addxmltag(line, QStringLiteral("autohide"), booltext(zone.autohide));
    }
    // The index is turned into the id of the child. An index outside the children is written as 0,
    // which no zone has because numbering starts at 1.
    if (zone.zonetype == lzttabs) {
        const std::uint32_t active =
            zone.activepage >= 0 && zone.activepage < int(zone.children.size()) ? zone.children[zone.activepage].id : 0;
        line = addxmltag(line, QStringLiteral("ActivePage"), hex8(active));
    }
    list << line;
    for (const alayoutzone& c : zone.children)
        addlayoutstructure(list, c, zone.id);
}

// ---------------------------------------------------------------- rebuild

namespace {

// Tells an absent tag from an empty one: an absent tag throws, which ends the rebuild in progress
// and reaches its error callback.
QString element(const QString& line, const char* name)
{
    if (!xmltagexists(line, QLatin1String(name)))
        throw std::runtime_error(std::string("missing element \"") + name + "\"");
    return getxmltag(line, QLatin1String(name));
}

// Reads base 16, so 0000001A gives 26; empty or other text throws instead of passing as 0.
std::uint32_t hexelement(const QString& line, const char* name)
{
    const QString v = element(line, name);
    bool ok = false;
    const std::uint32_t n = v.toUInt(&ok, 16);
    if (!ok)
        throw std::runtime_error("'" + v.toStdString() + "' is not a valid hexadecimal value");
    return n;
}

int intelement(const QString& line, const char* name)
{
    const QString v = element(line, name);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok)
        throw std::runtime_error("'" + v.toStdString() + "' is not a valid integer value");
    return n;
}

bool boolelement(const QString& line, const char* name) { return txt2bool(element(line, name)); }

// Relies on top, bottom, left and right being consecutive values; no side, client and custom fall
// outside.
bool isside(std::uint8_t a) { return a >= dstop && a <= dsright; }

// Pages of the tab group a zone stands for (0 outside the space zone).
int tabcount(const adocksite* site, const arebuiltzone& zone)
{
    // The result serves as the insert position for the next page, which therefore lands behind the
    // existing ones. Side zones have no tabs and give 0.
    QTabWidget* g = nullptr;
    if (zone.k == arebuiltzone::space)
        g = spacegroup(site, "spacegroup");
    else if ((zone.k == arebuiltzone::group || zone.k == arebuiltzone::panel) && zone.dock)
        g = groupofpage(zone.dock);
    return g ? g->count() : 0;
}

// The zone that holds a docked panel: its tab group or its side.
arebuiltzone parentof(const adocksite* site, QDockWidget* panel)
{
    // A panel that the site does not hold leaves the zone unset, and the caller tests for that
    // before using it.
    arebuiltzone z;
    if (site->inspace(panel)) {
        z.k = arebuiltzone::group;
        z.dock = panel;
    } else if (site->contains(panel)) {
        z.k = arebuiltzone::side;
        z.align = site->sideof(panel);
    }
    return z;
}

// Docks a panel next to (or, with client, into) the target zone. The dock
// layer keeps tab groups only in its space zone: an alignment taken from the
// line's own side docks in a zone of its own on that side of the root zone;
// stacking (bottom) and client keep to the target's side, in its zone, or group.
void dockat(adocksite* site, QDockWidget* panel, const arebuiltzone& target, std::uint8_t align, int index,
            bool ownside)
{
    // A tab position has a meaning only when docking into a group; for other alignments -1 is
    // passed instead.
    const int at = align == dsclient ? index : -1;
    // Checked before the target: a panel that brings its own side goes there, whatever zone was
    // found for it.
    if (ownside && isside(align)) {
        site->docktoside(panel, adockside(align));
        return;
    }
    switch (target.k) {
    case arebuiltzone::space: site->docktospace(panel, align == dsright, at); break;
    case arebuiltzone::side:
        // A target without one of the four sides falls back to the left.
        site->docktoside(panel, adockside(isside(target.align) ? target.align : std::uint8_t(dsleft)), true);
        break;
    case arebuiltzone::group:
    case arebuiltzone::panel:
        // Asks the site where the target panel is now instead of trusting the record: beside its
        // tab group, on its side, or in the space zone when the site no longer holds it.
        if (target.dock && site->inspace(target.dock))
            site->docktospace(panel, inrightgroup(target.dock), at);
        else if (target.dock && site->contains(target.dock))
            site->docktoside(panel, site->sideof(target.dock), true);
        else
            site->docktospace(panel, false, at);
        break;
    default:
        if (isside(align))
            site->docktoside(panel, adockside(align));
        else
            site->docktospace(panel, false, at);
        break;
    }
}

} // namespace

// Closes the site's panels, then reads the text line by line: zone lines fill a map of records,
// panel lines create a panel and dock it relative to what their parent zone already contains. An
// exception ends the run, and panels docked until then stay. A null site does nothing.
void rebuildlayout(adocksite* site, const QString& layout, const alayoutcloseproc& closeproc,
                   const alayouterrorproc& errorproc)
{
    try {
        if (!site)
            return;
        for (QDockWidget* p : site->panels())
            p->close();

        QWidget* owner = site->parentWidget() ? site->parentWidget() : site;
        std::map<std::uint32_t, zqdockzonerecord> records;
        // The trip through bytes gives text from memory the same character conversion as text that
        // was stored.
        const QStringList lines = vo::codepage::toText(vo::codepage::toBytes(layout)).split(QLatin1Char('\n'));
        for (QString line : lines) {
            // The split is at line feeds only, so trimming also removes the carriage return of
            // stored lines.
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            // A line without a numeric zone type is passed over, not treated as an error. The
            // words before the tags are not looked at; the number alone tells panels from zones.
            bool numeric = false;
            const int zonetype = getxmltag(line, QStringLiteral("zonetype")).toInt(&numeric);
            if (!numeric || zonetype < 0)
                continue;
            if (zonetype > lzttabs)
                continue;
            if (zonetype != lztpanel) {
                zqdockzonerecord rec;
                rec.id = hexelement(line, "ID");
                rec.parentid = hexelement(line, "ParentID");
                rec.zonetype = alayoutzonetype(zonetype);
                rec.space = boolelement(line, "space");
                // Read for tab zones only, because other lines do not carry the tag and reading it
                // would throw.
                if (rec.zonetype == lzttabs)
                    rec.activetab = hexelement(line, "ActivePage");
                // The space zone can be a target from the start; other zones get theirs when the
                // first panel is docked in them.
                if (rec.space)
                    rec.zone.k = arebuiltzone::space;
                if (auto parent = records.find(rec.parentid); parent != records.end())
                    rec.parentzone = parent->second.parentzone;
                records[rec.id] = rec;
                continue;
            }

            if (boolelement(line, "empty"))
                continue;
            // The parent must have been read already, otherwise the panel is skipped.
            auto pit = records.find(hexelement(line, "ParentID"));
            if (pit == records.end())
                continue;
            // P is the parent zone and G the zone above it. Both are copies, so changes must be
            // written back to the map, or the next sibling would not see them.
            zqdockzonerecord P = pit->second;
            auto git = records.find(P.parentid);
            const bool hasG = git != records.end();
            zqdockzonerecord G = hasG ? git->second : zqdockzonerecord{};

            const std::uint32_t id = hexelement(line, "ID");
            const int paneltype = intelement(line, "paneltype");
            const QString caption = element(line, "caption");
            const int width = intelement(line, "width");
            const int height = intelement(line, "height");
            const int hidealign = intelement(line, "hidealign");
            const bool autohide = boolelement(line, "autohide");
            // Only these four kinds are recreated. The tags were read before, so a missing one
            // stops the rebuild even on the line of another kind.
            if (paneltype != dpsiteadmin && paneltype != dptassetmanage && paneltype != dptmap &&
                paneltype != dptvideo)
                continue;

            auto* panel = new adockpanel(owner);
            panel->fpaneltype = adockpaneltype(paneltype);
            panel->resize(width, height);
            panel->setWindowTitle(caption);
            panel->fcloseproc = closeproc;
            panel->setObjectName(QStringLiteral("AP") + panelhexid(16));
            // Only these two kinds get their content here; map and video panels are docked without
            // any.
            if (paneltype == dpsiteadmin || paneltype == dptassetmanage) {
                std::unique_ptr<ashellpanel> content =
                    createregisteredpanel(paneltype == dpsiteadmin ? spksiteadmin : spkassetgrid, panel);
                // The dock panel takes the widget, while the object behind it is handed on to
                // adoptshellpanel. Content without a widget cannot be shown and is discarded.
                if (content && content->widget()) {
                    content->widget()->setObjectName(panel->objectName() + QStringLiteral("Panel"));
                    panel->setWidget(content->widget());
                    adoptshellpanel(std::move(content));
                } else if (content) {
                    discardshellpanel(std::move(content));
                }
            }
            site->setpanelbuttons(panel, dball & ~unsigned(dbclose));

            std::uint8_t align = dsclient;
            int index = -1;
            bool ownside = false;
            // Values outside 1 to 6 become left, so a panel saved without a side (0) still gets
            // one.
            const std::uint8_t own = hidealign > 0 && hidealign <= 6 ? std::uint8_t(hidealign) : std::uint8_t(dsleft);
            switch (P.zonetype) {
            case lzthorizontal:
                align = own;
                ownside = true;
                break;
            case lztvertical:
                // The first panel of a vertical zone inside a horizontal one sets up the side,
                // later ones stack below it. For a left zone with panels 3 and 4, panel 3 docks to
                // the left as its own zone and is noted as the zone's place; panel 4 then finds
                // that place set, takes bottom, and dockat stacks it on the side of panel 3.
                if (P.zone || !hasG || G.zonetype == lztvertical) {
                    align = dsbottom;
                } else if (G.zonetype == lzthorizontal) {
                    align = own;
                    ownside = true;
                } else {
                    align = dsclient;
                }
                break;
            case lzttabs:
                align = dsclient;
                // Puts the page behind those already there: 0 for the first, 2 when the group has
                // two pages.
                index = P.zone ? tabcount(site, P.zone) : 0;
                break;
            default: break;
            }

            // Goes from the nearest known place outwards: the space zone, the parent's own place,
            // the one above it, and last the root.
            arebuiltzone target;
            if (P.space)
                target.k = arebuiltzone::space;
            else if (P.zone)
                target = P.zone;
            else if (P.parentzone)
                target = P.parentzone;
            else
                target.k = arebuiltzone::root;
            dockat(site, panel, target, align, index, ownside);

            arebuiltzone mine;
            mine.k = arebuiltzone::panel;
            mine.dock = panel;
            // The first panel docked stands for its zone from now on, and siblings are docked
            // relative to it. The space zone has its place from the start and keeps it.
            if (!P.zone) {
                P.zone = mine;
                if (hasG && !G.zone) {
                    // The zone above gets the place the site really gave the panel, a tab group or
                    // a side, so panels that come under it later have a target.
                    if (arebuiltzone up = parentof(site, panel)) {
                        G.zone = up;
                        records[G.id] = G;
                    }
                }
            }
            // The active page is remembered once its line is read and selected again after each
            // later page, so it is still in front when the group is complete. With active id 3 and
            // pages 2, 3 and 4, page 3 is selected after itself and again after page 4.
            if (P.zonetype == lzttabs) {
                if (id == P.activetab)
                    P.activetabzone = mine;
                if (P.activetabzone)
                    site->selectpanel(P.activetabzone.dock);
            }
            // Written last, so that the place and the active page found above reach the next panel
            // of this zone.
            records[P.id] = P;
            // Either one or the other: showing an auto-hidden panel as well would work against
            // hiding it.
            if (autohide)
                site->setautohide(panel, true);
            else
                panel->show();
        }
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(QStringLiteral("rebuildlayout : ") + errortext(e), e);
    }
}

// ---------------------------------------------------------------- the window

namespace {

// A page of two lists, top and bottom, each first showing the start text.
void twolistsheet(QTabWidget* pages, const char* name, const QString& caption, std::array<const char*, 2> lists,
                  const QString& first, QListWidget*& top, QListWidget*& bottom)
{
    auto* sheet = new QWidget(pages);
    sheet->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(sheet);
    // Goes over the addresses of the caller's two pointers, so the new lists are handed back
    // through them; comparing the address picks the object name.
    for (QListWidget** list : {&top, &bottom}) {
        *list = new QListWidget(sheet);
        (*list)->setObjectName(QLatin1String(list == &top ? lists[0] : lists[1]));
        (*list)->addItem(first);
        layout->addWidget(*list);
    }
    pages->addTab(sheet, caption);
}

// Sixteen bytes a row. Their hex form takes 32 digits and 15 blanks, 47 in all, and a shorter last
// row is padded to that so the text column lines up. The text is filled in last, so a percent sign
// in the data is not taken for a place marker. Bytes outside printable ASCII show as dots.
QString hexdump(const QByteArray& bytes)
{
    QStringList lines;
    for (qsizetype at = 0; at < bytes.size(); at += 16) {
        const QByteArray row = bytes.mid(at, 16);
        QString text;
        for (char c : row)
            text += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QLatin1Char('.');
        lines << QStringLiteral("%1  %2  %3")
                     .arg(at, 8, 16, QLatin1Char('0'))
                     .arg(QString::fromLatin1(row.toHex(' ')).toUpper(), -47)
                     .arg(text);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Builds the four pages with start texts only; nothing is read from a site until a page is
// double-clicked. The window deletes itself on closing.
Tlayoutdebugform::Tlayoutdebugform(QWidget* owner) : QDialog(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("layoutdebugform"));
    setWindowTitle(QStringLiteral("Layout Debug"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    resize(362, 350);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layoutpages = new QTabWidget(this);
    layoutpages->setObjectName(QStringLiteral("layoutpages"));
    layout->addWidget(layoutpages);

    auto* treesheet = new QWidget(layoutpages);
    treesheet->setObjectName(QStringLiteral("AdvTabSheet1"));
    TreeView1 = new QTreeWidget(treesheet);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    (new QVBoxLayout(treesheet))->addWidget(TreeView1);
    layoutpages->addTab(treesheet, QStringLiteral("Tree List"));

    twolistsheet(layoutpages, "stringlistsheet", QStringLiteral("StringList"), {"stringlistlist", "memstringlist"},
                 QStringLiteral("Click here to start"), stringlistlist, memstringlist);

    auto* savesheet = new QWidget(layoutpages);
    savesheet->setObjectName(QStringLiteral("Save"));
    savememo = new QPlainTextEdit(savesheet);
    savememo->setObjectName(QStringLiteral("savememo"));
    savememo->setReadOnly(true);
    savememo->setLineWrapMode(QPlainTextEdit::NoWrap);
    (new QVBoxLayout(savesheet))->addWidget(savememo);
    layoutpages->addTab(savesheet, QStringLiteral("Save Structure"));

    twolistsheet(layoutpages, "panelssheet", QStringLiteral("Panels"), {"panelslist", "formslist"},
                 QStringLiteral("Click to Start"), panelslist, formslist);

    // Mouse events of a scroll area go to its viewport, so a filter on the widgets themselves
    // would miss the double clicks.
    for (QAbstractScrollArea* w : std::initializer_list<QAbstractScrollArea*>{
             TreeView1, stringlistlist, memstringlist, savememo, panelslist, formslist})
        w->viewport()->installEventFilter(this);
}

Tlayoutdebugform::~Tlayoutdebugform()
{
    // Cleared here already, before the base destructors take the widgets apart. The comparison
    // keeps a second window from clearing the pointer to another one.
    if (layoutdebugform == this)
        layoutdebugform = nullptr;
}

// Chooses the refresh by the viewport that was hit. Both text lists share one handler, but only
// the lower one asks for a rebuild. A handled double click is consumed, so the list does not act
// on it as well.
bool Tlayoutdebugform::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == TreeView1->viewport())
            TreeView1DblClick();
        else if (watched == stringlistlist->viewport())
            stringlistlistDblClick(false);
        else if (watched == memstringlist->viewport())
            stringlistlistDblClick(true);
        else if (watched == savememo->viewport())
            savememoDblClick();
        else if (watched == panelslist->viewport() || watched == formslist->viewport())
            panelslistDblClick();
        else
            return QDialog::eventFilter(watched, event);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Adds only what is below the zone; the caller has already made the item for the zone itself.
void Tlayoutdebugform::AddSiteStructureItems(QTreeWidgetItem* node, const alayoutzone& zone)
{
    for (const alayoutzone& c : zone.children) {
        auto* item = new QTreeWidgetItem(node, QStringList{GetZoneCaption(c)});
        AddSiteStructureItems(item, c);
    }
}

void Tlayoutdebugform::TreeView1DblClick()
{
    try {
        if (!fdocksite || !TreeView1)
            return;
        // Repainting is off while the tree is refilled. The error branch must turn it on again
        // too, or the view would stay frozen after an exception.
        TreeView1->setUpdatesEnabled(false);
        TreeView1->clear();
        const alayoutzone root = layoutzones(fdocksite);
        auto* first = new QTreeWidgetItem(TreeView1, QStringList{GetZoneCaption(root)});
        AddSiteStructureItems(first, root);
        TreeView1->setUpdatesEnabled(true);
        TreeView1->expandRecursively(TreeView1->model()->index(0, 0));
    } catch (const std::exception& e) {
        TreeView1->setUpdatesEnabled(true);
        logfaults(QStringLiteral("Tlayoutdebugform.TreeView1DblClick : ") + errortext(e), &e);
    }
}

void Tlayoutdebugform::savememoDblClick()
{
    try {
        if (!fdocksite)
            return;
        savememo->clear();
        // The state is Qt's binary format and not text, hence the hex dump.
        savememo->setPlainText(hexdump(fdocksite->saveState()));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tlayoutdebugform.savememoDblClick : ") + errortext(e), &e);
    }
}

// The upper list shows the lines as written, the lower one the same lines after the stored form; a
// difference between them is a character the code page cannot hold.
void Tlayoutdebugform::stringlistlistDblClick(bool rebuild)
{
    try {
        if (!fdocksite)
            return;
        QStringList lines;
        addlayoutstructure(lines, layoutzones(fdocksite));
        stringlistlist->clear();
        stringlistlist->addItems(lines);
        // Through the stored form (Windows-1252), as a saved layout would come back.
        const QByteArray stored = vo::codepage::toBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        const QString text = vo::codepage::toText(stored);
        QStringList back = text.split(QStringLiteral("\r\n"));
        // The text ends with a line break, so the split leaves an empty last entry that is no line
        // of the layout.
        if (!back.isEmpty() && back.last().isEmpty())
            back.removeLast();
        memstringlist->clear();
        memstringlist->addItems(back);
        // Closes the panels now in the site and docks new ones in their place, with the close
        // callback of this window.
        if (rebuild)
            rebuildlayout(fdocksite, text, foncloseproc);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tlayoutdebugform.stringlistlistDblClick : ") + errortext(e), &e);
    }
}

void Tlayoutdebugform::panelslistDblClick()
{
    try {
        // Emptied before the site is checked, so old entries do not remain once the site is gone.
        panelslist->clear();
        formslist->clear();
        if (!fdocksite)
            return;
        auto describe = [](const QDockWidget* p) {
            return p->objectName() + QStringLiteral(", ") + p->windowTitle() + QStringLiteral(", Floating : ") +
                   booltext(p->isFloating());
        };
        for (QDockWidget* p : fdocksite->findChildren<QDockWidget*>())
            if (fdocksite->contains(p))
                panelslist->addItem(describe(p));
        // The same owner that rebuildlayout gives its panels, so the lower list also finds panels
        // that exist but are not held by the site.
        QWidget* owner = fdocksite->parentWidget() ? fdocksite->parentWidget() : fdocksite.data();
        for (adockpanel* p : owner->findChildren<adockpanel*>())
            formslist->addItem(describe(p));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tlayoutdebugform.panelslistDblClick : ") + errortext(e), &e);
    }
}
