#pragma once
// A month calendar frame that a panel flies out under its "Select Day" button
// to pick one day. The chosen day (midnight, packed) is in selecteddate() when
// the close procedure is called; with nofuturedate set a day after today is
// not accepted.

#include <QDate>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>

class QCalendarWidget;

class TCalendarSelectFrame : public QWidget
{
    Q_OBJECT
public:
    using TSelectCloseFunc = std::function<void(TCalendarSelectFrame* frame)>;
    using TErrorProc = std::function<void(const QString& text, const std::exception* e)>;
    using TToday = std::function<QDate()>;

    explicit TCalendarSelectFrame(QWidget* parent = nullptr);

    void setthedate(std::uint32_t packed);
    std::uint32_t selecteddate() const { return fselecteddate; }
    bool nofuturedate() const { return fnofuturedate; }
    void setnofuturedate(bool value) { fnofuturedate = value; }
    void setselectclosefunc(TSelectCloseFunc func) { fselectclosefunc = std::move(func); }
    void setErrorProc(TErrorProc proc) { ferrorproc = std::move(proc); }
    // Today's local date; replaceable for tests.
    void setToday(TToday today);

    QCalendarWidget* selectcalendar() const { return fcalendar; }

private:
    void dayselected(const QDate& day);

    QCalendarWidget* fcalendar = nullptr;
    std::uint32_t fselecteddate = 0;
    bool fnofuturedate = false;
    bool fpending = false; // a choice waits to be handled
    TSelectCloseFunc fselectclosefunc;
    TErrorProc ferrorproc;
    TToday ftoday;
};
