#pragma once
// The status part that the position boxes of the map share: the status icon
// and text, the day and time, the status list, the speed and the five status
// flags of one recorded position. Each box lays the controls out itself.

#include <QString>

#include <cstdint>

class QColor;
class QLabel;
class QRect;
class QWidget;
struct auipositionrecord;

struct apositionstatusview
{
    QLabel* activestatus = nullptr;
    QLabel* statuslabel = nullptr;
    QLabel* timelabel = nullptr;
    QLabel* datelabel = nullptr;
    QLabel* descriptionlabel = nullptr;
    QWidget* sbpanel = nullptr; // holds the speed and the flags
    QLabel* speedlabel = nullptr;
    QLabel* sdflag = nullptr;
    QLabel* hddflag = nullptr;
    QLabel* videoflag = nullptr;
    QLabel* batteryflag = nullptr;
    QLabel* gpsunlockflag = nullptr;

    // The speed label and the five flags in sbpanel (which must be set).
    void makestrip();
    // Icon, status text, time, flags and speed of the record (speedunit: an
    // ameasureformat); the status descriptions joined by ", " are returned.
    QString show(const auipositionrecord& r, std::uint8_t speedunit, bool shorttime);
    // The time and date of a packed UTC time (0: "----" and no date).
    void showtime(std::uint32_t packed, bool shorttime);
    void clear();
    // descriptionlabel: the status list in brackets (when there is one), a blank and the place.
    void showdescription(const QString& list, const QString& place);
};

// A named label at that place.
QLabel* positionlabel(QWidget* parent, const char* name, const QRect& geometry);
void setbold(QLabel* label);
