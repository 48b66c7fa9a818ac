// The main window's launchers of movement history, snapshot scans, reports
// and map editors: the movement request and its result in a movement panel of
// the movement holder, snapshot scan panels in the snapshot holder, the report
// request panel and report viewers with the received reports, and one map
// editor of points and areas per organisation.

#include "shell/mainfrm.h"

#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "foundation/dateselectfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/dockingfrme.h"
#include "shell/shellpanels.h"

#include <algorithm>
#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QPointer>

namespace {

// Leaves its argument untouched and returns the extended text, so calls must be nested or their
// result assigned back; a dropped result loses the tag.
QString tag(const QString& text, const char* name, const QString& value)
{
    return addxmltag(text, QString::fromLatin1(name), value);
}

// Always pads to 16 upper-case digits, so 255 becomes 00000000000000FF and ids of different size
// give names of equal length.
QString hex16(std::uint64_t id) { return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper(); }

// The C locale keeps day and month names in English whatever the user's regional settings are.
QString shortdate(TDateTime local)
{
    return QLocale::c().toString(TDateTimeToDateTime(local), QStringLiteral("ddd dd MMM yyyy"));
}

template <class T>
T* content(adockpanel* tab, const char* suffix)
{
    // The cast yields null when the content is of another class, so callers must test the result
    // before using it.
    return dynamic_cast<T*>(dockpanelcontent(tab, suffix));
}

// Fixed data of one holder. The type is what an open holder is searched by, the name is the stem
// of its object names, and the size parameter and default width are what the launchers pass to
// dockzonesize.
struct aholderkind
{
    adockframetypes type;
    const char* caption;
    const char* name;
    const char* sizeparam;
    // May exceed what openholder allows: a width of 500 is cut to 400 for the holder itself, while
    // a new tab inside it is still created with the uncut width.
    int defwidth;
};

const aholderkind movementholder{dftmapmovement, "Asset Movements", "ASSETMOVEMENT", "MovementDockSize", 500};
const aholderkind snapshotholder{dftsnapshotview, "Snapshot Scan", "SNAPSHOTSCAN", "SnapshotDockSize", 730};

// A new tab of a holder, not draggable, without the menu button.
adockpanel* newholdertab(Tmainform* form, adockpaneltype type, const QString& name, int width)
{
    // The form is the parent at first, so the tab has an owner even before a holder docks it.
    // Callers that fail to create the content delete the tab themselves.
    auto* tab = new adockpanel(form);
    tab->fpaneltype = type;
    tab->resize(width, tab->height());
    tab->setObjectName(name);
    tab->setFeatures(QDockWidget::DockWidgetClosable);
    form->hookdocpanelclose(tab);
    return tab;
}

} // namespace

// The holder of that kind, docked on the right of the root zone when made.
static Tdockingframe* openholder(Tmainform* form, const aholderkind& kind, int width, bool withmap)
{
    // An open holder is reused as it is; the width and the map choice count only when a new one is
    // built.
    if (Tdockingframe* f = form->findholderframe(kind.type))
        return f;
    // Without a dock site there is nowhere to put a holder, so callers have to expect null.
    if (!form->maindocksite)
        return nullptr;
    constexpr int minwidth = 200, maxwidth = 400;
    auto* p = new adockpanel(form->maindocksite);
    p->fpaneltype = dptdockframe;
    // Docked at once within the width its frame keeps it to: docked wider, it
    // would take its room from the panels already shown, which its frame's
    // clamp a moment later does not give back.
    p->resize(std::clamp(width, minwidth, maxwidth), p->height());
    p->setWindowTitle(QString::fromLatin1(kind.caption));
    // findholderframe rebuilds the frame's name from this one, so it must be set before the frame
    // is named below.
    p->setObjectName(QString::fromLatin1(kind.name));
    // The user can neither close, drag nor float the holder by the standard dock features, and the
    // button set below has no close button either.
    p->setFeatures(QDockWidget::NoDockWidgetFeatures);
    form->hookdocpanelclose(p);
    form->maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise);
    auto* f = new Tdockingframe(p);
    // Must stay the panel name plus DOCKFRAME, for example ASSETMOVEMENTDOCKFRAME. With any other
    // suffix findholderframe would miss the holder and each launch would build another one.
    f->setObjectName(p->objectName() + QStringLiteral("DOCKFRAME"));
    f->setDockFrameType(kind.type);
    f->setCloseAction(eaclose);
    f->setResizeParamName(QString::fromLatin1(kind.sizeparam));
    f->setMaxWidth(maxwidth);
    f->setMinWidth(minwidth);
    p->setWidget(f);
    // The map is optional: if none can be loaded, the holder still opens, just without setMap
    // being called.
    if (withmap) {
        if (amaptrackpanel* map = form->loadnewmap(false, false)) {
            if (adockpanel* mp = dockpanelof(map->widget()))
                mp->setWindowTitle(QStringLiteral("Movements Map"));
            f->setMap(map);
        }
    }
    form->maindocksite->docktoside(p, vo::docking::dsright);
    form->maindocksite->setautohide(p, false);
    p->show();
    return f;
}

Tdockingframe* Tmainform::findholderframe(adockframetypes type)
{
    // Searches the whole child tree, as holder panels are children of the dock site rather than
    // direct children of the form. Both the derived object name and the frame type must match;
    // null means that no such holder is open.
    for (adockpanel* p : findChildren<adockpanel*>()) {
        if (p->fpaneltype != dptdockframe)
            continue;
        auto* f = p->findChild<Tdockingframe*>(p->objectName() + QStringLiteral("DOCKFRAME"));
        if (f && f->DockFrameType() == type)
            return f;
    }
    return nullptr;
}

void Tmainform::buildhistorymenus()
{
    // The first action doubles as the mark that the menus exist, so a repeated call adds no
    // duplicates, and a call before the system menu is there does nothing and can be made again
    // later.
    if (!systemmenu || LoadSnapshotCatalogmenu)
        return;
    LoadSnapshotCatalogmenu = systemmenu->addAction(QStringLiteral("Load Snapshot Catalog"), this,
                                                    [this] { LoadSnapshotCatalogmenuClick(); });
    ReportsSystemMenu = systemmenu->addAction(QStringLiteral("Reports"), this, [this] { ReportsSystemMenuClick(this); });
    ReportViewerMenu = systemmenu->addAction(QStringLiteral("Report Viewer"), this, [this] { ReportViewerMenuClick(); });
    PointsandAreasofInterest1 = systemmenu->addAction(QStringLiteral("Points and Areas of Interest"), this,
                                                      [this] { PointsandAreasofInterest1Click(); });
}

// ---------------------------------------------------------------- movements

bool Tmainform::executemapmovementrequest(const QString& prequestdescription, const QString& passetlist,
                                          std::uint32_t psdate, std::uint32_t pedate, bool requestdates)
{
    // Runs in a fixed order: settle the period, register the request locally, send it, then wait
    // for the acknowledgement. True means only that the request was accepted; the movements
    // themselves are shown by loadassetmovements. Cancelling the date dialog returns false without
    // any message.
    try {
        // Two pairs of dates run side by side: the local ones feed the dialog and the readable
        // description, the GMT ones go into the request.
        TDateTime localstart = GetLocalTime(int2date(psdate));
        TDateTime localend = GetLocalTime(int2date(pedate));
        std::uint32_t gmtstart = psdate, gmtend = pedate;
        if (requestdates) {
            Tdateselectform dialog(this);
            dialog.setErrorProc([](const QString& text, const std::exception* e) { logfaults(text, e); });
            dialog.setupform(QStringLiteral("Asset Movements Period"), dftselect, date2int(localstart),
                             date2int(localend), false, 0, adevicetype(0));
            // A hook, when set, runs in place of the modal dialog and decides by its result
            // whether the period was accepted.
            const bool ok = fexecdateselect ? fexecdateselect(&dialog) : dialog.exec() == QDialog::Accepted;
            if (!ok)
                return false;
            const adateresult r = dialog.getdateresult();
            if (!r.valid)
                return false;
            // Both pairs are replaced together, so the description names the same period that is
            // requested.
            gmtstart = r.startgmt;
            gmtend = r.endgmt;
            localstart = int2date(r.startdate);
            localend = int2date(r.enddate);
        }
        const QString shortdesc = shortdate(localstart) + QStringLiteral(" to ") + shortdate(localend);

        // One id ties everything together: the number registers and cancels the request, its hex
        // form is the request id and part of the table name.
        const std::uint64_t id = getuniqueid();
        const QString reqid = hex16(id);
        const QString ndx = tag(QString(), "positions",
                                buildxmlstr({tag(tag(QString(), "ndxname", QStringLiteral("NDX1")), "ndxcol",
                                                 QStringLiteral("assetid,dateid"))},
                                            QStringLiteral("NV")));
        // The id makes the name distinct per request; an id of 255 gives TRACK00000000000000FF.
        // loadassetmovements reads tags of the same names, such as PFN, assets, startdate and
        // enddate, so a renamed tag has to change there too.
        QString elements = tag(QString(), "PFN", QStringLiteral("TRACK") + reqid);
        elements = tag(elements, "DBtype", QStringLiteral("0"));
        elements = tag(elements, "NDX", ndx);
        elements = tag(elements, "startdate", QString::number(gmtstart));
        elements = tag(elements, "enddate", QString::number(gmtend));
        elements = tag(elements, "reqdate", requestdates ? QStringLiteral("True") : QStringLiteral("False"));
        elements = tag(elements, "assets", passetlist);
        // The key is read here, after the date dialog has closed, so Ctrl must be down at this
        // moment. The value must be lower-case "true", because loadassetmovements compares it
        // literally, unlike reqdate, which goes through txt2bool.
        if (isCtrlDown())
            elements = tag(elements, "forcenew", QStringLiteral("true"));
        const QString payload =
            tag(tag(QString(), "reqid", reqid), "nqueue", QStringLiteral("NOTIFYCTRL")) + elements;
        // The local registration gets the same payload with a request type in front; the message
        // sent below carries the payload alone.
        const QString reqinfo = tag(QString(), "reqtype", QStringLiteral("0")) + payload;

        // Registered before sending, so that the request is already known here when an answer
        // comes in. From this point on, a failed send or a missing acknowledgement has to cancel
        // it again under the same id.
        anotificationcontrol* control = datasystem ? datasystem->NotifyControl.get() : nullptr;
        if (!control || !control->addrequest(prequestdescription, shortdesc, reqinfo, id)) {
            logfaults(QStringLiteral("tmainform.executemapmovementrequest : Unable to register request"));
            showmessage(QStringLiteral("Local System Error. Please notify your System Administrator "), ttierror);
            return false;
        }
        const QString msg = builddatarequest(ccmaprequest, QStringLiteral("MOVEMENTDATA"),
                                             QStringLiteral("*PACKED*") + packagemsg(payload));
        if (!requestcomms || !requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0)) {
            vo::debuglog::message(QStringLiteral("CANCELREQUEST executemapmovementrequest UNABLE TO SEND REQUEST"));
            control->cancelrequest(id);
            showmessage(QStringLiteral("Unable to send Asset Movement request"), ttierror);
            return false;
        }
        // Only an acknowledged request stays registered; without a reply it is cancelled below and
        // the method ends in the common false.
        if (waitforreply()) {
            control->triggerpopupmsg();
            return true;
        }
        vo::debuglog::message(QStringLiteral("CANCELREQUEST executemapmovementrequest OK NOT RECEIVED"));
        control->cancelrequest(id);
    } catch (const std::exception& e) {
        VideoResponseNo = 0;
        logerror(QStringLiteral("Tmainform.executemapmovementrequest : "), e);
        showmessage(QStringLiteral("System Error : Please notify your System Administrator"), ttierror);
    }
    return false;
}

void Tmainform::loadassetmovements(QObject* sender)
{
    if (stopping)
        return;
    // Marks how far the work got and is written to the log with an exception: a fault while the
    // tab is being docked, for instance, is logged with [F].
    char step = 'A';
    try {
        // The request's tags travel in the thread's info text; a sender of another class leaves
        // that text empty.
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        const QString info = thread ? thread->Info() : QString();
        step = 'B';
        const int width = dockzonesize(QString::fromLatin1(movementholder.sizeparam), movementholder.defwidth, 0, true);
        // Asks for a map as well, which is loaded only if the holder has to be built now.
        Tdockingframe* holder = openholder(this, movementholder, width, true);
        if (!holder) {
            vo::debuglog::error(QStringLiteral("loadassetmovements : movement frame not assigned"));
            return;
        }
        step = 'C';
        const bool forcenew = getxmltag(info, QStringLiteral("forcenew")) == QLatin1String("true");
        // By default the result replaces what the active tab shows; a new tab is made on request
        // or when the holder has no active one.
        adockpanel* tab = forcenew ? nullptr : holder->Getactivepanel();
        amovementpanel* frame = content<amovementpanel>(tab, "MOVEMENTFRAME");
        // Depends on the tab, not on its content: an active tab that holds something other than a
        // movement panel is left alone, and the test further down then ends the call.
        const bool made = !tab;
        if (made) {
            step = 'D';
            tab = newholdertab(this, dptmovements, QStringLiteral("AM") + getxmltag(info, QStringLiteral("reqid")),
                               width);
            // The tab is not docked yet at this point, so deleting it on failure leaves no empty
            // tab in the holder.
            frame = createtypedpanel<amovementpanel>(spkmovement, tab);
            if (!frame) {
                delete tab;
                logpanelnotavailable("loadassetmovements", "Tmapmovementframe");
                return;
            }
            // The suffix is what content looks for when a later result reuses this tab.
            frame->widget()->setObjectName(tab->objectName() + QStringLiteral("MOVEMENTFRAME"));
            tab->setWidget(frame->widget());
            frame->fparentdockform = holder;
        }
        if (!frame)
            return;
        step = 'E';
        // Takes the second colon-separated part: "Movements:Van 7" gives "Van 7". A title without
        // a colon gives an empty caption, and text after a second colon is dropped.
        tab->setWindowTitle(getxmltag(info, QStringLiteral("title")).section(QLatin1Char(':'), 1, 1));
        frame->settablenames(getxmltag(info, QStringLiteral("PFN")));
        frame->setassets(getxmltag(info, QStringLiteral("assets")));
        // A missing or unreadable date becomes 0, as toLongLong returns 0 when it cannot convert.
        frame->hstartdate = getxmltag(info, QStringLiteral("startdate")).toLongLong();
        frame->henddate = getxmltag(info, QStringLiteral("enddate")).toLongLong();
        frame->settrackdates(txt2bool(getxmltag(info, QStringLiteral("reqdate"))));
        frame->hmapinfo = getxmltag(info, QStringLiteral("MAPINFO"));
        // Comes after all the setters, so a reused panel is activated with the new request's
        // tables, assets and period rather than the former ones.
        frame->activatedisplay(false);
        step = 'F';
        // A new tab is docked only once it is filled; a reused one is already in the holder, which
        // just has to react to its changed content.
        if (made)
            holder->DockNewPanel(tab);
        else
            holder->triggeractivepanel();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.loadassetmovements [") + QChar(step) + QStringLiteral("] : "), e);
    }
}

// ---------------------------------------------------------------- snapshot scans

asnapshotviewpanel* Tmainform::opensnapshotscan(std::uint32_t passetid, const QString& pcaption, bool forcenew)
{
    (void)passetid; // the caller sets the scan's asset
    // Gives the caller a titled panel, new or reused, whose scan data is still to be set. A reused
    // panel keeps its former asset until the caller replaces it, and null has to be expected at
    // each call.
    if (stopping)
        return nullptr;
    try {
        const int width = dockzonesize(QString::fromLatin1(snapshotholder.sizeparam), snapshotholder.defwidth, 0, true);
        Tdockingframe* holder = openholder(this, snapshotholder, width, false);
        if (!holder)
            return nullptr;
        adockpanel* tab = forcenew ? nullptr : holder->Getactivepanel();
        asnapshotviewpanel* frame = content<asnapshotviewpanel>(tab, "SNAPSHOTFRAME");
        // Depends on the content, unlike in loadassetmovements: if the active tab holds no
        // snapshot panel, a new tab is made beside it instead of giving up.
        const bool made = !frame;
        if (made) {
            tab = newholdertab(this, dptsnapshotscan, QStringLiteral("AM") + panelhexid(8), width);
            frame = createtypedpanel<asnapshotviewpanel>(spksnapshotview, tab);
            if (!frame) {
                delete tab;
                logpanelnotavailable("opensnapshotscan", "Tsnapshotviewframe");
                return nullptr;
            }
            frame->widget()->setObjectName(tab->objectName() + QStringLiteral("SNAPSHOTFRAME"));
            tab->setWidget(frame->widget());
            frame->fparentdockform = holder;
        }
        tab->setWindowTitle(pcaption);
        if (made)
            holder->DockNewPanel(tab);
        else
            holder->triggeractivepanel();
        return frame;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.opensnapshotscan : "), e);
        return nullptr;
    }
}

void Tmainform::LoadSnapshotCatalogmenuClick()
{
    try {
        // The constant is a bit number, not a mask: a value of 3 would test mask 8. A user with
        // the bit set gets no file dialog and no message.
        if (options().userfunctions & (1u << ufblockreplayvideo))
            return;
        const QString file =
            choosefile(QStringLiteral("OpenVideoFiles"), QStringLiteral("Velmora Snapshot Catalog (*.vsc)"));
        // An empty name means that no file was chosen, so no panel is opened or changed.
        if (file.isEmpty())
            return;
        asnapshotviewpanel* frame = opensnapshotscan(0, QStringLiteral("Loaded Catalog"), false);
        if (!frame)
            return;
        // The panel may be a reused one, so the id, name and details of the asset it showed before
        // are replaced ahead of loading the catalog.
        frame->setassetid(0);
        frame->setassetname(QStringLiteral("Loaded Catalog"));
        frame->clearassetdetails();
        frame->setNonTripScan();
        if (adockpanel* tab = dockpanelof(frame->widget()))
            tab->show();
        frame->LoadSnapshotCatalog(file);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.LoadSnapshotCatalogmenuClick : "), e);
    }
}

// ---------------------------------------------------------------- reports

void Tmainform::ReportsSystemMenuClick(QObject* sender)
{
    try {
        if (!maindocksite)
            return;
        // One selector serves all calls. It is built anew only when none is remembered or the
        // remembered one no longer sits in a dock panel.
        auto* selector = dynamic_cast<areportselectpanel*>(ReportSelector.data());
        adockpanel* p = selector ? dockpanelof(ReportSelector) : nullptr;
        if (!p) {
            p = new adockpanel(maindocksite);
            p->fpaneltype = dptreportselect;
            p->resize(460, p->height());
            p->setWindowTitle(QStringLiteral("Report Select"));
            p->setObjectName(QStringLiteral("ReportSelectPanel"));
            p->setFeatures(QDockWidget::DockWidgetClosable);
            hookdocpanelclose(p);
            maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise | vo::docking::dbclose);
            selector = createtypedpanel<areportselectpanel>(spkreportselect, p);
            if (!selector) {
                // The selector is remembered only after it was created, so a failure here leaves
                // nothing behind and the next click tries again.
                delete p;
                logpanelnotavailable("ReportsSystemMenuClick", "Treportselectframe");
                return;
            }
            selector->widget()->setObjectName(QStringLiteral("ReportSelectPanelREPORTFRAME"));
            p->setWidget(selector->widget());
            ReportSelector = selector->widget();
            // Docked first and then auto-hidden at that side; a new selector therefore reaches the
            // user through the slide-out at the end of this method, not through show.
            maindocksite->docktoside(p, vo::docking::dsleft);
            maindocksite->setautohide(p, true);
        }
        QString selected;
        QWidget* display = getactiveassetdisplay();
        // Both kinds of asset display deliver their selection as tagged text. With another display
        // active the text stays empty.
        if (auto* list = dynamic_cast<aassetlistpanel*>(display))
            list->getselectedassets(sender, selected);
        else if (auto* grid = dynamic_cast<aassetmanagepanel*>(display))
            grid->buildgenericselected(selected);
        // An empty selection leaves the assets already listed in the selector as they are;
        // otherwise the new selection replaces them instead of adding to them.
        if (!selected.isEmpty()) {
            selector->clearassetstable();
            // Asset tags are read by position from 1 until the first empty one. Two selected
            // assets are read at 1 and 2, and the empty result at 3 ends the loop. Within each,
            // tag 1 is the numeric id and tag 2 the text passed along with it.
            for (int i = 1;; ++i) {
                const QString asset = getxmltag(selected, i);
                if (asset.isEmpty())
                    break;
                selector->addreportobject(asnasset, getxmltag(asset, 1).toUInt(), getxmltag(asset, 2));
            }
            selector->refreshassetlist();
        }
        if (maindocksite->autohidden(p)) {
            // A panel that is already slid out is left as it is.
            if (maindocksite->slidpanel() != p)
                maindocksite->slideout(p);
        } else {
            p->show();
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.ReportsSystemMenuClick : "), e);
    }
}

// Forces a new viewer at each click, whereas received reports go to a viewer that is already open.
void Tmainform::ReportViewerMenuClick() { loadnewreportviewer(true); }

areportviewframe* Tmainform::loadnewreportviewer(bool forcenew)
{
    char step = 'A';
    try {
        // Takes the first viewer panel found and brings it to the front; only when there is none
        // does the code below build one.
        if (!forcenew)
            for (adockpanel* p : findChildren<adockpanel*>())
                if (p->fpaneltype == dpreportviewer)
                    if (auto* viewer = content<areportviewframe>(p, "REPORTPANEL")) {
                        if (maindocksite)
                            maindocksite->selectpanel(p);
                        return viewer;
                    }
        step = 'B';
        if (!maindocksite)
            return nullptr;
        auto* p = new adockpanel(maindocksite);
        p->fpaneltype = dpreportviewer;
        p->resize(500, 500);
        p->setWindowTitle(QStringLiteral("Report Viewer"));
        // A generated name keeps several viewers apart. The REPORTPANEL suffix added to it further
        // down is what the search above relies on to find the viewer again.
        p->setObjectName(QStringLiteral("RV") + panelhexid(16));
        p->fprimarypanel = true;
        p->setFeatures(QDockWidget::DockWidgetClosable);
        hookdocpanelclose(p);
        maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise | vo::docking::dbclose);
        maindocksite->setheadervisible(p, true);
        step = 'C';
        auto* viewer = createtypedpanel<areportviewframe>(spkreportviewer, p);
        if (!viewer) {
            // Still undocked here, so the panel can be deleted without touching the layout.
            delete p;
            logpanelnotavailable("loadnewreportviewer", "TReportViewerFrame");
            return nullptr;
        }
        viewer->widget()->setObjectName(p->objectName() + QStringLiteral("REPORTPANEL"));
        p->setWidget(viewer->widget());
        viewer->fcanfloat = true;
        step = 'D';
        maindocksite->docktospace(p);
        maindocksite->selectpanel(p);
        p->show();
        return viewer;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.loadnewreportviewer [") + QChar(step) + QStringLiteral("] : "), e);
        return nullptr;
    }
}

void Tmainform::openreceivedreports(const QString& filename)
{
    if (stopping)
        return;
    // Stays false when there is no viewer, when the viewer refuses the file and when loading
    // throws, so these three cases share the removal at the end.
    bool loaded = false;
    try {
        if (areportviewframe* viewer = loadnewreportviewer(false)) {
            viewer->fkeepreportfile = false;
            loaded = viewer->loadreportfile(filename);
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.openreceivedreports : "), e);
    }
    // A report no viewer took is not left behind.
    if (!loaded && !filename.isEmpty() && QFile::exists(filename))
        QFile::remove(filename);
}

void Tmainform::viewreceivedreports(QObject* sender)
{
    if (stopping)
        return;
    try {
        // A sender of another class gives empty info; openreceivedreports skips the removal for an
        // empty file name.
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        openreceivedreports(getxmltag(thread ? thread->Info() : QString(), QStringLiteral("ReportFile")));
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.viewreceivedreports : "), e);
    }
}

// ---------------------------------------------------------------- map editors

void Tmainform::PointsandAreasofInterest1Click()
{
    try {
        zqactiveorgrecord org;
        getactiveorginfo(org);
        // Id 0 stands for no active organisation, so there is nothing to edit and no entry under
        // key 0 is made.
        if (org.orgid == 0)
            return;
        auto found = editmaps.find(org.orgid);
        // An entry may remain after its map is gone, so finding the key is not enough. In that
        // case a new map is made below and takes over the same entry.
        if (found != editmaps.end() && found->second.get()) {
            amaptrackpanel* map = found->second.get();
            // A floating map has to be raised as a window of its own; a docked one is brought
            // forward by selecting its panel.
            if (QWidget* window = map->ffloatingform.data()) {
                window->raise();
                window->activateWindow();
                map->widget()->setFocus(Qt::OtherFocusReason);
            } else if (adockpanel* p = dockpanelof(map->widget()); p && maindocksite) {
                maindocksite->selectpanel(p);
            }
            return;
        }
        amaptrackpanel* map = loadnewmap(true, false);
        if (!map) {
            logfaults(QStringLiteral("Tmainform.PointsandAreasofInterest1Click : no map panel available"));
            return;
        }
        // editmapclose erases by this value, so it must equal the key under which the map is
        // stored below.
        map->feditorgid = org.orgid;
        map->feditagentid = org.agentid;
        if (adockpanel* p = dockpanelof(map->widget())) {
            p->setWindowTitle(org.orgname + QStringLiteral(" Points and Areas"));
            p->fprimarypanel = true;
        }
        // The map can outlive the form; the guarded pointer turns null then, and the callback does
        // nothing instead of calling into a destroyed object.
        QPointer<Tmainform> self(this);
        map->fmapclosefunc = [self](amaptrackpanel* m) {
            if (self)
                self->editmapclose(m);
        };
        map->seteditmap(true);
        editmaps[org.orgid] = map;
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.PointsandAreasofInterest1Click : "), e);
    }
}

amaptrackpanel* Tmainform::findeditmap(std::uint32_t forgid)
{
    try {
        // Drops entries whose map is gone before anything is looked up. This also makes the size
        // test below count live editors only.
        for (auto it = editmaps.begin(); it != editmaps.end();)
            it = it->second.get() ? std::next(it) : editmaps.erase(it);
        if (auto it = editmaps.find(forgid); it != editmaps.end())
            return it->second.get();
        const aoptionsobj& o = options();
        // Lets these users work across organisations, but only while the choice is unambiguous. If
        // organisation 7 is asked for and only the editor of 12 is open, that editor is returned;
        // with editors of 12 and 15 open, the result is null.
        if ((o.userlevel == ulsystem || o.userlevel == ulagent)
            && (o.functionlevel == fladministrator || o.functionlevel == flsupervisor) && editmaps.size() == 1)
            return editmaps.begin()->second.get();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.findeditmap : "), e);
    }
    return nullptr;
}

void Tmainform::addeditmappoi(std::uint32_t orgid, double latitude, double longitude)
{
    if (isstopping())
        return;
    try {
        // The editor takes longitude first, the reverse of this method's own parameters. Without a
        // matching editor the point is dropped silently.
        if (amaptrackpanel* editor = findeditmap(orgid))
            editor->addPOI(longitude, latitude);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.addeditmappoi : "), e);
    }
}

void Tmainform::editmapclose(amaptrackpanel* map)
{
    if (stopping || !map)
        return;
    try {
        // Cleared first, so that the search below knows a successor is needed; if another editor
        // was the active one, it stays active.
        if (factiveeditmap.get() == map)
            factiveeditmap = nullptr;
        editmaps.erase(map->feditorgid);
        // The first other live editor in the map's order takes over. If none is left, no edit map
        // is active.
        if (!factiveeditmap.get())
            for (const auto& [orgid, ref] : editmaps)
                if (amaptrackpanel* other = ref.get(); other && other != map) {
                    factiveeditmap = other;
                    break;
                }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.editmapclose : "), e);
    }
}
