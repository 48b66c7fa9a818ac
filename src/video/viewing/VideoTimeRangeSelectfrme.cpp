/*
 * Combines a date, a time of day and a duration into a start and end date-time, and tells the host
 * through a callback. The path of an edit is control signal, datesettingchanged, restart of the
 * single-shot timer, delayereportTimer, fondatachangeproc. The host gets only the frame pointer
 * and can read fstarttime and fendtime, which are already up to date while the timer still runs.
 * Values loaded through setreplaytimes bypass this path, because the signals of the controls are
 * blocked meanwhile.
 */
#include "video/viewing/VideoTimeRangeSelectfrme.h"

#include "data/faultlog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

// Puts class and method before the exception text, as in "Tvideotimerangeselectframe.Create :
// ...". The catch blocks of this frame end here without rethrowing, so a caller gets no sign of a
// failure.
void timerangefault(const char* method, const std::exception& e)
{
    logfaults(QStringLiteral("Tvideotimerangeselectframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

} // namespace

Tvideotimerangeselectframe::Tvideotimerangeselectframe(QWidget* owner) : QWidget(owner)
{
    try {
        setObjectName(QStringLiteral("videotimerangeselectframe"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        dateselect = new QDateEdit(this);
        dateselect->setObjectName(QStringLiteral("dateselect"));
        dateselect->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));
        starttime = new QTimeEdit(this);
        starttime->setObjectName(QStringLiteral("starttime"));
        starttime->setDisplayFormat(QStringLiteral(" HH:mm:ss"));
        durationvalue = new QSpinBox(this);
        durationvalue->setObjectName(QStringLiteral("durationvalue"));
        durationvalue->setAlignment(Qt::AlignCenter);
        durationvalue->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Wider than the cap, so that a value typed above it is seen and set back.
        durationvalue->setRange(1, 99999);
        durationvalue->setValue(maxseconds);
        durationunit = new QComboBox(this);
        durationunit->setObjectName(QStringLiteral("durationunit"));
        durationunit->addItems({QStringLiteral("Sec"), QStringLiteral("Min")});
        durationunit->setMaxVisibleItems(2);
        durationunit->setCurrentIndex(1);
        durationunit->setToolTip(QStringLiteral("Duration Unit"));
        // x runs along the row: each control starts one pixel after it and moves it on by the
        // width plus 2. The date lies at 1, the time at 128, the duration at 201 and the unit at
        // 250, which ends at 291 and makes the frame 293 wide.
        int x = 0;
        const auto place = [&x](QWidget* w, int width) {
            w->setGeometry(x + 1, 0, width, 26);
            x += width + 2;
        };
        place(dateselect, 125);
        place(starttime, 71);
        place(durationvalue, 47);
        place(durationunit, 42);
        setFixedSize(durationunit->geometry().right() + 2, 26);
        delayereport = new QTimer(this);
        delayereport->setSingleShot(true);
        delayereport->setInterval(1000);
        // The signals are connected after the starting values are set, so building the frame
        // neither computes a span nor starts the timer.
        connect(delayereport, &QTimer::timeout, this, [this] { delayereportTimer(); });
        connect(dateselect, &QDateEdit::dateChanged, this, [this] { datesettingchanged(); });
        connect(starttime, &QTimeEdit::timeChanged, this, [this] { datesettingchanged(); });
        connect(durationvalue, &QSpinBox::valueChanged, this, [this] { datesettingchanged(); });
        connect(durationunit, &QComboBox::currentIndexChanged, this, [this] { datesettingchanged(); });
    } catch (const std::exception& e) {
        timerangefault("Create", e);
    }
}

Tvideotimerangeselectframe::~Tvideotimerangeselectframe()
{
    // The controls and the timer are children that the base class destroys after this body, so
    // they and the span fields are still valid while the host is called. An exception must not
    // leave a destructor, hence the catch.
    try {
        // A change made just before the pop-up closed still reaches the host.
        const bool pending = delayereport && delayereport->isActive();
        if (delayereport)
            delayereport->stop();
        // The host is called directly, since a stopped timer will not fire any more. It receives a
        // frame in destruction and must not keep the pointer.
        if (pending && fondatachangeproc)
            fondatachangeproc(this);
    } catch (const std::exception& e) {
        timerangefault("Destroy", e);
    }
}

void Tvideotimerangeselectframe::setreplaytimes(TDateTime start, TDateTime end)
{
    try {
        // Loading a span is not a change of the operator's.
        const QSignalBlocker b1(dateselect), b2(starttime), b3(durationvalue), b4(durationunit);
        // The given times are stored here because the blocked signals keep datesettingchanged from
        // deriving them from the controls.
        fstarttime = start;
        fendtime = end;
        dateselect->setDate(DateOf(start));
        starttime->setTime(TimeOf(start));
        const std::int64_t seconds = std::min<std::int64_t>(zqsecondsbetween(start, end), maxseconds);
        // Whole minutes are shown in minutes and anything else in seconds, so no part of a minute
        // is lost: 90 seconds appear as 90 Sec, 120 seconds as 2 Min.
        if (seconds % 60 != 0) {
            durationunit->setCurrentIndex(0);
            durationvalue->setValue(int(seconds));
        } else {
            durationunit->setCurrentIndex(1);
            durationvalue->setValue(int(std::nearbyint(double(seconds) / 60.0)));
        }
    } catch (const std::exception& e) {
        timerangefault("setreplaytimes", e);
    }
}

void Tvideotimerangeselectframe::datesettingchanged()
{
    try {
        fstarttime = EncodeDateTime(dateselect->date(), starttime->time());
        const bool minutes = durationunit->currentIndex() == 1;
        // The cap follows the unit: 30 in minutes, 1800 in seconds. Switching the unit keeps the
        // number, so 45 Sec turned into minutes becomes 45 Min and is set back to 30.
        const int cap = minutes ? maxseconds / 60 : maxseconds;
        if (durationvalue->value() > cap) {
            // Without the block, setting the value back would emit valueChanged and enter this
            // method a second time.
            const QSignalBlocker block(durationvalue);
            durationvalue->setValue(cap);
        }
        const int seconds = durationvalue->value() * (minutes ? 60 : 1);
        // A TDateTime counts in days, so seconds are divided by 86400: 30 minutes add 1800 /
        // 86400, about 0.0208.
        fendtime = fstarttime + seconds / 86400.0;
        // Starting a running timer begins its interval again, which is what merges a run of
        // changes into one report.
        delayereport->start();
    } catch (const std::exception& e) {
        timerangefault("datesettingchanged", e);
    }
}

void Tvideotimerangeselectframe::delayereportTimer()
{
    // With the timer stopped, the destructor finds nothing pending and does not report the same
    // change again.
    delayereport->stop();
    if (fondatachangeproc)
        fondatachangeproc(this);
}
