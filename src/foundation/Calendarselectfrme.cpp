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
    resize(fcalendar->size());
    // A click on a day is the explicit choice; it is handled once the
    // calendar's own click handling has finished.
    connect(fcalendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        QMetaObject::invokeMethod(this, [this, day] { dayselected(day); }, Qt::QueuedConnection);
    });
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
