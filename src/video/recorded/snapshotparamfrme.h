#pragma once
// The scan parameters of a snapshot scan: the record's stored layout, its
// defaults and stored form ("SnapshotParameters"), and the small editor in
// which the operator changes them.

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
struct TKBTypeInfo;

const TKBTypeInfo& asnapshotrequestrecord_type();

// Sets the defaults (posrecordtype and the limits keep their values) and
// saves them as "SnapshotParameters".
void savedefaultparameters(asnapshotrequestrecord& record);
// The stored form: the record's version-1 stream as upper-case hexadecimal.
QString snapshotparameterstext(const asnapshotrequestrecord& record);
// False (record untouched) when the text holds no record.
bool snapshotparametersfromtext(const QString& text, asnapshotrequestrecord& record);
// Saves the record as "SnapshotParameters".
void savesnapshotparameters(const asnapshotrequestrecord& record);
// True when any field differs.
bool snapshotparamsdiffer(const asnapshotrequestrecord& a, const asnapshotrequestrecord& b);

class Tsnapshotparamframe : public QWidget
{
public:
    explicit Tsnapshotparamframe(QWidget* owner = nullptr);

    void setvideodevicetype(adevicetype value);
    adevicetype videodevicetype() const { return fvideodevicetype; }
    void setreqrecord(const asnapshotrequestrecord& record);
    asnapshotrequestrecord getreqrecord() const;

    // A camera button: toggles it.
    void avbtnclick(QToolButton* button);
    // The radio buttons: "Trip" shows the trip page, "Time" the time page.
    void scantypeclick();

    // The controls, reachable by tests.
    QCheckBox* limitscantimecheck = nullptr;
    QDateEdit* limitsdate = nullptr;
    QDateEdit* limitedate = nullptr;
    QTimeEdit* limitstime = nullptr;
    QTimeEdit* limitetime = nullptr;
    QWidget* selectbar = nullptr;
    QRadioButton* tripradiobtn = nullptr;
    QRadioButton* timeradiobtn = nullptr;
    QStackedWidget* parampages = nullptr;
    QWidget* tripsheet = nullptr;
    QWidget* simpletimesheet = nullptr;
    QCheckBox* drivecheckbox = nullptr;
    QSpinBox* drivesamplerate = nullptr;
    QComboBox* drivesampleunit = nullptr;
    QCheckBox* stoppedcheckbox = nullptr;
    QSpinBox* stopsamplerate = nullptr;
    QComboBox* stopsampleunit = nullptr;
    QSpinBox* stopmaxspeed = nullptr;
    QSpinBox* parkedsamplerate = nullptr;
    QComboBox* parkedsampleunit = nullptr;
    // Rows of AV1..AV6 buttons: driving, stationary, time.
    std::array<QToolButton*, 6> driveav{}, stopav{}, parkedav{};

    static bool avbtnon(const QToolButton* button);
    static void setavbtn(QToolButton* button, bool on);

private:
    std::array<QToolButton*, 6> makeavrow(QWidget* parent, const QString& prefix);
    void showav56();
    void report(const char* method, const std::exception& e) const;

    asnapshotrequestrecord fsnapreqrecord;
    adevicetype fvideodevicetype;
};
