#include "webpanel/googleplacefrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

const QColor kselected(19, 125, 255);
const QColor khover(240, 240, 240);
const QColor kgrey(128, 128, 128);
constexpr int ktopheight = 24;
constexpr int kseparator = 2;

void paint(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void textcolour(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText); // names from outside are text, never markup
    l->setProperty("tag", 99);
    return l;
}

void setimage(QToolButton* b, int index)
{
    b->setProperty("imageindex", index);
    if (datasystem && datasystem->googlemapfuncimages)
        b->setIcon(QIcon(datasystem->googlemapfuncimages->pixmap(index)));
}

} // namespace

void addclickprocs(QWidget* control, zqclickcontrolobject* click)
{
    if (!control || !click)
        return;
    for (QObject* o : control->children())
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (w->property("tag").toInt() == 99)
                click->attach(w);
            addclickprocs(w, click);
        }
}

Tgoogleplaceframe::Tgoogleplaceframe(QWidget* owner) : QFrame(owner)
{
    // White and black text before the children are made: they inherit it
    // without a palette change going through them.
    QPalette start = palette();
    start.setColor(QPalette::Window, Qt::white);
    start.setColor(QPalette::WindowText, Qt::black);
    setPalette(start);
    setAutoFillBackground(true);
    resize(349, kdesignheight);
    setFixedHeight(kdesignheight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    outer->addLayout(body, 1);

    fulltextbackpanel = new QWidget(this);
    fulltextbackpanel->setObjectName(QStringLiteral("fulltextbackpanel"));
    fulltextbackpanel->setProperty("tag", 99);
    auto* text = new QVBoxLayout(fulltextbackpanel);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    topinfopanel = new QWidget(fulltextbackpanel);
    topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
    topinfopanel->setProperty("tag", 99);
    topinfopanel->setFixedHeight(ktopheight);
    auto* top = new QHBoxLayout(topinfopanel);
    top->setContentsMargins(0, 0, 4, 0);
    placetypeimage = label(topinfopanel, "placetypeimage");
    placetypeimage->setFixedWidth(28);
    placename = label(topinfopanel, "placename");
    QFont f = placename->font();
    f.setPixelSize(13);
    placename->setFont(f);
    distancelabel = label(topinfopanel, "distancelabel");
    top->addWidget(placetypeimage);
    top->addWidget(placename, 1);
    top->addWidget(distancelabel);
    placeaddress = label(fulltextbackpanel, "placeaddress");
    QFont g = placeaddress->font();
    g.setPixelSize(11);
    placeaddress->setFont(g);
    placeaddress->setWordWrap(true);
    placeaddress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->addWidget(topinfopanel);
    text->addWidget(placeaddress, 1);
    body->addWidget(fulltextbackpanel, 1);

    iconpanel = new QWidget(this);
    iconpanel->setObjectName(QStringLiteral("iconpanel"));
    iconpanel->setFixedWidth(30);
    auto* icons = new QVBoxLayout(iconpanel);
    icons->setContentsMargins(0, 0, 0, 0);
    zoombtn = new QToolButton(iconpanel);
    zoombtn->setObjectName(QStringLiteral("zoombtn"));
    directionsbtn = new QToolButton(iconpanel);
    directionsbtn->setObjectName(QStringLiteral("directionsbtn"));
    directionsbtn->setToolTip(QStringLiteral("Get Directions"));
    icons->addWidget(zoombtn);
    icons->addWidget(directionsbtn);
    icons->addStretch(1);
    body->addWidget(iconpanel);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedHeight(kseparator);
    paint(panel1, khover);
    outer->addWidget(panel1);

    mouseleavetimer = new QTimer(this);
    mouseleavetimer->setInterval(100);
    connect(mouseleavetimer, &QTimer::timeout, this, [this] { mouseleavetimerTimer(); });
    connect(zoombtn, &QToolButton::clicked, this, [this] { zoombtnClick(); });
    connect(directionsbtn, &QToolButton::clicked, this, [this] { directionsbtnClick(); });

    for (QWidget* w : {topinfopanel, fulltextbackpanel, iconpanel})
        w->setAutoFillBackground(true);
    textcolour(placeaddress, kgrey);
    fpaintedstate = 0; // white, not under the mouse
    zoombtn->hide();
    directionsbtn->hide();

    fclickcontrol = new zqclickcontrolobject(this);
    fclickcontrol->setLongClickDuration(500);
    fclickcontrol->setclickdelay(150);
    fclickcontrol->setOnClick([this](QObject*) {
        if (fonclickevent && !stopping)
            fonclickevent(this);
    });
    fclickcontrol->setOnDblClick([this](QObject*) {
        if (fdblclickevent && !stopping)
            fdblclickevent(this);
    });
    try {
        addclickprocs(this, fclickcontrol);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tgoogleplaceframe.Create addclickprocs : ") + QString::fromStdString(e.what()), &e);
    }
}

Tgoogleplaceframe::~Tgoogleplaceframe()
{
    stopping = true;
    try {
        mouseleavetimer->stop();
        // No request thread touches a row: the end of its details request
        // reaches it on the main thread, through a guard that sees it gone.
        if (fcloseprocedure)
            fcloseprocedure(this);
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Tgoogleplaceframe::fault(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("Tgoogleplaceframe.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

void Tgoogleplaceframe::storerecord(const zqplacerecord& record)
{
    fplacerecord = record;
    if (fresultslist && fresultsindex >= 0 && std::size_t(fresultsindex) < fresultslist->resultlist.size())
        fresultslist->resultlist[std::size_t(fresultsindex)] = record;
}

void Tgoogleplaceframe::setplacerecord(const zqplacerecord& record)
{
    try {
        storerecord(record);
        updatedisplay();
    } catch (const std::exception& e) {
        fault("setplacerecord", e);
    }
}

void Tgoogleplaceframe::updatedisplay()
{
    if (stopping)
        return;
    try {
        placename->setText(fplacerecord.maintext);
        placeaddress->setText(fplacerecord.secondarytext);
        if (datasystem && datasystem->placetypeimages)
            placetypeimage->setPixmap(datasystem->placetypeimages->pixmap(fplacerecord.placetype));
        placetypeimage->setProperty("imageindex", int(fplacerecord.placetype));
        distancelabel->setVisible(fplacerecord.distanceactive);
        distancelabel->setText(distancetext(fplacerecord.distance));
        // A long address makes the row taller by what it needs beyond its place.
        const int room = kdesignheight - ktopheight - kseparator;
        const int width = std::max(1, this->width() - iconpanel->width());
        const int need = textlinespixelheight(fplacerecord.secondarytext, placeaddress->font(), width);
        setFixedHeight(kdesignheight + std::max(0, need - room));
    } catch (const std::exception& e) {
        fault("updatedisplay", e);
    }
}

void Tgoogleplaceframe::setselected(bool value)
{
    if (fselected == value)
        return;
    fselected = value;
    setpanelcolors();
}

void Tgoogleplaceframe::setalldisplayed(bool value)
{
    if (falldisplayed == value)
        return;
    falldisplayed = value;
    if (value)
        triggerlocationinfo();
}

void Tgoogleplaceframe::setpanelcolors()
{
    if (stopping)
        return;
    try {
        const QColor back = fselected ? kselected : fmouseover ? khover : QColor(Qt::white);
        // A palette change goes through every child: made only when the state changed.
        const int state = (fselected ? 1 : 0) | (fmouseover ? 2 : 0);
        if (state == fpaintedstate)
            return;
        fpaintedstate = state;
        for (QWidget* w : {static_cast<QWidget*>(this), topinfopanel, fulltextbackpanel})
            paint(w, back);
        paint(iconpanel, back);
        const QColor fore = setlabelcolor(back);
        textcolour(placename, fore);
        textcolour(distancelabel, fore);
        textcolour(placeaddress, fore == QColor(Qt::white) ? fore : kgrey);
        zoombtn->setVisible(fmouseover);
        directionsbtn->setVisible(fmouseover);
        if (fmouseover) {
            setimage(directionsbtn, fselected ? 12 : 0);
            setimage(zoombtn, fselected ? 62 : 25);
        }
    } catch (const std::exception& e) {
        fault("setpanelcolors", e);
    }
}

void Tgoogleplaceframe::triggerlocationinfo()
{
    if (stopping)
        return;
    try {
        if (fplacerecord.locationlocked) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!stopping && flocationinfoproc)
                        flocationinfoproc(this);
                },
                Qt::QueuedConnection);
        } else if (fdetailsrequestproc && !fdetailbusy) {
            fdetailbusy = true;
            fdetailsrequestproc(this);
        }
    } catch (const std::exception& e) {
        fault("triggerlocationinfo", e);
    }
}

void Tgoogleplaceframe::enddetailsproc()
{
    try {
        vo::debuglog::message(QStringLiteral("2. enddetailsproc"));
        if (!stopping)
            QMetaObject::invokeMethod(this, [this] { peformenddetailsproc(); }, Qt::QueuedConnection);
        fdetailbusy = false;
    } catch (const std::exception& e) {
        fdetailbusy = false;
        fault("enddetailsproc", e);
    }
}

void Tgoogleplaceframe::peformenddetailsproc()
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("4. peformenddetailsproc"));
        if (flocationinfoproc)
            flocationinfoproc(this);
    } catch (const std::exception& e) {
        fault("peformenddetailsproc", e);
    }
}

void Tgoogleplaceframe::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    FrameMouseEnter();
}

void Tgoogleplaceframe::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    FrameMouseLeave();
}

void Tgoogleplaceframe::FrameMouseEnter()
{
    try {
        mouseleavetimer->stop();
        if (fmouseover)
            return;
        fmouseover = true;
        setpanelcolors();
        if (fmouseenterexitproc)
            fmouseenterexitproc(this);
    } catch (const std::exception& e) {
        fault("FrameMouseEnter", e);
    }
}

void Tgoogleplaceframe::FrameMouseLeave()
{
    try {
        mouseleavetimer->stop();
        if (fmouseover)
            mouseleavetimer->start();
    } catch (const std::exception& e) {
        fault("FrameMouseLeave", e);
    }
}

void Tgoogleplaceframe::mouseleavetimerTimer()
{
    try {
        mouseleavetimer->stop();
        if (!fmouseover)
            return;
        fmouseover = false;
        setpanelcolors();
        if (fmouseenterexitproc)
            fmouseenterexitproc(this);
    } catch (const std::exception& e) {
        fault("mouseleavetimerTimer", e);
    }
}

void Tgoogleplaceframe::directionsbtnClick()
{
    if (!fdetailbusy && froutebtnclick)
        froutebtnclick(this);
}

void Tgoogleplaceframe::zoombtnClick()
{
    if (!fdetailbusy && fzoombtnclick)
        fzoombtnclick(this);
}

void Tgoogleplaceframe::posrecordupdate(const auipositionrecord& record)
{
    if (stopping)
        return;
    // The record and the result set belong to the main thread: the position goes there.
    const double longitude = record.longitude, latitude = record.latitude;
    const QString description = record.posdesc;
    QMetaObject::invokeMethod(
        this, [this, longitude, latitude, description] { applyposition(longitude, latitude, description); },
        Qt::QueuedConnection);
}

void Tgoogleplaceframe::applyposition(double longitude, double latitude, const QString& description)
{
    if (stopping)
        return;
    try {
        const bool moved = longitude != fplacerecord.location.x || latitude != fplacerecord.location.y;
        const bool textchanged = description != fplacerecord.secondarytext;
        if (!moved && !textchanged)
            return;
        zqplacerecord r = fplacerecord;
        r.location = afloatpoint{longitude, latitude};
        r.secondarytext = description;
        storerecord(r);
        if (textchanged)
            updatedisplay();
        if (moved && (fselected || falldisplayed) && flocationmoveproc)
            flocationmoveproc(this);
    } catch (const std::exception& e) {
        fault("posrecordupdate", e);
    }
}
