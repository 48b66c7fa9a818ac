/*
 * Shows and edits the device settings of one or several assets. loadsetups keeps the selection and
 * requests the tables; when they are in, tablerequestcomplete marks the pages stale and
 * populateprofileselect chooses a source, whose text setuppagedata finds and populatepanel shows.
 * currentsetupid is the key to the setup objects and the table rows, so it has to follow the
 * visible page. fstopping turns away late callbacks, while currentmode and ftablesloading hold
 * "Update" back.
 */
#include "assets/assetsetupfrm.h"
#include "assets/assetsetupfrm_controls.h"

#include "comms/commsobject_request.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/nvnetfunc.h"
#include "data/options.h"
#include "data/smsformrequest.h"
#include "data/unitfunc.h"
#include "foundation/DnDfunc.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_measure.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Plain pointers that own nothing: the constructor adds a form and the destructor takes it out.
// Being a local static, the list exists as soon as the first form asks for it.
QList<Tassetsetupform*>& openforms()
{
    static QList<Tassetsetupform*> forms;
    return forms;
}

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// f is a bit number and not a mask: a function numbered 3 tests the value 8.
bool hasfunction(std::uint16_t functions, auserfunction f)
{
    return (functions >> f) & 1u;
}

} // namespace

// Source ids 1 to 3 are the built-in sources. Every other id, 0 included, is treated as a profile
// id.
asetupsource setupsourceof(std::uint32_t sourceid)
{
    switch (sourceid) {
    case 1: return ssdefault;
    case 2: return ssasset;
    case 3: return ssassetsent;
    default: return ssprofile;
    }
}

// A sorted copy, the form used last in front; the list itself stays in order of creation, which
// also decides between equal times.
QList<Tassetsetupform*> assetsetupforms()
{
    QList<Tassetsetupform*> forms = openforms();
    std::stable_sort(forms.begin(), forms.end(), [](Tassetsetupform* a, Tassetsetupform* b) {
        return a->lastactivated > b->lastactivated;
    });
    return forms;
}

// The order counts: the id names the tables, buildform makes the controls that the later steps
// use, the request object takes its handlers from fends, and the table manager is made on the
// request object. A fault in the request steps is reported and leaves a form that opens but cannot
// load.
Tassetsetupform::Tassetsetupform(QWidget* owner, TClientCommsEngine* engine)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      fengine(engine), busy(std::make_unique<asmsbusywait>())
{
    // Eight hex digits filled with zeros: identity 255 gives 000000FF and the table prefix
    // DS000000FF. Forms keep their tables apart as long as their identities differ.
    formid = QStringLiteral("%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
    setObjectName(QStringLiteral("ASF") + formid);
    ftableprefix = QStringLiteral("DS") + formid;
    holdVideoSetupRecord = std::make_unique<s_VMDVR_VideoEncode>(defaultVelmoraMDVRParameters().video);
    fstopping = false;
    openforms().append(this);
    buildform();
    refreshdeceleration();

    try {
        // fends gets the address of ftablemanager because the manager itself is made further down;
        // at this point it is still empty.
        fends = makeformrequestends(
            this, busy.get(), &ftablemanager, &fstopping, mainspinner, [this](const QString& text) { showerror(text); },
            QStringLiteral("Setup Request has Timed Out"));
        fends->quietwhilestopping = fends->spinneroffonfailure = true;
        // Each end of a request stops the spinner; after that end has run (its
        // table request ended with it), a request that brought no tables no
        // longer holds "Update" back.
        fends->spinneroff = [this, spinneroff = std::move(fends->spinneroff)] {
            // The handler that was there before has been moved into the capture and still runs
            // first.
            if (spinneroff)
                spinneroff();
            // Queued with the form as context: it runs after the present handler has returned, and
            // is dropped if the form is destroyed before that.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // After a successful request the flag is left to tablerequestcomplete, which
                    // clears it once the pages are marked stale.
                    if (fstopping || !ftablesloading || (ftablemanager && ftablemanager->successful()))
                        return;
                    ftablesloading = false;
                    refreshupdatebtn();
                },
                Qt::QueuedConnection);
        };
        requestcomms = std::make_unique<asmsformrequest>(
            engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    try {
        // The request object is null here when the step above failed.
        ftablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                             ftableprefix, QStringLiteral("ASSETSETUP"), this,
                                             [this] { tablerequestcomplete(); });
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    lastactivated = QDateTime::currentDateTimeUtc();

    const aoptionsobj& o = options();
    adminallowed = hasfunction(o.userfunctions, ufadmin);
    // System and agent operators pass as administrator by level alone, as supervisor only with
    // ufadmin; organisation operators need both administrator level and ufadmin. checkifeditable
    // asks for adminallowed again, so an administrator without ufadmin has adminrights but still
    // cannot edit.
    switch (o.userlevel) {
    case ulsystem:
    case ulagent:
        adminrights = o.functionlevel == fladministrator || (o.functionlevel == flsupervisor && adminallowed);
        break;
    case ulorg:
        adminrights = o.functionlevel == fladministrator && adminallowed;
        break;
    default:
        adminrights = false;
        break;
    }
    resize(458, 490);
    // checkifeditable reads adminrights and adminallowed, so this has to follow the switch.
    p1savebtn->setEnabled(checkifeditable());
    updatebtn->setEnabled(checkifeditable());
    clearform();
}

// The stop flag comes first, so that callbacks arriving during the teardown return at once. The
// request object goes before the table manager made on it. Each step has its own try: a fault in
// one neither skips the other nor leaves the destructor.
Tassetsetupform::~Tassetsetupform()
{
    fstopping = true;
    openforms().removeAll(this);
    try {
        if (requestcomms)
            requestcomms->detach();
        requestcomms.reset();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetsetupform.FormDestroy remove requestcomms : ") + messageof(e), &e);
    }
    try {
        // Dropping the manager drops the form's tables.
        ftablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetsetupform.FormDestroy tablemanager Free : ") + messageof(e), &e);
    }
}

void Tassetsetupform::report(const char* method, const std::exception& e) const
{
    reportformfault("Tassetsetupform", method, e);
}

void Tassetsetupform::showerror(const QString& text)
{
    showmsgwindow(this, ncterror, text, {});
}

// ---------------------------------------------------------------- layout

QWidget* Tassetsetupform::buildpageset(int tab, const char* sheetname, const char* pagesname)
{
    // Made without a parent, so it belongs to nobody until the caller adds it to a widget that
    // takes it over.
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(sheetname));
    auto* h = new QHBoxLayout(sheet);
    h->setContentsMargins(0, 0, 0, 0);
    // addpage for the same tab uses this list and stack, so the page set must be built before its
    // pages.
    apageset& set = pagesets[tab];
    set.list = new QListWidget(sheet);
    set.pages = new QStackedWidget(sheet);
    set.pages->setObjectName(QString::fromLatin1(pagesname));
    h->addWidget(set.list);
    h->addWidget(set.pages, 1);
    return sheet;
}

// Adds one entry each to the stack, the tags and the list, so that one index serves all three.
// Adding, removing or moving an entry in just one of them would pair a list row with the wrong
// page.
QWidget* Tassetsetupform::addpage(int tab, int tag, const QString& caption, bool listed)
{
    apageset& set = pagesets[tab];
    auto* page = new QWidget(set.pages);
    page->setProperty("tag", tag);
    set.pages->addWidget(page);
    set.tags.append(tag);
    // The caption travels as it stands ("&&" included); the list shows one "&".
    auto* item = new QListWidgetItem(QString(caption).replace(QStringLiteral("&&"), QStringLiteral("&")), set.list);
    item->setData(Qt::UserRole, tag);
    item->setData(Qt::UserRole + 1, caption);
    // A hidden item keeps its row, so the rows still match the page indexes.
    item->setHidden(!listed || tag == 0);
    // A page with tag 0 gets no setup object here, and findsetupobject then has none to find for
    // it.
    if (tag > 0)
        fsetupobjects[tab][tag] = asetupobject{};
    return page;
}

void Tassetsetupform::buildform()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Asset Setup"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    familylabel = new QLabel(this);
    familylabel->setObjectName(QStringLiteral("familylabel"));
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(familylabel);
    main->addLayout(header);

    profilespanel = new QWidget(this);
    auto* pl = new QGridLayout(profilespanel);
    pl->setContentsMargins(0, 0, 0, 0);
    profileselectbtn = new QToolButton(profilespanel);
    profileselectbtn->setObjectName(QStringLiteral("profileselectbtn"));
    profileselectbtn->setPopupMode(QToolButton::MenuButtonPopup);
    profileselectbtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    profileselectbtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    profileselectmenu = new QMenu(profileselectbtn);
    profileselectbtn->setMenu(profileselectmenu);
    profileselectbtn->setContextMenuPolicy(Qt::CustomContextMenu);
    profilebtnpopup = new QMenu(profileselectbtn);
    cancellastupdatemenu = profilebtnpopup->addAction(QStringLiteral("Cancel LastUpdate"));
    connect(cancellastupdatemenu, &QAction::triggered, this, [this] { CancelLastUpdate1Click(); });
    connect(profileselectbtn, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { profilebtnpopup->popup(profileselectbtn->mapToGlobal(p)); });
    connect(profileselectbtn, &QToolButton::clicked, this, [this] {
        try {
            // A click loads the page from its source again. While a profile is being named or
            // edited that would overwrite the values entered.
            if (currentmode == fmselectprofile)
                setuppagedata();
        } catch (const std::exception& e) {
            report("profileselectbtnClick", e);
        }
    });
    // The name box lies exactly over the profile button.
    profilenameedit = new QLineEdit(profilespanel);
    profilenameedit->setObjectName(QStringLiteral("profilenameedit"));
    profilenameedit->hide();
    pl->addWidget(profileselectbtn, 0, 0);
    // Both widgets share cell 0, 0; which of them shows depends on their visibility, not on the
    // layout.
    pl->addWidget(profilenameedit, 0, 0);
    editindicator = new QLabel(QStringLiteral("Edit"), profilespanel);
    editindicator->setObjectName(QStringLiteral("editindicator"));
    editindicator->setStyleSheet(QStringLiteral("QLabel{background:#FFD700;padding:1px 4px;}"));
    editindicator->hide();
    pl->addWidget(editindicator, 0, 1);
    p1savebtn = new QToolButton(profilespanel);
    p1savebtn->setObjectName(QStringLiteral("p1savebtn"));
    p1savebtn->setText(QStringLiteral("New"));
    p1savebtn->setToolTip(QStringLiteral("Create a New Profile"));
    p1savebtn->setPopupMode(QToolButton::MenuButtonPopup);
    profilemenu = new QMenu(p1savebtn);
    neworgprofilemenu = profilemenu->addAction(QStringLiteral("New Organisation Profile"));
    newagentprofilemenu = profilemenu->addAction(QStringLiteral("New Agent Profile"));
    editprofilemenu = profilemenu->addAction(QStringLiteral("Edit Profile"));
    deleteprofilemenu = profilemenu->addAction(QStringLiteral("Delete Profile"));
    cancelprofilemenu = profilemenu->addAction(QStringLiteral("Cancel"));
    p1savebtn->setMenu(profilemenu);
    connect(profilemenu, &QMenu::aboutToShow, this, [this] { profilemenuPopup(); });
    connect(neworgprofilemenu, &QAction::triggered, this, [this] { newprofilemenuclick(false); });
    connect(newagentprofilemenu, &QAction::triggered, this, [this] { newprofilemenuclick(true); });
    connect(editprofilemenu, &QAction::triggered, this, [this] { editprofilemenuclick(); });
    connect(deleteprofilemenu, &QAction::triggered, this, [this] { DeleteprofilemenuClick(); });
    connect(cancelprofilemenu, &QAction::triggered, this, [this] { CancelprofilemenuClick(); });
    connect(p1savebtn, &QToolButton::clicked, this, [this] { p1savebtnClick(); });
    pl->addWidget(p1savebtn, 0, 2);
    pl->setColumnStretch(0, 1);
    main->addWidget(profilespanel);

    devicepages = new QStackedWidget(this);
    devicepages->setObjectName(QStringLiteral("devicepages"));
    // The sheets go in by tab number, since currenttab reads the index of this stack as the tab: 0
    // unit, 1 kelb, 2 mdvr. The blank sheet follows at index 3, which the tests for tabs 0 to 2
    // leave out.
    devicepages->addWidget(buildunitsheet());
    devicepages->addWidget(buildkelbsheet());
    devicepages->addWidget(buildmdvrsheet());
    auto* blank = new QWidget(devicepages);
    blank->setObjectName(QStringLiteral("blanksheet"));
    devicepages->addWidget(blank);
    main->addWidget(devicepages, 1);
    for (int tab = 0; tab < 3; ++tab) {
        apageset& set = pagesets[tab];
        set.list->setFixedWidth(127);
        // Connected after the sheets are built, so that filling the lists does not run pagechanged
        // on a half-built form.
        connect(set.list, &QListWidget::currentRowChanged, this, [this, tab](int row) {
            apageset& s = pagesets[tab];
            // Row -1 means that no row is current. The second test stops the signal that comes
            // when the list is set to the page already shown.
            if (row < 0 || row == s.pages->currentIndex())
                return;
            // A page cannot change while a profile is being named or edited.
            if (currentmode == fmeditprofile) {
                // Puts the mark back on the page still shown, without a second signal.
                QSignalBlocker b(s.list);
                s.list->setCurrentRow(s.pages->currentIndex());
                return;
            }
            s.pages->setCurrentIndex(row);
            pagechanged(tab);
        });
    }

    auto* status = new QHBoxLayout;
    mainspinner = new Tsmallspinner(this);
    mainspinner->setimagetype(ssitfbb16);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    // The spinner doubles as the refresh button: eventFilter catches the mouse press.
    mainspinner->installEventFilter(this);
    draganddroppanel = new QLabel(QStringLiteral("Drag & Drop Selection"), this);
    draganddroppanel->setObjectName(QStringLiteral("draganddroppanel"));
    draganddroppanel->setFrameShape(QFrame::StyledPanel);
    draganddroppanel->setAlignment(Qt::AlignCenter);
    draganddroppanel->setAcceptDrops(true);
    draganddroppanel->installEventFilter(this);
    selectedidicator = new QLabel(this);
    selectedidicator->setObjectName(QStringLiteral("selectedidicator"));
    selectedidicator->setAlignment(Qt::AlignCenter);
    selectedidicator->setMinimumWidth(24);
    selectedidicator->hide();
    updatebtn = new QPushButton(QStringLiteral("Update"), this);
    updatebtn->setObjectName(QStringLiteral("updatebtn"));
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(updatebtn, &QPushButton::clicked, this, [this] { updatebtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, &QWidget::close);
    status->addWidget(mainspinner);
    status->addWidget(selectedidicator);
    status->addWidget(draganddroppanel, 1);
    status->addWidget(updatebtn);
    status->addWidget(cancelbtn);
    main->addLayout(status);

    deviceupdatepanel = new QWidget(this);
    deviceupdatepanel->setObjectName(QStringLiteral("deviceupdatepanel"));
    auto* dl = new QHBoxLayout(deviceupdatepanel);
    dl->setContentsMargins(0, 0, 0, 0);
    deviceupdatetrigger = new QPushButton(QStringLiteral("Trigger Device Upgrade"), deviceupdatepanel);
    connect(deviceupdatetrigger, &QPushButton::clicked, this, [this] { deviceupdatetriggerClick(); });
    dl->addStretch(1);
    dl->addWidget(deviceupdatetrigger);
    deviceupdatepanel->hide();
    main->addWidget(deviceupdatepanel);

    // "Display Setup Data" sits in a popup menu that no control opens.
    auto* debugmenu = new QMenu(this);
    connect(debugmenu->addAction(QStringLiteral("Display Setup Data")), &QAction::triggered, this,
            [this] { displaysetupdata(); });
}

void Tassetsetupform::clearform()
{
    // The blank sheet stays up until loadsetups knows a device type that has a sheet.
    devicepages->setCurrentIndex(tabblank);
    setupdatepanel(false);
    familylabel->clear();
    profilespanel->setEnabled(false);
}

void Tassetsetupform::setupdatepanel(bool visible)
{
    // isVisible is false for a child as long as the window is not shown, so the panel's own hidden
    // flag is tested too. Without it, hiding a panel that was switched on before the first show
    // would be skipped here.
    if (deviceupdatepanel->isVisible() == visible && deviceupdatepanel->isHidden() == !visible)
        return;
    const int h = deviceupdatepanel->sizeHint().height();
    deviceupdatepanel->setVisible(visible);
    // The window changes by the panel's height, so the pages keep theirs: with a hint of 40, a
    // height of 490 becomes 530 and goes back to 490.
    resize(width(), height() + (visible ? h : -h));
}

int Tassetsetupform::currenttab() const
{
    return devicepages->currentIndex();
}

void Tassetsetupform::switchtab(int tab)
{
    devicepages->setCurrentIndex(tab);
    // Does nothing while the form is hidden, so a caller that needs the first page chosen must
    // show the form before.
    initialisesetuppanels();
}

// ---------------------------------------------------------------- showing and closing

void Tassetsetupform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    try {
        // Makes up for page set-up skipped while the form was hidden. Later shows leave the chosen
        // page alone, as the set-up goes back to the first one.
        if (!pagessetupdone)
            initialisesetuppanels();
    } catch (const std::exception& e) {
        report("FormShow", e);
    }
}

void Tassetsetupform::closeEvent(QCloseEvent* event)
{
    // From here on replies are ignored, and requestassetsetup no longer picks this form while it
    // waits to be freed.
    fstopping = true;
    try {
        if (!QCoreApplication::closingDown() && !devicedisconnectlist.isEmpty() && requestcomms &&
            requestcomms->object()) {
            // The ids go as elements A0, A1 and so on, and the payload carries the device type in
            // front of them.
            QString list;
            for (int i = 0; i < devicedisconnectlist.size(); ++i)
                list = addxmltag(list, QStringLiteral("A%1").arg(i), QString::number(devicedisconnectlist[i]));
            const QString payload = buildxmlstr({QString::number(int(holddevtype)), list}, QStringLiteral("I"));
            // Sent without waiting for its answer.
            requestcomms->object()->sendmessage(
                buildfuncrequestmsg(QStringLiteral("DISCONNECTUNITS"), payload, false), false,
                std::uint32_t(frequesttimeout), false, 0);
            // Emptied so that another close event does not send the same ids again.
            devicedisconnectlist.clear();
        }
    } catch (const std::exception& e) {
        report("FormClose", e);
    }
    event->accept();
    QWidget::closeEvent(event);
    // Freed a little later, so that the request goes out from a live request
    // object; the window thread is not held meanwhile.
    QPointer<Tassetsetupform> self(this);
    // The timer hangs on the application, not on the form, and the guarded pointer is null if the
    // owner has destroyed the form before it fires.
    QTimer::singleShot(ffreedelayms, qApp, [self] {
        if (self)
            self->deleteLater();
    });
}

bool Tassetsetupform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == mainspinner && event->type() == QEvent::MouseButtonPress) {
            // Refresh, only while nothing is being fetched.
            if (!mainspinner->active() && !holdassets.isEmpty() && holdreqtype == rtassets)
                loadsetups(holdorgid, holdassets, holddevtype);
            // The press is used up here even when it starts no refresh.
            return true;
        }
        if (watched == draganddroppanel) {
            if (handletreedrop(
                    event, this, [this](const QMimeData* data, bool) { return dragaccepted(data); },
                    [this](QObject* source) { executeDrop(source); }))
                return true;
        }
    } catch (const std::exception& e) {
        report("draganddroppanelDragDrop", e);
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- opening and loading

Tassetsetupform* requestassetsetup(QWidget* owner, TClientCommsEngine* engine, std::uint32_t orgid,
                                   const QString& selection, adevicetype devicetype, bool newform)
{
    try {
        // A caller without an engine gets that of the data system, if there is one. A form that is
        // used again keeps the engine it was made with.
        if (!engine && datasystem)
            engine = datasystem->fcommsengine;
        Tassetsetupform* form = nullptr;
        // The forms come sorted by last use, so the first one not closing is the one the operator
        // used last.
        if (!newform)
            for (Tassetsetupform* f : assetsetupforms())
                if (!f->fstopping) {
                    form = f;
                    break;
                }
        if (!form) {
            form = new Tassetsetupform(owner, engine);
            if (owner) {
                const QRect o = owner->frameGeometry();
                // Centres the form on its owner: with the owner's centre at 960, 540 and a form of
                // 458 by 490, the corner goes to 731, 295.
                form->move(o.center() - QPoint(form->width() / 2, form->height() / 2));
            }
        }
        // Shown before loading, because loadsetups sets up the pages through switchtab, and that
        // is skipped for a hidden form.
        form->show();
        form->raise();
        form->loadsetups(orgid, selection, devicetype);
        return form;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("requestassetsetup : ") + messageof(e), &e);
    }
    return nullptr;
}

void Tassetsetupform::loadsetups(std::uint32_t orgid, const QString& selection, adevicetype devicetype)
{
    try {
        // A request still running belongs to the former selection, so it is given up before the
        // new one starts.
        if (ftablemanager && ftablemanager->active())
            ftablemanager->cancelrequest();
        const int count = xmltagcount(selection);
        // Stays 0 unless exactly one asset is selected. populateprofileselect reads 0 as "no
        // single asset" and then offers neither an own setup nor the last one sent.
        std::uint32_t assetid = 0;
        QString name;
        if (count == 1) {
            // Positions count from 1: the first element of the selection, and in it the asset id
            // and then the name.
            const QString first = getxmltag(selection, 1, false);
            assetid = getxmltag(first, 1, false).toUInt();
            name = getxmltag(first, 2, false);
            setWindowTitle(QStringLiteral("Asset Setup for ") + name);
            selectedidicator->hide();
        } else {
            setWindowTitle(QStringLiteral("Asset Setup for Multiple Assets"));
            selectedidicator->setText(QString::number(count));
            selectedidicator->setToolTip(QStringLiteral("Multiple Selected Assets"));
            const QColor red(Qt::red);
            selectedidicator->setStyleSheet(
                QStringLiteral("QLabel{background:%1;color:%2;}").arg(red.name(), setlabelcolor(red).name()));
            selectedidicator->show();
        }
        // One asset gives 1 | 2 = 3, several give 2.
        const int flags = (count == 1 ? 1 : 0) | 2;
        const QString query = buildxmlstr({QString::number(flags), QString::number(orgid),
                                           QString::number(int(devicetype)), QString::number(assetid)},
                                          QStringLiteral("rd"));
        // Set again only when the request has gone out, so that a failed one does not hold
        // "Update" back.
        ftablesloading = false;
        if (ftablemanager && ftablemanager->sendrequest(query)) {
            ftablesloading = true;
            mainspinner->setactive(true);
        } else {
            const QString error = ftablemanager ? ftablemanager->errormsg() : QString();
            showerror(error.isEmpty() ? QStringLiteral("Error : Unable to Request Asset Parameters")
                                      : QStringLiteral("Error : ") + error);
        }
        // Skipped when the type is the same, so a refresh or another asset of that type keeps the
        // operator on the present page.
        if (devicetype != holddevtype) {
            familylabel->setText(getunitlabel(devicetype));
            // Stays -1 for a type without a sheet; the sheet shown before then remains.
            int tab = -1;
            switch (devicetype) {
            case dtvelmoraplus:
            case dtvelmora: tab = tabunit; break;
            case dtkelbalarm: tab = tabkelb; break;
            case dtvelmoramdvr:
            case dtvelmoraR7410: tab = tabmdvr; break;
            default: break;
            }
            // Two device types share the mdvr sheet, so the parts that apply to just one of them
            // are switched here at each change of type.
            const bool six = devicetype == dtvelmoraR7410;
            for (int i = 4; i < 6; ++i)
                videosettabs->setTabVisible(i, six);
            for (const char* box : {"vmdvrp2f6", "vmdvrp2f7"})
                setupcontrol<QSpinBox>(this, box)->setEnabled(six);
            // Goes to the first page and with it sets currentsetupid, which populateprofileselect
            // below needs to find its object.
            if (tab >= 0)
                switchtab(tab);
        }
        // Stored after the comparison above, which needs the former holddevtype, and before
        // populateprofileselect, which reads the type, asset id and name. The spinner's refresh
        // passes the same values in again.
        holdorgid = orgid;
        holdassets = selection;
        holddevtype = devicetype;
        holdassetid = assetid;
        holdassetname = name;
        holdreqtype = rtassets;
        // Fills the page now; tablerequestcomplete does it again when the tables are in.
        populateprofileselect(true, 0);
        refreshupdatebtn();
    } catch (const std::exception& e) {
        report("loadsetups", e);
    }
}

// ---------------------------------------------------------------- replies

void Tassetsetupform::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        // Each handler below takes its own copy of the body, as r is local to this call.
        const asmsreply r = splitsmsreply(reply);
        switch (r.id) {
        case crerror:
            syncexecute([this, body = r.body](QObject*) { errormsg = body; }, this);
            break;
        case crmsgdialog:
            syncexecute([this, body = r.body](QObject*) { showerror(body); }, this);
            break;
        case crnewrecorddata:
            syncexecute(
                [this, body = r.body](QObject*) {
                    // The record is stored before busy->ok, so that whoever waits on busy finds it
                    // in place.
                    newrecordinfo = body;
                    busy->ok();
                },
                this);
            break;
        default:
            // Replies that need nothing special from this form go to the handling shared with
            // other forms.
            fends->commonreply(r, reply);
            break;
        }
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void Tassetsetupform::tablerequestcomplete()
{
    if (fstopping)
        return;
    try {
        const int tab = currenttab();
        // The hidden pages of the tab go stale as well. Each is filled again when it is next
        // chosen, because pagechanged lets populateprofileselect rebuild an object that is not
        // populated.
        if (tab >= 0 && tab < 3)
            for (auto& [tag, obj] : fsetupobjects[tab])
                obj.populated = false;
        // Cleared before refreshupdatebtn, which reads it.
        ftablesloading = false;
        populateprofileselect(true, 0);
        refreshupdatebtn();
    } catch (const std::exception& e) {
        report("tablerequestcomplete", e);
    }
}

// ---------------------------------------------------------------- pages

void Tassetsetupform::initialisesetuppanels()
{
    if (!isVisible())
        return;
    // Set even when the blank sheet is up: switchtab calls this method itself, so showEvent need
    // not repeat it.
    pagessetupdone = true;
    const int tab = currenttab();
    if (tab < 0 || tab > 2)
        return;
    apageset& set = pagesets[tab];
    // This loop only hides: an item that addpage hid stays hidden.
    for (int i = 0; i < set.list->count(); ++i)
        set.list->item(i)->setHidden(set.list->item(i)->data(Qt::UserRole).toInt() == 0 ||
                                     set.list->item(i)->isHidden());
    if (set.pages->currentIndex() != 0 || set.list->currentRow() != 0) {
        // With the signals blocked pagechanged does not run, so the stack is set by hand and the
        // current fields are set below. Filling the profile list is left to the caller.
        QSignalBlocker b(set.list);
        set.list->setCurrentRow(0);
        set.pages->setCurrentIndex(0);
    }
    if (tab == tabmdvr) {
        // Raised around this one call, to mark the tab change as made by code.
        ignoretabchange = true;
        videosettabs->setCurrentIndex(0);
        ignoretabchange = false;
        setupcontrol<QWidget>(this, "vmdvrp1s1f1")->setFocus();
    } else if (tab == tabkelb) {
        setupcontrol<QWidget>(this, "kelbignoffinterval")->setFocus();
    } else {
        setupcontrol<QWidget>(this, "velmorap1s1f1")->setFocus();
    }
    // value gives 0 for an index outside the list, for instance -1 from an empty stack.
    currentsetupid = set.tags.value(set.pages->currentIndex());
    // The caption comes from the second data role, because the text on show has "&&" reduced to
    // "&".
    currentsetuplabel = set.list->currentItem() ? set.list->currentItem()->data(Qt::UserRole + 1).toString() : QString();
    p1savebtn->setEnabled(checkifeditable());
    refreshupdatebtn();
}

void Tassetsetupform::pagechanged(int tab)
{
    try {
        apageset& set = pagesets[tab];
        currentsetupid = set.tags.value(set.pages->currentIndex());
        currentsetuplabel = set.list->currentItem() ? set.list->currentItem()->data(Qt::UserRole + 1).toString() : QString();
        p1savebtn->setEnabled(checkifeditable());
        refreshupdatebtn();
        // Without a forced rebuild, a page already filled gets just its menu and button text back,
        // and the values in its controls stay as they were.
        populateprofileselect(false, 0);
    } catch (const std::exception& e) {
        report("kelbsetuppagesChange", e);
    }
}

bool Tassetsetupform::selectpage(int setuptype)
{
    const int tab = currenttab();
    if (tab < 0 || tab > 2)
        return false;
    const int index = pagesets[tab].tags.indexOf(setuptype);
    if (index < 0)
        return false;
    pagesets[tab].list->setCurrentRow(index);
    // Setting the row runs the list's handler, which puts it back while a profile is being edited.
    // Comparing the page afterwards tells whether the change took place.
    return pagesets[tab].pages->currentIndex() == index;
}

// Null on the blank sheet and for a page without a setup object, so callers must test the result.
asetupobject* Tassetsetupform::findsetupobject()
{
    const int tab = currenttab();
    if (tab < 0 || tab > 2)
        return nullptr;
    auto it = fsetupobjects[tab].find(currentsetupid);
    return it == fsetupobjects[tab].end() ? nullptr : &it->second;
}

bool Tassetsetupform::checkifeditable() const
{
    // The first two were fixed when the form was made; the change right is read from the options
    // at each call.
    return adminrights && adminallowed && hasfunction(options().userfunctions, ufasetupchange);
}

void Tassetsetupform::refreshupdatebtn()
{
    // The button does not follow these by itself: call this after each change of page, mode or
    // loading state.
    updatebtn->setEnabled(checkifupdateable() && currentmode == fmselectprofile && !ftablesloading);
}

bool Tassetsetupform::checkifupdateable() const
{
    if (!checkifeditable())
        return false;
    const int tab = currenttab();
    // These pages can be looked at, but "Update" stays off for them whatever the operator's
    // rights.
    if (tab == tabkelb && (currentsetupid == 1 || currentsetupid == 21))
        return false;
    if (tab == tabmdvr && currentsetupid == velmoramdvr_paramgroup__version)
        return false;
    return true;
}

// Lists the sources of the current page and, on a rebuild, picks one and loads it. For one asset
// of a type with its own setup, loaded tables and an operator who may edit, the list is Default
// (1), the asset (2), Last Setup Sent (3) and the profiles by name. The source starts at 1, moves
// to 2, and a selectid found in the list overrides that.
void Tassetsetupform::populateprofileselect(bool rebuild, std::uint32_t selectid)
{
    asetupobject* obj = findsetupobject();
    if (!obj) {
        logfaults(QStringLiteral("Tassetsetupform.populateprofileselect : Setup Object cannot be found"));
        return;
    }
    const bool rebuilt = rebuild || !obj->populated;
    if (rebuilt) {
        const bool editable = checkifeditable();
        const bool loaded = ftablemanager && ftablemanager->successful();
        obj->profilelist.clear();
        if (editable)
            obj->profilelist.append({QStringLiteral("Default"), 1});
        // Default is the starting source even for an operator who cannot edit and so does not see
        // it in the list.
        obj->sourceid = 1;
        obj->sourcename = QStringLiteral("Default");
        if (loaded && holdassetid != 0) {
            profilespanel->setEnabled(true);
            const bool own = holddevtype == dtvelmoraplus || holddevtype == dtvelmoramdvr ||
                             holddevtype == dtkelbalarm || holddevtype == dtvelmoraR7410;
            if (own) {
                obj->profilelist.append({holdassetname, 2});
                if (editable)
                    obj->profilelist.append({QStringLiteral("Last Setup Sent"), 3});
                obj->sourceid = 2;
                obj->sourcename = holdassetname;
            } else {
                // For the other types the last setup sent is the starting source, so it is listed
                // without asking for the right to edit.
                obj->profilelist.append({QStringLiteral("Last Setup Sent"), 3});
                obj->sourceid = 3;
                obj->sourcename = QStringLiteral("Last Setup Sent");
            }
        }
        if (loaded && editable) {
            try {
                vo::db::Query q(datasystem->systemdb);
                // A table name cannot be bound as a parameter, so it is joined from the form's own
                // prefix; the setup type is bound.
                q.setSQL(QStringLiteral("SELECT profilename,profileid FROM ") + ftableprefix +
                         QStringLiteral("_profiles WHERE setuptype=? ORDER BY profilename"));
                q.setParam(1, currentsetupid);
                q.open();
                // Records count from 1 and columns from 0. RTrim takes the trailing blanks off the
                // name before it is shown.
                for (int rec = 1; rec <= q.recordCount(); ++rec)
                    obj->profilelist.append({RTrim(q.cell(rec, 0).toString()), q.cell(rec, 1).toUInt()});
                q.close();
            } catch (const std::exception& e) {
                // A failed read costs the profiles, while the sources listed so far can still be
                // chosen.
                logfaults(QStringLiteral("Tassetsetupform.populateprofileselect : ") + messageof(e), &e);
            }
        }
        // An id that is not in the list leaves the source picked above.
        if (selectid != 0)
            for (const asetupobject::entry& en : obj->profilelist)
                if (en.id == selectid) {
                    obj->sourceid = en.id;
                    obj->sourcename = en.name;
                }
        obj->populated = true;
    }
    profileselectmenu->clear();
    for (const asetupobject::entry& en : obj->profilelist) {
        QAction* a = profileselectmenu->addAction(en.name);
        a->setData(en.id);
        // Copied for the handler, since en refers to a list entry that may be gone by the time the
        // action is chosen.
        const std::uint32_t id = en.id;
        connect(a, &QAction::triggered, this, [this, id] { profileselectclick(id); });
    }
    profileselectbtn->setText(obj->sourcename);
    profileselectbtn->setProperty("tag", obj->sourceid);
    // Loading the page only after a rebuild keeps entries not yet sent when the operator comes
    // back to a page.
    if (rebuilt)
        setuppagedata();
}

void Tassetsetupform::profileselectclick(std::uint32_t id)
{
    try {
        asetupobject* obj = findsetupobject();
        if (!obj)
            return;
        QString name;
        bool found = false;
        for (const asetupobject::entry& en : obj->profilelist)
            if (en.id == id) {
                name = en.name;
                found = true;
            }
        // An id that has left the list changes nothing.
        if (!found)
            return;
        obj->sourcename = name;
        obj->sourceid = id;
        profileselectbtn->setText(name);
        profileselectbtn->setProperty("tag", id);
        if (currentmode == fmselectprofile) {
            setuppagedata();
        } else if (editprofileid != 0) {
            // Choosing another source while editing only renames the target.
            profilenameedit->setText(name);
            editprofileid = id;
            // The name can be changed from id 6 on: 5 is read-only, 6 is not.
            profilenameedit->setReadOnly(id < 6);
        }
    } catch (const std::exception& e) {
        report("profileselectclick", e);
    }
}

// Finds the setup of the wanted kind for the current page and falls back to the other one. ssasset
// looks for setupid 0 and then 1, another kind for 1 and then 0, so a table holding just setupid 1
// still answers ssasset with that row. False when neither is there or the read fails.
bool Tassetsetupform::findsetupdata(asetupsource kind, QString& text)
{
    try {
        vo::db::Query q(datasystem->systemdb);
        q.setSQL(QStringLiteral("SELECT setupdata,setupid FROM ") + ftableprefix +
                 QStringLiteral("_setups WHERE setuptype=?"));
        q.setParam(1, currentsetupid);
        q.open();
        const int order[2] = {kind == ssasset ? 0 : 1, kind == ssasset ? 1 : 0};
        for (int want : order)
            for (int rec = 1; rec <= q.recordCount(); ++rec)
                if (q.cell(rec, 1).toInt() == want) {
                    // Trailing blanks are bytes of the page: kept.
                    text = SQLUnstrip(q.cell(rec, 0).toString());
                    q.close();
                    return true;
                }
        q.close();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetsetupform.findsetupdata : ") + messageof(e), &e);
    }
    return false;
}

void Tassetsetupform::setuppagedata()
{
    try {
        asetupobject* obj = findsetupobject();
        if (!obj) {
            logfaults(QStringLiteral("Tassetsetupform.setuppagedata : Missing Setup Object"));
            return;
        }
        const asetupsource kind = setupsourceof(obj->sourceid);
        obj->setupdata.clear();
        QString text;
        const bool loaded = ftablemanager && ftablemanager->successful();
        if ((kind == ssasset || kind == ssassetsent) && loaded) {
            findsetupdata(kind, text);
        } else if (kind == ssprofile && loaded) {
            try {
                vo::db::Query q(datasystem->systemdb);
                q.setSQL(QStringLiteral("SELECT profiledata FROM ") + ftableprefix +
                         QStringLiteral("_profiles WHERE profileid=? AND setuptype=?"));
                // Passed as 64 bits, because an unsigned id above 2147483647 would turn negative
                // as a 32-bit int.
                q.setParam(1, qint64(obj->sourceid));
                q.setParam(2, currentsetupid);
                q.open();
                if (q.recordCount() > 0)
                    text = SQLUnstrip(q.cell(1, 0).toString());
                q.close();
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("Tassetsetupform.setuppagedata : ") + messageof(e), &e);
            }
        }
        // Several cases meet here: the Default source, tables not loaded, no matching row and a
        // failed read. Each shows the default setup of the device type.
        if (text.isEmpty())
            text = getdefaultunitsetup(holddevtype, std::uint8_t(currentsetupid));
        // Keeps the text as loaded. Later entries live in the controls until extractpanel reads
        // them.
        obj->setupdata = text;
        populatepanel(text);
    } catch (const std::exception& e) {
        report("setuppagedata", e);
    }
}

void Tassetsetupform::populatepanel(const QString& setupdata)
{
    try {
        switch (currenttab()) {
        case tabunit: populateunitpage(setupdata); break;
        case tabkelb: populatekelbpage(setupdata); break;
        case tabmdvr: populatemdvrpage(setupdata); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // The page keeps what it showed.
        report("populatepanel", e);
    }
}

// Reads the visible page back into a text. Empty is the sign of failure, for a tab without a page
// as for a fault, so callers should test it before using the result.
void Tassetsetupform::extractpanel(QString& setupdata)
{
    setupdata.clear();
    try {
        switch (currenttab()) {
        case tabunit: extractunitpage(setupdata); break;
        case tabkelb: extractkelbpage(setupdata); break;
        case tabmdvr: extractmdvrpage(setupdata); break;
        default: logfaults(QStringLiteral("Tassetsetupform.extractpanel : Missing Page")); break;
        }
    } catch (const std::exception& e) {
        // Drops what was read before the fault, so that half a page does not pass for a whole one.
        setupdata.clear();
        report("extractpanel", e);
    }
}
