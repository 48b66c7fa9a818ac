#pragma once
// The pop-up panel of the user connection history: the exact connect and
// disconnect times of the intervals in one half hour, one group (a device with
// one client program) at a time, paged with "Previous" and "Next".

#include "foundation/strfunc_dates.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QLabel;
class QListWidget;
class QPushButton;

using zqtimesarray = QStringList;

class Tconnecttimesframe : public QWidget
{
public:
    explicit Tconnecttimesframe(QWidget* owner = nullptr);

    // The first and last moment of the history window's days.
    void setStartDate(TDateTime value) { fsdate = value; }
    void setEndDate(TDateTime value) { fedate = value; }
    TDateTime StartDate() const { return fsdate; }
    TDateTime EndDate() const { return fedate; }

    // One interval of device `device` and program `app`; end and start are packed
    // date-times.
    void addtime(std::uint8_t device, std::uint32_t app, std::uint32_t endtime, std::uint32_t starttime);
    // The width the panel needs for its widest text.
    int CalcWidth() const { return fcalcwidth + fdispwidth; }
    void triggerdisplay();
    void builddisplay();
    // "Next" when forward, else "Previous"; both wrap round.
    void priornextclick(bool forward);

    int groupcount() const { return static_cast<int>(groupindex.size()); }
    int indexno() const { return findexno; }

    QPushButton* priorbtn = nullptr;
    QPushButton* nextbtn = nullptr;
    QLabel* appdisplay = nullptr;
    QLabel* devicedisplay = nullptr;
    QListWidget* timesdisplaylist = nullptr;

    // The group key: device as 2 and program as 4 upper-case hexadecimal digits.
    static QString groupkey(std::uint8_t device, std::uint32_t app);

private:
    TDateTime fsdate = 0;
    TDateTime fedate = 0;
    QStringList groupindex;
    QHash<QString, zqtimesarray> grouplist;
    int fcalcwidth = 0;
    int fdispwidth = 0;
    int findexno = 0;
};
