#include "foundation/Calendarselectfrme.h"

#include "foundation/strfunc_dates.h"

#include <QCalendarWidget>
#include <QMetaObject>
#include <QTime>

TCalendarSelectFrame::TCalendarSelectFrame(QWidget* parent)
    : QWidget(parent)
    , ftoday([] { return QDate::currentDate(); })
{
    fcalendar = new QCalendarWidget(this);
    fcalendar->setGeometry(0, 0, 225, 160);
    // Fixed, not only resized: the flying container that hosts the frame sizes
    // itself from its content's constraints, and a frame without any would
    // shrink to nothing there.
    setFixedSize(fcalendar->size());
    // A click on a day, or Return on it, is the explicit choice; it is handled
    // once the calendar's own event handling has finished. A double click
    // reports both: one choice is handled.
    const auto chosen = [this](QDate day) {
        if (fpending)
            return;
        fpending = true;
        QMetaObject::invokeMethod(this, [this, day] {
            fpending = false;
            dayselected(day);
        }, Qt::QueuedConnection);
    };
    connect(fcalendar, &QCalendarWidget::clicked, this, chosen);
    connect(fcalendar, &QCalendarWidget::activated, this, chosen);
}

void TCalendarSelectFrame::setToday(TToday today)
{
    ftoday = today ? std::move(today) : TToday([] { return QDate::currentDate(); });
}

void TCalendarSelectFrame::setthedate(std::uint32_t packed)
{
    try {
        fselecteddate = packed;
        fcalendar->setSelectedDate(DateOf(int2date(packed)));
    } catch (const std::exception& e) {
        if (ferrorproc)
            ferrorproc(QStringLiteral("TCalendarSelectFrame.setthedate : ") + QString::fromLocal8Bit(e.what()), &e);
    }
}

void TCalendarSelectFrame::dayselected(const QDate& day)
{
    try {
        if (fnofuturedate && day > ftoday())
            return;
        fselecteddate = date2int(EncodeDateTime(day, QTime(0, 0)));
        if (fselectclosefunc)
            fselectclosefunc(this);
    } catch (const std::exception& e) {
        if (ferrorproc)
            ferrorproc(QStringLiteral("TCalendarSelectFrame.dayselected : ") + QString::fromLocal8Bit(e.what()), &e);
    }
}
