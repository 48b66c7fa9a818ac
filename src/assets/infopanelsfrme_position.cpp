// The position, status, g-sensor and odometer sections of the information strip.

#include "assets/infopanelsfrme.h"

#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "tracking/assetposdisplay.h"
#include "video/viewing/gsensordisplay.h"

#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace {

void showimage(QLabel* l, timagelist* list, int index)
{
    // The index is recorded even when no picture can be set; a missing list or an index out of
    // range leaves the previous pixmap in place.
    l->setProperty("imageindex", index);
    if (list && index >= 0 && index < list->count())
        l->setPixmap(list->pixmap(index).scaled(l->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    l->show();
}

// A g-force word: bits 0-14 hundredths of g, bit 15 set for a positive value.
double gvalue(std::uint16_t word)
{
    // Gives the magnitude only: 0x807D and 0x007D both yield 1.25, and gnegative() tells them
    // apart.
    return decimalplaceval((word & 0x7FFF) / 100.0, 2);
}

bool gnegative(std::uint16_t word)
{
    // The test for a value above zero keeps an all-zero word, whose sign bit is clear, from
    // counting as negative and showing as -0.00.
    return (word & 0x8000) == 0 && gvalue(word) > 0;
}

QString gtext(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// Starting a running timer begins its wait again, so several triggers in quick succession end in
// one refresh.
void Tinfopanelframe::triggerrefresh()
{
    if (TimeExpiredTimer)
        TimeExpiredTimer->start();
}

void Tinfopanelframe::TimeExpiredTimerTimer()
{
    // Stopped first, so each start leads to one refresh; triggerrefresh() has to start it again
    // for the next.
    TimeExpiredTimer->stop();
    if (stopping || !fregistry || fregistry->fcurrentdisplay.sender == 0 || !positioncache)
        return;
    try {
        auipositionrecord r;
        if (positioncache->getpositionrecord(fregistry->fcurrentdisplay.assetid, r) && r.posrecordvalid) {
            // An unchanged fix time needs only its age repainted, as the age grows while the
            // position stands still. A new time repaints all the sections.
            if (r.posdate == lastposdate)
                timeupdatechange();
            else
                populatepositioninfo(r);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("TimeExpiredTimerTimer"), &e);
    }
}

int Tinfopanelframe::agebarwidth(double value)
{
    // Rounds to the nearest pixel; in the default rounding mode halves go to the even number, so
    // 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(value));
}

void Tinfopanelframe::showage(std::uint32_t posdate)
{
    // Zero means there is no fix, so the age text is emptied and the indicator and bar are hidden;
    // the path below shows them again.
    if (posdate == 0) {
        locationdurationlabel->clear();
        timeindicator->hide();
        timebar->hide();
        return;
    }
    const TDateTime fix = int2date(posdate);
    // The text is worked out from local time, while the bar below compares the unconverted fix
    // with gmtnow(). The two must not be mixed.
    locationdurationlabel->setText(timexpired(GetLocalTime(fix)));
    locationdurationlabel->show();
    timeindicator->show();
    timebar->show();
    const TDateTime now = gmtnow();
    const double w = ftimebarwidth;
    // Colours carry red in the low byte and blue in the high one: 65280 is green, 255 red, 65535
    // yellow and 16711680 blue.
    std::uint32_t colour = 65280;
    double width = 0;
    // A fix ahead of the clock is drawn as brand new, with a bar of no width, and its age is not
    // computed.
    if (fix > now) {
        colour = 65280;
        width = 0;
    } else {
        const std::int64_t total = zqsecondsbetween(now, fix);
        // Splits the age into parts: 190000 seconds become 2 days, 4 hours, 46 minutes and 40
        // seconds.
        const std::int64_t d = total / 86400, h = total % 86400 / 3600, m = total % 3600 / 60, s = total % 60;
        // The day scale is full at 100 days, and capping it here keeps the bar within
        // ftimebarwidth. With a width of 200, 5 days give 10 pixels and 100 days or more give 200.
        if (d >= 100) {
            colour = 255;
            width = w;
        } else if (d > 1 || (d == 1 && h > 0)) {
            colour = 255;
            width = d * w / 100;
        } else if (h > 1 || (h == 1 && m > 0)) {
            colour = 65535;
            // Here the full width stands for 24 hours: 6 hours on a width of 200 give 50 pixels.
            width = h / 24.0 * 100 * w / 100;
        } else if (m > 1 || (m == 1 && s > 0)) {
            colour = 16711680;
            // Full width stands for 60 minutes, so 30 minutes on a width of 200 give 100 pixels;
            // the seconds below use the same scale.
            width = m / 60.0 * 100 * w / 100;
        } else {
            colour = 65280;
            width = s / 60.0 * 100 * w / 100;
        }
    }
    paintcolorref(timeindicator, colour);
    paintcolorref(timebar, colour);
    timebar->resize(agebarwidth(width), timebar->height());
}

void Tinfopanelframe::timeupdatechange()
{
    try {
        // Works from lastposdate alone, so the timer can call it again without a position record;
        // zero gives the no-position text.
        locationtimelabel->setText(lastposdate == 0 ? QStringLiteral("No Position")
                                                    : QLocale::c().toString(
                                                          TDateTimeToDateTime(GetLocalTime(int2date(lastposdate))),
                                                          QStringLiteral("ddd dd MMM yyyy  hh:mm:ss")));
        locationtimelabel->show();
        showage(lastposdate);
    } catch (const std::exception& e) {
        fault(QStringLiteral("timeupdatechange"), &e);
    }
}

QString Tinfopanelframe::odometertext(std::uint32_t value, int devicetype, bool imperial)
{
    switch (devicetype) {
    case dtvelmoraplus:
    case dtvelmora:
    case dtvelmoramdvr:
    case dtkelbalarm:
    case dtvelmoraR7410: {
        // The value is taken as kilometres: 100000 shows as 0100000, or in imperial measure as
        // 0062140 after rounding to whole miles.
        const auto shown = imperial ? qint64(std::nearbyint(value * 0.6214)) : qint64(value);
        const QString digits = QString::number(shown);
        // A value the seven boxes cannot hold shows as all nines.
        return digits.size() > 7 ? QStringLiteral("9999999") : padl(digits, 7, QLatin1Char('0'));
    }
    // Padded to seven characters like the numbers, because populatepositioninfo() puts one
    // character in each box and also compares with this exact text.
    default: return QStringLiteral("  N/A  ");
    }
}

QString Tinfopanelframe::hourmetertext(std::uint32_t seconds, int devicetype)
{
    switch (devicetype) {
    case dtvelmoraplus:
    case dtvelmora:
    case dtvelmoramdvr:
    case dtvelmoraR7410: {
        // The last of the seven digits is tenths of an hour, cut off and not rounded: 5400 seconds
        // are 1.5 hours and give 0000015.
        const double hours = seconds / 3600.0;
        const double whole = std::trunc(hours);
        const QString digits = QString::number(qint64(whole));
        // Only six digits are left for whole hours, so the nines begin at 1000000 hours, which is
        // 3600000000 seconds and still fits the 32-bit input.
        if (digits.size() > 6)
            return QStringLiteral("9999999");
        return padl(digits, 6, QLatin1Char('0')) + QString::number(int(std::trunc((hours - whole) * 10)));
    }
    default: return QStringLiteral("  N/A  ");
    }
}

void Tinfopanelframe::populatepositioninfo(const auipositionrecord& r)
{
    if (stopping)
        return;
    // Rejects a record of another asset, which may come in after the strip has switched. Zeroing
    // lastposdate makes the timer treat the next dated record as new and repaint in full.
    if (!r.posvalid || !fregistry || r.assetid != fregistry->fcurrentdisplay.assetid) {
        lastposdate = 0;
        return;
    }
    try {
        // 1, 2: time and age.
        lastposdate = r.posdate;
        // Reads lastposdate and not r, so the assignment has to come first.
        timeupdatechange();
        // 3: status.
        const astatusresultrecord status = extractstatusvalues(r.status, true, false);
        // Stays 0 for an invalid status, which then selects the standard picture for 0 below.
        std::uint8_t statusid = 0;
        if (status.valid) {
            locationstatuslabel->setText(status.activestatus);
            statusid = getmapstatusid(r.status, 0);
        } else {
            locationstatuslabel->setText(QStringLiteral("Unknown"));
        }
        locationstatuslabel->show();
        // A moving asset gets a picture chosen by its heading, any other status one chosen by its
        // id, each from its own image list.
        if (statusid == st_moving)
            showimage(activestatus, datasystem ? datasystem->movestatusimages : nullptr,
                      getmovingstatusimageindex(r.heading));
        else
            showimage(activestatus, datasystem ? datasystem->stdstatusimages : nullptr,
                      getSTDstatusimageindex(statusid));
        activestatus->setProperty("statusid", statusid);
        // 4: status list.
        statuslist->setRowCount(0);
        // Splitting an empty string would still give one empty item, and so a blank row.
        if (!status.description.isEmpty())
            for (const QString& item : status.description.split(QLatin1Char(','))) {
                const int row = statuslist->rowCount();
                statuslist->insertRow(row);
                // The table takes ownership of the item; clearing the rows on the next repaint
                // deletes it.
                statuslist->setItem(row, 0, new QTableWidgetItem(item.trimmed()));
            }
        // 5: GPS.
        const bool unlocked = CheckforGPSUnlock(r.status);
        gpsunlockimage->setVisible(unlocked);
        gpsunlocklabel->setVisible(unlocked);
        // 6: fault icons from the top, in this order.
        struct faulticon {
            QLabel* icon;
            std::vector<std::uint8_t> codes;
        };
        const faulticon faults[] = {{sosimage, {8}},
                                    {batteryfaultimage, {7, 54}},
                                    {videofaultimage, {48}},
                                    {hddfaultimage, {46}},
                                    {sdfaultimage, {47}}};
        // Next free height in the column. Only icons that are shown advance it, so with 20-pixel
        // icons and just the battery and video faults on, they stand at 0 and 20 with no gap.
        int top = 0;
        for (const faulticon& f : faults) {
            const bool shown = CheckforStatus(r.status, f.codes);
            f.icon->setVisible(shown);
            if (shown) {
                f.icon->move(f.icon->x(), top);
                top += f.icon->height();
            }
        }
        // 7: speed.
        if (statusid == st_moving || statusid == st_idle) {
            locationspeedlabel->setText(speedtext(r.speed, fmeasureformat == mfimperial));
            locationspeedlabel->show();
        } else {
            locationspeedlabel->hide();
        }
        // 8: coordinates.
        longitudelabel->show();
        latitudelabel->show();
        switch (fcoordformat) {
        case cfdegree:
            locationlonglabel->setText(QString::number(r.longitude, 'f', 6));
            locationlatlabel->setText(QString::number(r.latitude, 'f', 6));
            break;
        case cfdegmin:
            locationlonglabel->setText(decimaltodegminlabel(r.longitude, true));
            locationlatlabel->setText(decimaltodegminlabel(r.latitude, false));
            break;
        case cfdegminsec:
            locationlonglabel->setText(decimaltodegminseclabel(r.longitude, true));
            locationlatlabel->setText(decimaltodegminseclabel(r.latitude, false));
            break;
        // Any other format leaves the coordinate texts as they were.
        default: break;
        }
        locationlonglabel->show();
        locationlatlabel->show();
        // 9: heading.
        showimage(headingdisplay, datasystem ? datasystem->directionimages : nullptr,
                  getmovingstatusimageindex(r.heading));
        // 10: place.
        locationdescriptionlabel->show();
        if (r.posdescpopulated) {
            locationdescriptionlabel->setText(r.posdesc);
        } else {
            // The old text goes at once, so the previous place does not stand beside new
            // coordinates while the callback, if set, is asked for a description.
            locationdescriptionlabel->clear();
            if (frequestdescription)
                frequestdescription(r.assetid, r);
        }
        // 11: odometer and hour meter.
        const QString odotext = odometertext(r.odo, holddevicetype, fmeasureformat == mfimperial);
        const QString hourtext = hourmetertext(r.hourmeter, holddevicetype);
        // Both texts are seven characters long in every case, one for each box.
        for (int i = 0; i < 7; ++i) {
            odo[std::size_t(i)]->setText(odotext.mid(i, 1));
            hour[std::size_t(i)]->setText(hourtext.mid(i, 1));
            odo[std::size_t(i)]->show();
            hour[std::size_t(i)]->show();
        }
        // No unit stands beside the not-available text; the comparison relies on the exact spacing
        // that odometertext() returns.
        odounit->setText(odotext == QLatin1String("  N/A  ")
                             ? QString()
                             : fmeasureformat == mfimperial ? QStringLiteral("mi") : QStringLiteral("km"));
        odounit->show();
        hrslabel->show();
        // 12: g-forces of the recorders.
        if (holddevicetype == dtvelmoramdvr || holddevicetype == dtvelmoraR7410) {
            for (QWidget* w : std::initializer_list<QWidget*>{Gsensordisplay, gsensorzdisplay, gsensorxlabel,
                                                              gsensorylabel, gsensorzlabel, brakelabel,
                                                              acceleratelabel, rightlabel, leftlabel})
                w->show();
            // gvalue() gives magnitudes, so the sign is put back here before the values go to the
            // labels and the display.
            double x = gvalue(r.gleftright), y = gvalue(r.gfrontback);
            if (gnegative(r.gleftright))
                x = -x;
            if (gnegative(r.gfrontback))
                y = -y;
            gsensorxlabel->setText(gtext(x));
            gsensorylabel->setText(gtext(y));
            Gsensordisplay->SetXGValue(x);
            Gsensordisplay->SetYGValue(y);
            // Switches all the lights off first; otherwise a weaker reading would leave the upper
            // levels of a stronger one lit.
            cleargsensorz();
            const double z = gvalue(r.gtopbottom);
            const bool down = gnegative(r.gtopbottom);
            gsensorzlabel->setText((down ? QStringLiteral("-") : QString()) + gtext(z));
            // setledstate() picks the half of the column from this flag, so it has to be set
            // before the calls below.
            fgsensordown = down;
            // The levels add up and are no alternatives: 1.6 g lights levels 1, 2 and 3 with
            // states 1, 2 and 3, and from 2.0 level 4 joins with state 3.
            if (z >= 0.5)
                setledstate(1, 1);
            if (z >= 1.0)
                setledstate(2, 2);
            if (z >= 1.5)
                setledstate(3, 3);
            if (z >= 2.0)
                setledstate(4, 3);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositioninfo"), &e);
    }
}

void Tinfopanelframe::setledstate(int level, int state)
{
    // The eight lights spread from the middle: levels 1 to 4 map to indexes 4 to 7 for a downward
    // force and to 3 down to 0 otherwise.
    gsensorzdisplay->setstate(fgsensordown ? 3 + level : 4 - level, state);
}

void Tinfopanelframe::cleargsensorz()
{
    try {
        for (int i = 0; i < 8; ++i)
            gsensorzdisplay->setstate(i, 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleargsensorz"), &e);
    }
}

void Tinfopanelframe::populatedescposition(const QString& reply)
{
    if (stopping)
        return;
    // Arrives on the search object's thread: store, then repaint on the main thread.
    {
        std::lock_guard g(fdesclock);
        holddescription = getxmltag(reply, QStringLiteral("posdesc"));
    }
    // Runs after the lock is released, and the label is left to the timer handler because widgets
    // may be touched only on the main thread. Of several replies before the timer fires, the last
    // one stored is shown.
    restarttimerlater(despostimer);
}

void Tinfopanelframe::despostimerTimer()
{
    despostimer->stop();
    if (stopping)
        return;
    // Taken because a reply may be writing holddescription on the other thread at this moment.
    std::lock_guard g(fdesclock);
    locationdescriptionlabel->setText(holddescription);
}
