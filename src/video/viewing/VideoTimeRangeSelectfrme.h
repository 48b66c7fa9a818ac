#pragma once
// The replay span picker: start date, start time and a duration of at most
// thirty minutes, in seconds or minutes. A run of changes reaches the host
// once, a second after the last one (or at once when the picker closes).

#include "foundation/strfunc_dates.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QSpinBox;
class QTimeEdit;
class QTimer;

class Tvideotimerangeselectframe : public QWidget
{
public:
    static constexpr int maxseconds = 1800;

    explicit Tvideotimerangeselectframe(QWidget* owner = nullptr);
    ~Tvideotimerangeselectframe() override;

    // Loads a span (local date-times) into the controls.
    void setreplaytimes(TDateTime start, TDateTime end);
    void datesettingchanged();
    void delayereportTimer();

    TDateTime fstarttime = 0; // SetStartTime
    TDateTime fendtime = 0;   // SetEndTime
    std::function<void(Tvideotimerangeselectframe* sender)> fondatachangeproc; // OnDataChange

    QDateEdit* dateselect = nullptr;
    QTimeEdit* starttime = nullptr;
    QSpinBox* durationvalue = nullptr;
    QComboBox* durationunit = nullptr;
    QTimer* delayereport = nullptr;
};
