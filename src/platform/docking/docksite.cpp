#include "platform/docking/docksite.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace vo::docking {

namespace {

Qt::DockWidgetArea areaof(adockside side)
{
    switch (side) {
    case dstop: return Qt::TopDockWidgetArea;
    case dsbottom: return Qt::BottomDockWidgetArea;
    case dsright: return Qt::RightDockWidgetArea;
    default: return Qt::LeftDockWidgetArea;
    }
}

adockside sideofarea(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::TopDockWidgetArea: return dstop;
    case Qt::BottomDockWidgetArea: return dsbottom;
    case Qt::LeftDockWidgetArea: return dsleft;
    case Qt::RightDockWidgetArea: return dsright;
    default: return dsnone;
    }
}

Qt::ToolBarArea stripareaof(adockside side)
{
    switch (side) {
    case dstop: return Qt::TopToolBarArea;
    case dsbottom: return Qt::BottomToolBarArea;
    case dsright: return Qt::RightToolBarArea;
    default: return Qt::LeftToolBarArea;
    }
}

constexpr adockside kSides[] = {dstop, dsbottom, dsleft, dsright};

// Watches the application's mouse presses while a panel is slid out.
class aclickwatcher : public QObject
{
public:
    aclickwatcher(QObject* owner, std::function<void(QWidget*, QPoint)> onpress)
        : QObject(owner), fonpress(std::move(onpress))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            if (auto* widget = qobject_cast<QWidget*>(watched))
                fonpress(widget, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    }

private:
    std::function<void(QWidget*, QPoint)> fonpress;
};

bool under(const QWidget* widget, QPoint global)
{
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global));
}

} // namespace

adocksite::adocksite(QWidget* parent) : QMainWindow(parent)
{
    setWindowFlags(Qt::Widget);
    setDockNestingEnabled(true);
    // A slid-out panel slides back when the operator clicks outside it, and
    // when the focus moves elsewhere in this window.
    fclickwatch = new aclickwatcher(this, [this](QWidget* target, QPoint at) {
        // Where the press lies decides, not which widget takes it: a press a
        // child leaves to its parents travels up to the site.
        if (!fslid || target->window() != window() || under(fslid, at))
            return;
        auto it = fstate.find(fslid.data());
        if (it != fstate.end() && under(it->second.button, at))
            return; // its strip button toggles it itself
        slideback();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A focus lost to nothing (a panel's widgets going with it) is not
        // asked of the slid-out panel, which may be the one going.
        if (now && fslid && outsideslid(now))
            slideback();
    });
    fspace = new QSplitter(Qt::Horizontal, this);
    fspace->setObjectName(QStringLiteral("spacezone"));
    fspace->setChildrenCollapsible(false);
    // The space zone takes what the side zones leave, at whatever width: its
    // content's minimum (a map's whole status bar) would otherwise squeeze
    // every side panel below its own width, or widen the window, and a side
    // panel's edge could not be dragged into it. Content wider than the zone
    // is clipped.
    fspace->setMinimumSize(1, 1);
    auto makegroup = [this](const QString& name) {
        auto* group = new QTabWidget(fspace);
        group->setObjectName(name);
        group->setDocumentMode(true);
        group->tabBar()->setAutoHide(false);
        connect(group, &QTabWidget::currentChanged, this, [this, group](int) { changed(group); });
        return group;
    };
    fmaingroup = makegroup(QStringLiteral("spacegroup"));
    frightgroup = makegroup(QStringLiteral("document-right"));
    frightgroup->hide();
    fspace->addWidget(fmaingroup);
    fspace->addWidget(frightgroup);
    setCentralWidget(fspace);
}

adocksite::~adocksite()
{
    qApp->removeEventFilter(fclickwatch);
    // Panels still held are destroyed with the site; their close events do not run.
    onchange = nullptr;
    // Children die after this body, when the members are gone: cut their ties first.
    for (auto& [panel, state] : fstate) {
        auto* p = const_cast<QDockWidget*>(panel);
        p->removeEventFilter(this);
        disconnect(p, nullptr, this, nullptr);
    }
    fstate.clear();
    fpendingextents.clear();
}

adocksite* adocksite::siteof(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* site = dynamic_cast<adocksite*>(w))
            return site;
    return nullptr;
}

void adocksite::watch(QDockWidget* panel)
{
    if (fstate.count(panel))
        return;
    fstate[panel];
    panel->installEventFilter(this);
    connect(panel, &QObject::destroyed, this, [this, panel] {
        auto it = fstate.find(panel);
        if (it == fstate.end())
            return;
        delete it->second.button;
        fstate.erase(it);
        fpendingextents.erase(panel);
        updatestrips();
    });
    // A page's tab follows its panel's caption, set after it was placed or not.
    connect(panel, &QDockWidget::windowTitleChanged, this, [this, panel](const QString& title) {
        if (QTabWidget* group = groupof(panel))
            group->setTabText(group->indexOf(panel), title);
    });
    connect(panel, &QDockWidget::topLevelChanged, this, [this, panel](bool floating) {
        if (floating)
            updatedragareas(panel);
    });
    connect(panel, &QDockWidget::dockLocationChanged, this, [this, panel](Qt::DockWidgetArea area) {
        auto it = fstate.find(panel);
        if (it == fstate.end() || sideofarea(area) == dsnone)
            return;
        it->second.side = sideofarea(area);
        if (ondockdrop)
            ondockdrop(panel, it->second.side);
    });
    buildheader(panel);
}

void adocksite::buildheader(QDockWidget* panel)
{
    apanelstate& state = fstate[panel];
    auto* header = new QWidget(panel);
    header->setObjectName(QStringLiteral("dockheader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(4, 1, 1, 1);
    layout->setSpacing(1);
    auto* caption = new QLabel(panel->windowTitle(), header);
    caption->setObjectName(QStringLiteral("caption"));
    connect(panel, &QDockWidget::windowTitleChanged, caption, &QLabel::setText);
    layout->addWidget(caption, 1);
    auto addbutton = [&](unsigned which, const QString& name, const QString& text, auto action) {
        auto* b = new QToolButton(header);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        b->setVisible(state.buttons & which);
        connect(b, &QToolButton::clicked, this, action);
        layout->addWidget(b);
    };
    addbutton(dbmenu, QStringLiteral("menubutton"), QStringLiteral("\u25BE"), [this, panel] {
        auto it = fstate.find(panel);
        if (it != fstate.end() && it->second.menu)
            it->second.menu->popup(panel->mapToGlobal(QPoint(0, 0)));
    });
    addbutton(dbpin, QStringLiteral("pinbutton"), QStringLiteral("\u2016"),
              [this, panel] { setautohide(panel, !autohidden(panel)); });
    addbutton(dbmaximise, QStringLiteral("maximisebutton"), QStringLiteral("\u25A1"),
              [this, panel] { togglemaximise(panel); });
    addbutton(dbclose, QStringLiteral("closebutton"), QStringLiteral("\u2715"), [this, panel] { closepanel(panel); });
    panel->setTitleBarWidget(header);
}

void adocksite::setpanelbuttons(QDockWidget* panel, unsigned buttons)
{
    watch(panel);
    fstate[panel].buttons = buttons;
    if (QWidget* header = panel->titleBarWidget()) {
        const std::pair<unsigned, const char*> names[] = {
            {dbmenu, "menubutton"}, {dbpin, "pinbutton"}, {dbmaximise, "maximisebutton"}, {dbclose, "closebutton"}};
        for (const auto& [flag, name] : names)
            if (auto* b = header->findChild<QToolButton*>(QLatin1String(name)))
                b->setVisible(buttons & flag);
    }
    QDockWidget::DockWidgetFeatures features = panel->features();
    features.setFlag(QDockWidget::DockWidgetClosable, buttons & dbclose);
    panel->setFeatures(features);
}

void adocksite::setheadermenu(QDockWidget* panel, QMenu* menu)
{
    watch(panel);
    fstate[panel].menu = menu;
}

void adocksite::setheadervisible(QDockWidget* panel, bool visible)
{
    watch(panel);
    fstate[panel].headerhidden = !visible;
    if (QWidget* header = panel->titleBarWidget())
        header->setVisible(visible);
}

void adocksite::takeout(QDockWidget* panel)
{
    if (QTabWidget* group = groupof(panel)) {
        const int i = group->indexOf(panel);
        group->removeTab(i);
        if (group == frightgroup && group->count() == 0)
            group->hide();
    }
    if (const Qt::DockWidgetArea area = dockWidgetArea(panel); area != Qt::NoDockWidgetArea) {
        // The others of its side as they are before it leaves.
        aextents extents = extentsof(sideofarea(area), nullptr);
        if (const qsizetype i = extents.docks.indexOf(panel); i >= 0) {
            extents.docks.removeAt(i);
            extents.sizes.removeAt(i);
        }
        removeDockWidget(panel);
        keepextents(sideofarea(area), extents);
    }
    auto it = fstate.find(panel);
    if (it != fstate.end()) {
        delete it->second.button;
        it->second.button = nullptr;
        it->second.autohide = false;
    }
    if (fslid == panel)
        slideback();
    updatestrips();
}

void adocksite::docktoside(QDockWidget* panel, adockside side, bool stack)
{
    if (!panel)
        return;
    watch(panel);
    takeout(panel);
    if (side == dsclient || side == dsnone) {
        docktospace(panel);
        return;
    }
    fstate[panel].side = side;
    fstate[panel].stacked = stack;
    place(panel, side, stack);
}

adocksite::aextents adocksite::extentsof(adockside side, QDockWidget* added) const
{
    const bool rows = side == dstop || side == dsbottom;
    const auto extentof = [this, rows](const QDockWidget* p) {
        auto pending = fpendingextents.find(p);
        return pending != fpendingextents.end() ? pending->second : rows ? p->height() : p->width();
    };
    aextents out;
    for (const auto& [p, state] : fstate) {
        auto* other = const_cast<QDockWidget*>(p);
        if (other == added || state.autohide || state.stacked || inspace(other) || other->isFloating() ||
            dockWidgetArea(other) != areaof(side) || other->isHidden())
            continue;
        out.docks << other;
        out.sizes << extentof(other);
    }
    // A panel never given a size keeps the one Qt finds for it.
    if (added && added->testAttribute(Qt::WA_Resized) && extentof(added) > 0) {
        out.docks << added;
        out.sizes << extentof(added);
    }
    return out;
}

void adocksite::keepextents(adockside side, const aextents& extents)
{
    // Qt keeps the extent a side had and shares it out among the panels now
    // there: a panel added would squeeze the others, one taken out would
    // leave the rest stretched over its room. Each keeps its own instead.
    if (extents.docks.isEmpty())
        return;
    resizeDocks(extents.docks, extents.sizes, side == dstop || side == dsbottom ? Qt::Vertical : Qt::Horizontal);
    for (qsizetype i = 0; i < extents.docks.size(); ++i)
        fpendingextents[extents.docks[i]] = extents.sizes[i];
}

bool adocksite::event(QEvent* event)
{
    // The layout has done its pass before the site sees the request: the
    // panels have the extents given to them.
    const bool done = QMainWindow::event(event);
    // A site not yet shown has no room of its own to lay them out in: the
    // extents wait until it is shown at its size.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        fpendingextents.clear();
    return done;
}

void adocksite::place(QDockWidget* panel, adockside side, bool stack)
{
    // Qt lines the panels of one side up along it unless told otherwise: a
    // panel added to the left of a list already shown would get a strip of
    // the list's height, a bare header. A zone of its own lies across the
    // side, beside the others, at the extent the panel was given.
    const bool rows = side == dstop || side == dsbottom;
    // Taken before the panel comes in: its coming lays the side out again.
    const aextents extents = extentsof(side, panel);
    panel->setParent(this);
    addDockWidget(areaof(side), panel, stack == rows ? Qt::Horizontal : Qt::Vertical);
    // Shown first: the layout counts no hidden panel in its side's extent.
    panel->show();
    if (!stack)
        keepextents(side, extents);
}

adockside adocksite::sideof(const QDockWidget* panel) const
{
    if (inspace(panel))
        return dsclient;
    auto it = fstate.find(panel);
    return it == fstate.end() ? dsnone : it->second.side;
}

QToolBar* adocksite::strip(adockside side)
{
    QToolBar*& bar = fstrips[side];
    if (!bar) {
        bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("autohidestrip%1").arg(int(side)));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (side == dsleft || side == dsright)
            bar->setOrientation(Qt::Vertical);
        addToolBar(stripareaof(side), bar);
    }
    return bar;
}

void adocksite::setautohide(QDockWidget* panel, bool on)
{
    if (!panel || !fstate.count(panel) || inspace(panel))
        return;
    apanelstate& state = fstate[panel];
    if (state.autohide == on)
        return;
    const adockside side = state.side == dsnone ? dsleft : state.side;
    if (on) {
        takeout(panel);
        state.side = side;
        state.autohide = true;
        // Out of the layout: an overlay child of the site, in no layout and
        // no splitter, that slides over the client area.
        panel->setParent(this);
        panel->hide();
        QToolBar* bar = strip(side);
        auto* button = new QToolButton(bar);
        button->setObjectName(panel->objectName() + QStringLiteral("autohide"));
        button->setText(panel->windowTitle());
        connect(button, &QToolButton::clicked, this, [this, panel] { slideout(panel); });
        state.buttonaction = bar->addWidget(button);
        state.buttonaction->setVisible(!state.hidden);
        bar->show();
        state.button = button;
    } else {
        delete state.button;
        state.button = nullptr;
        state.autohide = false;
        // Back in its zone, it shows.
        state.hidden = false;
        if (fslid == panel)
            slideback();
        state.side = side;
        // Back in the zone it was auto-hidden from, at the size it had there.
        place(panel, side, state.stacked);
    }
    updatestrips();
}

void adocksite::updatestrips()
{
    for (adockside s : kSides) {
        auto bar = fstrips.find(s);
        if (bar == fstrips.end() || !bar->second)
            continue;
        bool any = false;
        for (const auto& [p, state] : fstate)
            any = any || (state.autohide && !state.hidden && state.side == s);
        bar->second->setVisible(any);
    }
}

bool adocksite::autohidden(const QDockWidget* panel) const
{
    auto it = fstate.find(panel);
    return it != fstate.end() && it->second.autohide;
}

void adocksite::sethidden(QDockWidget* panel, bool hidden)
{
    auto it = fstate.find(panel);
    if (it == fstate.end())
        return;
    apanelstate& state = it->second;
    state.hidden = hidden;
    if (state.autohide) {
        if (hidden && fslid == panel)
            slideback();
        if (state.buttonaction)
            state.buttonaction->setVisible(!hidden);
        updatestrips();
    } else {
        panel->setVisible(!hidden);
    }
}

bool adocksite::panelhidden(const QDockWidget* panel) const
{
    auto it = fstate.find(panel);
    return it != fstate.end() && it->second.hidden;
}

QToolButton* adocksite::autohidebutton(const QDockWidget* panel) const
{
    auto it = fstate.find(panel);
    return it == fstate.end() ? nullptr : it->second.button;
}

void adocksite::slideout(QDockWidget* panel)
{
    if (!autohidden(panel))
        return;
    if (fslid == panel) {
        slideback();
        return;
    }
    slideback();
    fslid = panel;
    placeslid();
    // Over the docked panels it paints its own background, or what lies under
    // it would show through wherever its content leaves the ground unpainted.
    panel->setAutoFillBackground(true);
    panel->show();
    panel->raise();
    // Its content is laid out for the size it slid out at before it paints.
    if (QWidget* content = panel->widget())
        content->show();
    qApp->installEventFilter(fclickwatch);
}

void adocksite::slideback()
{
    QDockWidget* panel = fslid;
    fslid = nullptr;
    qApp->removeEventFilter(fclickwatch);
    if (panel)
        panel->hide();
}

QRect adocksite::clientarea() const
{
    // The site less the strips of the auto-hidden panels: the docked panels
    // and the central space together.
    QRect area = rect();
    for (const auto& [side, bar] : fstrips) {
        if (!bar || bar->isHidden())
            continue;
        const QRect g = bar->geometry();
        switch (side) {
        case dstop: area.setTop(std::max(area.top(), g.bottom() + 1)); break;
        case dsbottom: area.setBottom(std::min(area.bottom(), g.top() - 1)); break;
        case dsright: area.setRight(std::min(area.right(), g.left() - 1)); break;
        default: area.setLeft(std::max(area.left(), g.right() + 1)); break;
        }
    }
    return area;
}

QRect adocksite::slidgeometry(const QDockWidget* panel) const
{
    auto it = fstate.find(panel);
    if (it == fstate.end())
        return {};
    const QRect area = clientarea();
    // The size it had in its zone (or was given since); its own hint when it never had one.
    const QSize hint = panel->sizeHint();
    const bool across = it->second.side == dstop || it->second.side == dsbottom;
    const int held = across ? panel->height() : panel->width();
    const int extent = std::max(1, held >= 20 ? held : (across ? hint.height() : hint.width()));
    switch (it->second.side) {
    case dstop: return {area.left(), area.top(), area.width(), std::min(extent, area.height())};
    case dsbottom: {
        const int h = std::min(extent, area.height());
        return {area.left(), area.bottom() + 1 - h, area.width(), h};
    }
    case dsright: {
        const int w = std::min(extent, area.width());
        return {area.right() + 1 - w, area.top(), w, area.height()};
    }
    default: return {area.left(), area.top(), std::min(extent, area.width()), area.height()};
    }
}

void adocksite::placeslid()
{
    if (QDockWidget* panel = fslid)
        panel->setGeometry(slidgeometry(panel));
}

bool adocksite::outsideslid(const QWidget* widget) const
{
    // Only this site's own window counts: a menu, dialog or pop-up the panel
    // opens is not outside it.
    if (!fslid || !widget || widget->window() != window() || widget == fslid || fslid->isAncestorOf(widget))
        return false;
    // Its strip button toggles it itself.
    auto it = fstate.find(fslid.data());
    return !(it != fstate.end() && it->second.button
             && (widget == it->second.button || it->second.button->isAncestorOf(widget)));
}

void adocksite::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeslid();
    regiveextents();
}

void adocksite::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    regiveextents();
}

void adocksite::regiveextents()
{
    // The extents given while the site was hidden were squeezed into the
    // size it had then: given again once it is shown at its own.
    if (!isVisible() || fpendingextents.empty())
        return;
    for (adockside side : kSides) {
        aextents extents = extentsof(side, nullptr);
        for (qsizetype i = extents.docks.size() - 1; i >= 0; --i)
            if (!fpendingextents.count(extents.docks[i])) {
                extents.docks.removeAt(i);
                extents.sizes.removeAt(i);
            }
        keepextents(side, extents);
    }
}

void adocksite::docktospace(QDockWidget* panel, bool right, int index)
{
    if (!panel)
        return;
    watch(panel);
    takeout(panel);
    fstate[panel].side = dsclient;
    QTabWidget* group = right ? frightgroup : fmaingroup;
    // A page is a plain widget of the tab group; it keeps its own header.
    panel->setFloating(false);
    const int at = group->insertTab(index < 0 ? group->count() : index, panel, panel->windowTitle());
    group->show();
    panel->show();
    group->setCurrentIndex(at);
}

QTabWidget* adocksite::groupof(const QDockWidget* panel) const
{
    if (!panel)
        return nullptr;
    for (QTabWidget* g : {fmaingroup, frightgroup})
        if (g->indexOf(const_cast<QDockWidget*>(panel)) >= 0)
            return g;
    return nullptr;
}

bool adocksite::inspace(const QDockWidget* panel) const { return groupof(panel) != nullptr; }

int adocksite::spacecount() const { return fmaingroup->count() + frightgroup->count(); }

int adocksite::indexinzone(const QDockWidget* panel) const
{
    QTabWidget* g = groupof(panel);
    return g ? g->indexOf(const_cast<QDockWidget*>(panel)) : -1;
}

QDockWidget* adocksite::pageat(const QDockWidget* sameas, int index) const
{
    QTabWidget* g = groupof(sameas);
    if (!g)
        g = fmaingroup;
    return qobject_cast<QDockWidget*>(g->widget(index));
}

QDockWidget* adocksite::selectedpage(const QDockWidget* sameas) const
{
    QTabWidget* g = groupof(sameas);
    return g ? qobject_cast<QDockWidget*>(g->currentWidget()) : nullptr;
}

QDockWidget* adocksite::selectedpanel() const
{
    QTabWidget* g = flastgroup && flastgroup->count() > 0 ? flastgroup
                    : fmaingroup->count() > 0             ? fmaingroup
                                                          : frightgroup;
    return qobject_cast<QDockWidget*>(g->currentWidget());
}

void adocksite::selectpanel(QDockWidget* panel)
{
    if (QTabWidget* g = groupof(panel)) {
        flastgroup = g;
        g->setCurrentWidget(panel);
    }
}

void adocksite::removepanel(QDockWidget* panel)
{
    if (!panel || !fstate.count(panel))
        return;
    takeout(panel);
    panel->removeEventFilter(this);
    fstate.erase(panel);
    fpendingextents.erase(panel);
    panel->hide();
    panel->setParent(nullptr);
}

bool adocksite::contains(const QDockWidget* panel) const { return fstate.count(panel) > 0; }

std::vector<QDockWidget*> adocksite::panels() const
{
    std::vector<QDockWidget*> out;
    for (const auto& [panel, state] : fstate)
        out.push_back(const_cast<QDockWidget*>(panel));
    return out;
}

void adocksite::togglemaximise(QDockWidget* panel)
{
    if (fmaximised) {
        for (const QPointer<QDockWidget>& p : fhiddenbymax)
            if (p)
                p->show();
        fhiddenbymax.clear();
        const bool same = fmaximised == panel;
        fmaximised = nullptr;
        if (same)
            return;
    }
    fmaximised = panel;
    for (const auto& [p, state] : fstate)
        if (p != panel && !state.autohide && !inspace(p) && p->isVisible()) {
            fhiddenbymax.emplace_back(const_cast<QDockWidget*>(p));
            const_cast<QDockWidget*>(p)->hide();
        }
}

bool adocksite::dockover(QDockWidget* panel, adockside side)
{
    return !dockovertest || dockovertest(panel, side);
}

void adocksite::updatedragareas(QDockWidget* panel)
{
    // Qt asks no question while dragging: the test decides the allowed areas up front.
    Qt::DockWidgetAreas allowed;
    for (adockside s : kSides)
        if (dockover(panel, s))
            allowed |= areaof(s);
    panel->setAllowedAreas(allowed);
}

bool adocksite::droppanel(QDockWidget* panel, adockside side)
{
    if (!panel || side == dsnone || !dockover(panel, side))
        return false;
    docktoside(panel, side);
    if (ondockdrop)
        ondockdrop(panel, side);
    return true;
}

bool adocksite::closepanel(QDockWidget* panel)
{
    if (!panel)
        return false;
    return panel->close();
}

bool adocksite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        auto* panel = qobject_cast<QDockWidget*>(watched);
        if (panel && fstate.count(panel) && closequery && !closequery(panel)) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void adocksite::changed(QTabWidget* group)
{
    flastgroup = group;
    if (onchange)
        onchange(this);
}

std::vector<azoneinfo> adocksite::zones() const
{
    std::vector<azoneinfo> out;
    int next = 1;
    out.push_back({next++, zkroot, -1, -1, dsnone, false, {}});
    const int root = 1;
    std::map<adockside, int> sideids;
    for (const auto& [panel, state] : fstate) {
        if (inspace(panel))
            continue;
        if (!sideids.count(state.side)) {
            sideids[state.side] = next;
            out.push_back({next++, zkside, root, -1, state.side, false, {}});
        }
        out.push_back({next++, zkpanel, sideids[state.side], -1, state.side, state.autohide, panel->objectName()});
    }
    const int space = next;
    out.push_back({next++, zkspace, root, -1, dsclient, false, {}});
    for (QTabWidget* g : {fmaingroup, frightgroup}) {
        if (g->count() == 0)
            continue;
        const int group = next;
        out.push_back({next++, zktabs, space, g->currentIndex(), g == frightgroup ? dsright : dsclient, false,
                       g->objectName()});
        for (int i = 0; i < g->count(); ++i)
            out.push_back({next++, zkpanel, group, -1, dsclient, false, g->widget(i)->objectName()});
    }
    return out;
}

} // namespace vo::docking
