#include "tracking/trackingInfoFrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <cmath>

namespace {

QLabel* label(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

QLabel* flag(QWidget* parent, const char* name, const QString& hint, const QColor& colour)
{
    QLabel* l = label(parent, name, QRect(0, 2, 16, 16));
    l->setToolTip(hint);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    l->setPalette(p);
    l->hide();
    return l;
}

void bold(QLabel* l)
{
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
}

} // namespace

Ttrackinfoframe::Ttrackinfoframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Ttrackinfoframe"));
    resize(designwidth, designheight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    if (userprofile) {
        fcoordformat = userprofile->coordformat;
        fmeasureformat = userprofile->speedunit;
    }
    toppanel = new QWidget(this);
    toppanel->setObjectName(QStringLiteral("toppanel"));
    toppanel->setGeometry(0, 0, designwidth, 20);
    toppanel->setAutoFillBackground(true);
    QPalette grey = toppanel->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    grey.setColor(QPalette::WindowText, Qt::white);
    toppanel->setPalette(grey);
    assetname = label(toppanel, "assetname", QRect(4, 0, designwidth - 48, 20));
    bold(assetname);
    menubtn = new QToolButton(toppanel);
    menubtn->setObjectName(QStringLiteral("menubtn"));
    menubtn->setGeometry(designwidth - 42, 1, 20, 18);
    menubtn->setAutoRaise(true);
    menubtn->setText(QStringLiteral("\u2261"));
    closebtn = new QToolButton(toppanel);
    closebtn->setObjectName(QStringLiteral("closebtn"));
    closebtn->setGeometry(designwidth - 21, 1, 20, 18);
    closebtn->setAutoRaise(true);
    closebtn->setText(QStringLiteral("\u2190"));
    closebtn->setToolTip(QStringLiteral("Back"));
    connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
    connect(menubtn, &QToolButton::clicked, this, [this] { menubtnClick(); });
    functionmenu = new QMenu(this);
    functionmenu->setObjectName(QStringLiteral("functionmenu"));
    functionmenu->addAction(QStringLiteral("Toggle Time Format"), this, [this] { timelabelClick(); });

    activestatus = label(this, "activestatus", QRect(4, 24, 20, 20));
    statuslabel = label(this, "statuslabel", QRect(28, 26, 160, 16));
    timelabel = label(this, "timelabel", QRect(190, 22, 106, 16));
    timelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bold(timelabel);
    datelabel = label(this, "datelabel", QRect(190, 38, 106, 14));
    datelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    descriptionlabel = label(this, "descriptionlabel", QRect(4, 52, designwidth - 8, 30));
    descriptionlabel->setWordWrap(true);
    descriptionlabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbpanel = new QWidget(this);
    sbpanel->setObjectName(QStringLiteral("sbpanel"));
    sbpanel->setGeometry(0, designheight - 20, designwidth, 20);
    speedlabel = label(sbpanel, "speedlabel", QRect(4, 2, 120, 16));
    bold(speedlabel);
    sdflag = flag(sbpanel, "sdflag", QStringLiteral("SD Fail"), QColor(0xE0, 0x80, 0x00));
    hddflag = flag(sbpanel, "hddflag", QStringLiteral("HDD Fail"), QColor(0xE0, 0x60, 0x00));
    videoflag = flag(sbpanel, "videoflag", QStringLiteral("Video Loss"), QColor(0xC0, 0x00, 0xC0));
    batteryflag = flag(sbpanel, "batteryflag", QStringLiteral("Battery"), QColor(0xFF, 0x00, 0x00));
    gpsunlockflag = flag(sbpanel, "gpsunlockflag", QStringLiteral("GPS Unlock"), QColor(0x80, 0x80, 0x00));
    cleardata();
}

Ttrackinfoframe::~Ttrackinfoframe()
{
    fstopping = true;
    fassetid = 0;
}

void Ttrackinfoframe::fault(const QString& method, const std::exception& e) const
{
    logfaults(QStringLiteral("Ttrackinfoframe.") + method + QStringLiteral(" : ") + QString::fromUtf8(e.what()), &e);
}

void Ttrackinfoframe::setinfotype(zqtrackinfotype value)
{
    if (fstopping || value == ftrackinfotype)
        return;
    fassetid = 0;
    ftrackinfotype = value;
}

void Ttrackinfoframe::setassetid(std::uint32_t value)
{
    if (fstopping || value == fassetid)
        return;
    try {
        fassetid = value;
        cleardata();
        if (ftrackinfotype == titunknown)
            return;
        zqassetdetailsrecord details;
        if (datasystem && datasystem->AssetTableManager)
            details = datasystem->AssetTableManager->getassetdetails(value);
        if (details.valid)
            assetname->setText(details.assetname);
        else
            assetname->setText(ftrackinfotype == titfollow     ? QStringLiteral("Follow Asset")
                               : ftrackinfotype == titmovement ? QStringLiteral("Track Positions")
                                                               : QStringLiteral("Video Replay"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("setassetid"), e);
    }
}

void Ttrackinfoframe::setassetcaption(const QString& value)
{
    if (fstopping)
        return;
    fassetcaption = value;
    assetname->setText(value);
}

void Ttrackinfoframe::populatepositioninfo(const auipositionrecord& r)
{
    if (fstopping)
        return;
    try {
        QString list;
        QString place;
        if (r.posvalid && r.assetid == fassetid && fassetid != 0) {
            activestatus->show();
            flasttimereceived = r.posdate;
            displaythetime();
            const astatusresultrecord status = extractstatusvalues(r.status, true, false);
            std::uint8_t statusid = 0;
            if (status.valid) {
                statuslabel->setText(status.activestatus);
                statusid = getmapstatusid(r.status, 0);
            } else {
                statuslabel->setText(QStringLiteral("Unknown"));
            }
            timagelist* images = nullptr;
            int index = 0;
            if (statusid == st_moving) {
                images = datasystem ? datasystem->movestatusimages : nullptr;
                index = getmovingstatusimageindex(r.heading);
            } else {
                images = datasystem ? datasystem->stdstatusimages : nullptr;
                index = getSTDstatusimageindex(statusid);
            }
            activestatus->setProperty("moving", statusid == st_moving);
            activestatus->setProperty("imageindex", index);
            if (images && index >= 0 && index < images->count())
                activestatus->setPixmap(images->pixmap(index).scaled(activestatus->size(), Qt::KeepAspectRatio));
            QStringList items;
            if (!status.description.isEmpty())
                for (const QString& s : status.description.split(QLatin1Char(',')))
                    items << s.trimmed();
            list = items.join(QStringLiteral(", "));
            // Flags from the right, in this order; hidden ones take no place.
            struct flagcodes {
                QLabel* flag;
                bool shown;
            };
            const flagcodes flags[] = {{sdflag, CheckforStatus(r.status, {0x2F})},
                                       {hddflag, CheckforStatus(r.status, {0x2E})},
                                       {videoflag, CheckforStatus(r.status, {0x30})},
                                       {batteryflag, CheckforStatus(r.status, {0x07, 0x36})},
                                       {gpsunlockflag, CheckforGPSUnlock(r.status)}};
            int x = sbpanel->width() - hddflag->width() - 1;
            int previous = 0;
            bool first = true;
            for (const flagcodes& f : flags) {
                f.flag->setVisible(f.shown);
                if (!f.shown)
                    continue;
                if (!first)
                    x -= previous;
                f.flag->move(x, f.flag->y());
                previous = f.flag->width();
                first = false;
            }
            if (statusid == st_moving || statusid == st_idle) {
                speedlabel->setText(fmeasureformat == mfimperial
                                        ? QString::number(qint64(std::nearbyint(r.speed * 0.6214))) +
                                              QStringLiteral(" mph")
                                        : QString::number(r.speed) + QStringLiteral(" km/h"));
                speedlabel->show();
            } else {
                speedlabel->hide();
            }
            if (r.posdescpopulated)
                place = r.posdesc;
            else if (fdescribe)
                place = fdescribe(r.longitude, r.latitude);
        } else {
            flasttimereceived = 0;
            cleardata();
        }
        descriptionlabel->setText((list.isEmpty() ? QString() : QStringLiteral("[") + list + QStringLiteral("]")) +
                                  QStringLiteral(" ") + place);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositioninfo"), e);
    }
}

void Ttrackinfoframe::displaythetime()
{
    if (fstopping || activestatus->isHidden())
        return;
    try {
        if (flasttimereceived != 0) {
            const QDateTime local = TDateTimeToDateTime(GetLocalTime(int2date(flasttimereceived)));
            timelabel->setText(
                QLocale::c().toString(local, fshorttimeformat ? QStringLiteral("ddd hh:mm") : QStringLiteral("ddd hh:mm:ss")));
            datelabel->setText(QLocale::c().toString(local, QStringLiteral("dd MMM yyyy")));
        } else {
            timelabel->setText(QStringLiteral("----"));
            datelabel->clear();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("displaythetime"), e);
    }
}

void Ttrackinfoframe::cleardata()
{
    if (fstopping)
        return;
    activestatus->hide();
    speedlabel->hide();
    for (QLabel* f : {sdflag, hddflag, videoflag, batteryflag, gpsunlockflag})
        f->hide();
    statuslabel->clear();
    timelabel->clear();
    datelabel->clear();
    descriptionlabel->clear();
}

void Ttrackinfoframe::closebtnClick()
{
    if (fcloseproc)
        fcloseproc();
}

void Ttrackinfoframe::timelabelClick()
{
    fshorttimeformat = !fshorttimeformat;
    displaythetime();
}

void Ttrackinfoframe::menubtnClick()
{
    functionmenu->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2)));
}

void registertrackinginfoframe()
{
    registertrackinfostrip([](QWidget* owner) -> atrackinfostrip* {
        return new Ttrackinfoframe(owner);
    });
}
