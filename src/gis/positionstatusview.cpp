/*
 * Fills a set of labels from one recorded position and empties them again. The labels that
 * makestrip does not create, and sbpanel, must be set by the owner first, and makestrip must have
 * run before show or clear, since both use the strip's labels. show returns the joined status list
 * instead of displaying it; showdescription is the step that puts such a list and a place on
 * screen. Whether activestatus is hidden serves as shared state: it tells showtime whether a
 * record is being shown.
 */
#include "gis/positionstatusview.h"

#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QColor>
#include <QLabel>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <utility>

QLabel* positionlabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

void setbold(QLabel* label)
{
    // font() gives read access only, so a copy is changed and set back; family and size stay as
    // they were.
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
}

namespace {

QLabel* flag(QWidget* parent, const char* name, const QString& hint, const QColor& colour)
{
    QLabel* l = positionlabel(parent, name, QRect(0, 2, 16, 16));
    l->setToolTip(hint);
    // A label does not paint its palette's Window colour by itself; without this the flag would
    // have no coloured square.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, colour);
    l->setPalette(p);
    l->hide();
    return l;
}

} // namespace

void apositionstatusview::makestrip()
{
    speedlabel = positionlabel(sbpanel, "speedlabel", QRect(4, 2, 120, 16));
    setbold(speedlabel);
    sdflag = flag(sbpanel, "sdflag", QStringLiteral("SD Fail"), QColor(0xE0, 0x80, 0x00));
    hddflag = flag(sbpanel, "hddflag", QStringLiteral("HDD Fail"), QColor(0xE0, 0x60, 0x00));
    videoflag = flag(sbpanel, "videoflag", QStringLiteral("Video Loss"), QColor(0xC0, 0x00, 0xC0));
    batteryflag = flag(sbpanel, "batteryflag", QStringLiteral("Battery"), QColor(0xFF, 0x00, 0x00));
    gpsunlockflag = flag(sbpanel, "gpsunlockflag", QStringLiteral("GPS Unlock"), QColor(0x80, 0x80, 0x00));
}

// The icon must be made visible first, because showtime returns at once while activestatus is
// hidden. An invalid status keeps statusid at 0, so the icon falls back to the standard index for
// 0 and the speed label follows the same rule as for other ids.
QString apositionstatusview::show(const auipositionrecord& r, std::uint8_t speedunit, bool shorttime)
{
    activestatus->show();
    showtime(r.posdate, shorttime);
    const astatusresultrecord status = extractstatusvalues(r.status, true, false);
    std::uint8_t statusid = 0;
    if (status.valid) {
        statuslabel->setText(status.activestatus);
        statusid = getmapstatusid(r.status, 0);
    } else {
        statuslabel->setText(QStringLiteral("Unknown"));
    }
    const bool moving = statusid == st_moving;
    timagelist* images = datasystem ? (moving ? datasystem->movestatusimages : datasystem->stdstatusimages) : nullptr;
    const int index = moving ? getmovingstatusimageindex(r.heading) : getSTDstatusimageindex(statusid);
    activestatus->setProperty("moving", moving);
    activestatus->setProperty("imageindex", index);
    // The range check covers a missing image list as well as an index the list does not hold; in
    // both cases the pixmap stays untouched.
    if (images && index >= 0 && index < images->count())
        activestatus->setPixmap(images->pixmap(index).scaled(activestatus->size(), Qt::KeepAspectRatio));

    // Flags from the right edge leftwards; hidden ones take no place.
    const std::pair<QLabel*, bool> flags[] = {{sdflag, CheckforStatus(r.status, {0x2F})},
                                              {hddflag, CheckforStatus(r.status, {0x2E})},
                                              {videoflag, CheckforStatus(r.status, {0x30})},
                                              {batteryflag, CheckforStatus(r.status, {0x07, 0x36})},
                                              {gpsunlockflag, CheckforGPSUnlock(r.status)}};
    // Flags are 16 wide, so in a panel 200 wide the first shown flag lands at 183. With only
    // sdflag and batteryflag shown, the second moves left by the width of the first, to 167.
    int x = sbpanel->width() - hddflag->width() - 1;
    const QLabel* placed = nullptr;
    for (const auto& [f, shown] : flags) {
        f->setVisible(shown);
        if (!shown)
            continue;
        if (placed)
            x -= placed->width();
        f->move(x, f->y());
        placed = f;
    }
    speedlabel->setVisible(statusid == st_moving || statusid == st_idle);
    // The record's speed is in km/h. For mph it is scaled and rounded to a whole number: 100 gives
    // 62.14 and shows "62 mph".
    speedlabel->setText(speedunit == mfimperial
                            ? QString::number(qint64(std::nearbyint(r.speed * 0.6214))) + QStringLiteral(" mph")
                            : QString::number(r.speed) + QStringLiteral(" km/h"));

    QStringList items;
    if (!status.description.isEmpty())
        for (const QString& s : status.description.split(QLatin1Char(',')))
            items << s.trimmed();
    return items.join(QStringLiteral(", "));
}

void apositionstatusview::showtime(std::uint32_t packed, bool shorttime)
{
    // isHidden reflects the label's own hidden state, not that of its parents, so the time is
    // still updated while the surrounding box is out of sight.
    if (activestatus->isHidden())
        return;
    if (packed != 0) {
        const QDateTime local = TDateTimeToDateTime(GetLocalTime(int2date(packed)));
        // The C locale keeps day and month names in English whatever the system language is.
        timelabel->setText(
            QLocale::c().toString(local, shorttime ? QStringLiteral("ddd hh:mm") : QStringLiteral("ddd hh:mm:ss")));
        datelabel->setText(QLocale::c().toString(local, QStringLiteral("dd MMM yyyy")));
    } else {
        timelabel->setText(QStringLiteral("----"));
        datelabel->clear();
    }
}

void apositionstatusview::clear()
{
    // Hiding the icon also makes later showtime calls do nothing until show runs again.
    activestatus->hide();
    speedlabel->hide();
    for (QLabel* f : {sdflag, hddflag, videoflag, batteryflag, gpsunlockflag})
        f->hide();
    statuslabel->clear();
    timelabel->clear();
    datelabel->clear();
    descriptionlabel->clear();
}

void apositionstatusview::showdescription(const QString& list, const QString& place)
{
    descriptionlabel->setText((list.isEmpty() ? QString() : QStringLiteral("[") + list + QStringLiteral("]"))
                              + QStringLiteral(" ") + place);
}
