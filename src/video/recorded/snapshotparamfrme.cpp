/*
 * Turns a snapshot request record into hex text and back, and edits such a record in a small
 * panel. The text functions and the comparison all go through one type description of the record,
 * which is built on first use. In the panel, setreqrecord keeps a corrected copy of the record and
 * fills the widgets from it, and getreqrecord lays the widgets' values over that copy and returns
 * the result. The widgets hold the user's changes in between, so nothing reaches a record until
 * getreqrecord is called. The device type has to be set before the record, because it decides
 * whether the AV5 and AV6 bits are taken over.
 */
#include "video/recorded/snapshotparamfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_dates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The offsets leave no gaps: starttime takes four bytes at 2, so endtime is at 6, and the single
// byte of timecameras at 32 ends the 33. A field added or resized moves all that follow it and the
// total, and text saved with the old layout no longer fits.
TKBTypeInfo makesnaprequesttype()
{
    using R = asnapshotrequestrecord;
    using kbtypes::plain;
    const TKBTypeInfo* b = plain<bool>();
    const TKBTypeInfo* c = plain<std::uint32_t>();
    const TKBTypeInfo* w = plain<std::uint16_t>();
    const TKBTypeInfo* y = plain<std::uint8_t>();
    return kbtypes::record<R>("asnapshotrequestrecord", 33, {
        KBFIELD(R, posrecordtype, 0, plain<zqpositionrecordstype>()),
        KBFIELD(R, selecttype, 1, plain<zqsnaprecordstype>()),
        KBFIELD(R, starttime, 2, c),
        KBFIELD(R, endtime, 6, c),
        KBFIELD(R, limitscantime, 10, b),
        KBFIELD(R, limitstarttime, 11, c),
        KBFIELD(R, limitendtime, 15, c),
        KBFIELD(R, checkfordriving, 19, b),
        KBFIELD(R, drivingsamplerate, 20, w),
        KBFIELD(R, drivingcameras, 22, y),
        KBFIELD(R, checkforstopped, 23, b),
        KBFIELD(R, stoppedsamplerate, 24, w),
        KBFIELD(R, stoppedcameras, 26, y),
        KBFIELD(R, maxidlespeed, 27, y),
        KBFIELD(R, checkforevents, 28, b),
        KBFIELD(R, eventcameras, 29, y),
        KBFIELD(R, timesamplerate, 30, w),
        KBFIELD(R, timecameras, 32, y),
    });
}

// Rate in whole minutes when it is one, else in seconds.
void showsnaprate(QSpinBox* value, QComboBox* unit, std::uint16_t rate)
{
    // Zero also divides by 60, so it is ruled out first and stays in seconds. 300 is shown as 5
    // minutes, 90 as 90 seconds.
    const bool minutes = rate != 0 && rate % 60 == 0;
    // The unit first: it may change the range of the value.
    unit->setCurrentIndex(minutes ? 1 : 0);
    value->setValue(minutes ? rate / 60 : rate);
}

// The reverse of showsnaprate, always giving seconds.
std::uint16_t readsnaprate(const QSpinBox* value, const QComboBox* unit)
{
    int rate = value->value();
    if (unit->currentIndex() == 1)
        rate *= 60;
    // The spin boxes go down to 1, but no rate under 10 seconds leaves here: 5 seconds are read as
    // 10. The largest trip rate in minutes, 1092, gives 65520 and still fits 16 bits.
    return std::uint16_t(std::clamp(rate, 10, 65535));
}

// The order of the items matters: showsnaprate, readsnaprate and bindsnaprange all take index 1 as
// minutes and 0 as seconds.
QComboBox* snapunitbox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems({QStringLiteral("Second(s)"), QStringLiteral("Minutes(s)")});
    return box;
}

// The rate box's maximum follows its unit box, from the start: a stored rate
// is shown in the unit it is read in, and never cut to the other unit's limit.
void bindsnaprange(QSpinBox* value, QComboBox* unit, int maxseconds, int maxminutes)
{
    // Only the maximum changes with the unit; the number stays unless it is above the new maximum.
    // 5 minutes switched to seconds become 5 seconds, and 300 seconds switched to minutes in a box
    // with a limit of 60 become 60 minutes.
    const auto apply = [value, maxseconds, maxminutes](int index) {
        value->setMaximum(index == 1 ? maxminutes : maxseconds);
    };
    // The signal comes only when the index changes, so the first maximum has to be set by hand;
    // otherwise the spin box would keep its default of 99.
    apply(unit->currentIndex());
    QObject::connect(unit, &QComboBox::currentIndexChanged, value, apply);
}

// The layout is made without a parent; the caller's addLayout takes ownership of it. The stretch
// at the end keeps the buttons together on the left.
QHBoxLayout* avrowlayout(const std::array<QToolButton*, 6>& row)
{
    auto* layout = new QHBoxLayout;
    for (QToolButton* b : row)
        layout->addWidget(b);
    layout->addStretch();
    return layout;
}

// Unlike std::clamp, this is still defined when lo is above hi.
std::uint32_t clampsnaptime(std::uint32_t t, std::uint32_t lo, std::uint32_t hi)
{
    return t < lo ? lo : (t > hi ? hi : t);
}

} // namespace

const TKBTypeInfo& asnapshotrequestrecord_type()
{
    // Built once, at the first call, also when several threads come at the same time; the
    // reference stays valid until the program ends.
    static const TKBTypeInfo info = makesnaprequesttype();
    return info;
}

// Fills the caller's record and saves it at once. The record type and the scan time limits are not
// set here, so they are saved as the caller passed them.
void savedefaultparameters(asnapshotrequestrecord& r)
{
    r.selecttype = srttime;
    r.starttime = 0;
    r.endtime = 0;
    r.checkfordriving = false;
    r.drivingsamplerate = 300;
    // Camera masks have one bit for each camera, the lowest for AV1: 3 is AV1 and AV2, and the 14
    // of timecameras is AV2 to AV4.
    r.drivingcameras = 3;
    r.checkforstopped = true;
    r.stoppedsamplerate = 60;
    r.stoppedcameras = 3;
    r.maxidlespeed = 0;
    r.checkforevents = false;
    r.eventcameras = 15;
    r.timesamplerate = 300;
    r.timecameras = 14;
    savesnapshotparameters(r);
}

QString snapshotparameterstext(const asnapshotrequestrecord& record)
{
    return QString::fromLatin1(TKBDynamic::toBytes(record, asnapshotrequestrecord_type()).toHex().toUpper());
}

// Returns false for text that is empty, has an odd length, holds other characters or does not
// decode to the record. Upper and lower case are both accepted.
bool snapshotparametersfromtext(const QString& text, asnapshotrequestrecord& record)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    // QByteArray::fromHex skips characters that are not hex digits, so damaged text would decode
    // to shifted bytes instead of failing.
    for (const QChar ch : text)
        if (!ch.isDigit() && !(ch.toUpper() >= QLatin1Char('A') && ch.toUpper() <= QLatin1Char('F')))
            return false;
    // Decoded into a local record first, so the caller's record is untouched on every failure.
    asnapshotrequestrecord r;
    try {
        if (!TKBDynamic::fromBytes(QByteArray::fromHex(text.toLatin1()), r, asnapshotrequestrecord_type()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    record = r;
    return true;
}

void savesnapshotparameters(const asnapshotrequestrecord& record)
{
    options().saveparameter(QStringLiteral("SnapshotParameters"), snapshotparameterstext(record));
}

bool snapshotparamsdiffer(const asnapshotrequestrecord& a, const asnapshotrequestrecord& b)
{
    return !TKBDynamic::Compare(&a, &b, asnapshotrequestrecord_type());
}

// ---------------------------------------------------------------- the editor

Tsnapshotparamframe::Tsnapshotparamframe(QWidget* owner) : QWidget(owner), fvideodevicetype(dtvelmoramdvr)
{
    // The style sheet below finds the panel by this name.
    setObjectName(QStringLiteral("snapshotparamframe"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("Tsnapshotparamframe, QWidget#snapshotparamframe { background: white; }"));
    // The size is meant for 96 dpi and grows with the screen's setting: at 120 dpi the scale is
    // 1.25 and the panel 387 by 306.
    const qreal scale = logicalDpiX() / 96.0;
    resize(int(310 * scale), int(245 * scale));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* top = new QGridLayout;
    limitscantimecheck = new QCheckBox(QStringLiteral(" Limit"), this);
    top->addWidget(limitscantimecheck, 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Scan Time"), this), 0, 1);
    limitsdate = new QDateEdit(this);
    limitedate = new QDateEdit(this);
    limitstime = new QTimeEdit(this);
    limitetime = new QTimeEdit(this);
    for (QDateEdit* d : {limitsdate, limitedate})
        d->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));
    for (QTimeEdit* t : {limitstime, limitetime})
        t->setDisplayFormat(QStringLiteral(" HH:mm:ss"));
    top->addWidget(limitsdate, 1, 0);
    top->addWidget(limitstime, 1, 1);
    top->addWidget(limitedate, 2, 0);
    top->addWidget(limitetime, 2, 1);
    outer->addLayout(top);

    selectbar = new QWidget(this);
    selectbar->setAutoFillBackground(true);
    selectbar->setStyleSheet(QStringLiteral("background: #d8d8d8;"));
    auto* bar = new QHBoxLayout(selectbar);
    bar->setContentsMargins(4, 2, 4, 2);
    tripradiobtn = new QRadioButton(QStringLiteral("Trip"), selectbar);
    timeradiobtn = new QRadioButton(QStringLiteral("Time"), selectbar);
    tripradiobtn->setChecked(true);
    bar->addWidget(tripradiobtn);
    bar->addWidget(timeradiobtn);
    bar->addStretch();
    outer->addWidget(selectbar);
    // clicked comes from the user's clicks, not from setChecked, so code that sets a radio button
    // must also switch the page itself, as setreqrecord does.
    connect(tripradiobtn, &QRadioButton::clicked, this, [this] { scantypeclick(); });
    connect(timeradiobtn, &QRadioButton::clicked, this, [this] { scantypeclick(); });

    parampages = new QStackedWidget(this);
    tripsheet = new QWidget(parampages);
    auto* trip = new QGridLayout(tripsheet);
    // One row of the trip page: check box, rate, unit, and the cameras below.
    auto triprow = [this, trip](int row, const QString& caption, const QString& prefix, QCheckBox*& check,
                                QSpinBox*& rate, QComboBox*& unit, std::array<QToolButton*, 6>& cameras) {
        check = new QCheckBox(caption, tripsheet);
        rate = new QSpinBox(tripsheet);
        rate->setMinimum(1);
        unit = snapunitbox(tripsheet);
        // Whatever the unit, the rate fits the record's 16 bits of seconds.
        bindsnaprange(rate, unit, 65535, 65535 / 60);
        trip->addWidget(check, row, 0);
        trip->addWidget(rate, row, 1);
        trip->addWidget(unit, row, 2);
        cameras = makeavrow(tripsheet, prefix);
        trip->addLayout(avrowlayout(cameras), row + 1, 0, 1, 3);
    };
    // Each call fills two grid rows, the controls and the camera buttons under them. Driving takes
    // rows 0 and 1, Stationary 2 and 3, which leaves row 4 for the idle speed.
    triprow(0, QStringLiteral("Driving"), QStringLiteral("driveav"), drivecheckbox, drivesamplerate, drivesampleunit,
            driveav);
    triprow(2, QStringLiteral("Stationary"), QStringLiteral("stopav"), stoppedcheckbox, stopsamplerate, stopsampleunit,
            stopav);
    trip->addWidget(new QLabel(QStringLiteral("Max Speed seen as Idle"), tripsheet), 4, 0);
    stopmaxspeed = new QSpinBox(tripsheet);
    // A stored speed above 30 is shown as 30, and getreqrecord then returns 30.
    stopmaxspeed->setRange(0, 30);
    trip->addWidget(stopmaxspeed, 4, 1);
    trip->addWidget(new QLabel(QStringLiteral("Km/h"), tripsheet), 4, 2);

    simpletimesheet = new QWidget(parampages);
    auto* simple = new QGridLayout(simpletimesheet);
    simple->addWidget(new QLabel(QStringLiteral("Sample Rate"), simpletimesheet), 0, 0);
    parkedsamplerate = new QSpinBox(simpletimesheet);
    parkedsamplerate->setMinimum(1);
    parkedsampleunit = snapunitbox(simpletimesheet);
    // 1 to 60 minutes; in seconds a rate up to an hour is kept as stored.
    bindsnaprange(parkedsamplerate, parkedsampleunit, 3600, 60);
    simple->addWidget(parkedsamplerate, 0, 1);
    simple->addWidget(parkedsampleunit, 0, 2);
    simple->addWidget(new QLabel(QStringLiteral("Cameras"), simpletimesheet), 1, 0);
    parkedav = makeavrow(simpletimesheet, QStringLiteral("parkedav"));
    simple->addLayout(avrowlayout(parkedav), 2, 0, 1, 3);
    simple->setRowStretch(3, 1);

    // The first page added becomes the current one, which matches the Trip button checked above.
    parampages->addWidget(tripsheet);
    parampages->addWidget(simpletimesheet);
    outer->addWidget(parampages, 1);
    // Needed here because setvideodevicetype returns early for the type the panel starts with, so
    // AV5 and AV6 would stay visible. It has to come after all three button rows are made.
    showav56();
}

// The position in the returned array is the camera's bit in the masks: index 0 is AV1 and bit 0.
// setreqrecord and getreqrecord both rely on this.
std::array<QToolButton*, 6> Tsnapshotparamframe::makeavrow(QWidget* parent, const QString& prefix)
{
    std::array<QToolButton*, 6> row{};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QToolButton(parent);
        b->setObjectName(prefix + QString::number(i + 1));
        b->setText(QStringLiteral("AV%1").arg(i + 1));
        b->setAutoRaise(false);
        setavbtn(b, false);
        connect(b, &QToolButton::clicked, this, [this, b] { avbtnclick(b); });
        row[std::size_t(i)] = b;
    }
    return row;
}

// The on state lives in the button's Tag property; the colour only shows it.
bool Tsnapshotparamframe::avbtnon(const QToolButton* button)
{
    return button->property("Tag").toInt() == 1;
}

// Property and colour are changed together here, so a button's state should be set only through
// this method.
void Tsnapshotparamframe::setavbtn(QToolButton* button, bool on)
{
    button->setProperty("Tag", on ? 1 : 0);
    button->setStyleSheet(on ? QStringLiteral("QToolButton { background: rgb(0,122,204); color: white; }")
                             : QStringLiteral("QToolButton { background: rgb(245,246,247); color: palette(window-text); }"));
}

// The panel's methods catch exceptions and log them here, since Qt does not support exceptions
// passing through its event loop.
void Tsnapshotparamframe::report(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tsnapshotparamframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// Changes only what is visible. A hidden button keeps its state, so getreqrecord checks the device
// type again before it counts AV5 and AV6.
void Tsnapshotparamframe::showav56()
{
    const bool show = fvideodevicetype == dtvelmoraR7410;
    for (auto* row : {&driveav, &stopav, &parkedav})
        for (int i = 4; i < 6; ++i)
            (*row)[std::size_t(i)]->setVisible(show);
}

// Call it before setreqrecord. With the type set afterwards, AV5 and AV6 appear but are off, even
// if the record had their bits, and getreqrecord then returns the masks without them.
void Tsnapshotparamframe::setvideodevicetype(adevicetype value)
{
    try {
        if (value == fvideodevicetype)
            return;
        fvideodevicetype = value;
        showav56();
    } catch (const std::exception& e) {
        report("setvideodevicetype", e);
    }
}

void Tsnapshotparamframe::avbtnclick(QToolButton* button)
{
    try {
        setavbtn(button, !avbtnon(button));
    } catch (const std::exception& e) {
        report("avbtnclick", e);
    }
}

void Tsnapshotparamframe::scantypeclick()
{
    try {
        parampages->setCurrentWidget(tripradiobtn->isChecked() ? tripsheet : simpletimesheet);
    } catch (const std::exception& e) {
        report("scantypeclick", e);
    }
}

// Corrects its own copy, not the caller's record. Values without a widget, such as the record type
// and the event cameras, stay in that copy and come back unchanged from getreqrecord.
void Tsnapshotparamframe::setreqrecord(const asnapshotrequestrecord& record)
{
    try {
        fsnapreqrecord = record;
        asnapshotrequestrecord& r = fsnapreqrecord;
        // seton below only switches buttons on, so those left from an earlier record have to be
        // cleared first.
        for (auto* row : {&driveav, &stopav, &parkedav})
            for (QToolButton* b : *row)
                setavbtn(b, false);
        // With prtunknown there is no given time span to limit; the times entered become the span
        // itself in getreqrecord, so the check box has no use.
        if (r.posrecordtype != prtunknown) {
            limitscantimecheck->setChecked(r.limitscantime);
            limitscantimecheck->setEnabled(true);
        } else {
            limitscantimecheck->setChecked(false);
            limitscantimecheck->setEnabled(false);
        }
        // A limit outside the record's span falls back to that end of it. With a span of 1000 to
        // 2000, a start limit of 0 becomes 1000 and an end limit of 2500 becomes 2000.
        if (r.limitstarttime < r.starttime || r.limitstarttime > r.endtime)
            r.limitstarttime = r.starttime;
        if (r.limitendtime < r.starttime || r.limitendtime > r.endtime)
            r.limitendtime = r.endtime;
        const bool otherday = std::floor(int2date(r.starttime)) != std::floor(int2date(r.endtime));
        const bool dates = r.posrecordtype == prtunknown || otherday;
        limitsdate->setEnabled(dates);
        limitedate->setEnabled(dates);
        // The record holds GMT and the editors show local time; getreqrecord converts back.
        const TDateTime ls = GetLocalTime(int2date(r.limitstarttime));
        const TDateTime le = GetLocalTime(int2date(r.limitendtime));
        limitsdate->setDate(DateOf(ls));
        limitstime->setTime(TimeOf(ls));
        limitedate->setDate(DateOf(le));
        limitetime->setTime(TimeOf(le));
        showsnaprate(parkedsamplerate, parkedsampleunit, r.timesamplerate);
        showsnaprate(drivesamplerate, drivesampleunit, r.drivingsamplerate);
        showsnaprate(stopsamplerate, stopsampleunit, r.stoppedsamplerate);
        const bool av56 = fvideodevicetype == dtvelmoraR7410;
        // A mask of 14, binary 1110, switches on AV2, AV3 and AV4. Bits 4 and 5 count only for the
        // device type that shows their buttons.
        auto seton = [av56](std::array<QToolButton*, 6>& row, std::uint8_t mask) {
            for (int i = 0; i < 6; ++i)
                if ((mask >> i) & 1 && (i < 4 || av56))
                    setavbtn(row[std::size_t(i)], true);
        };
        seton(parkedav, r.timecameras);
        seton(driveav, r.drivingcameras);
        seton(stopav, r.stoppedcameras);
        drivecheckbox->setChecked(r.checkfordriving);
        stoppedcheckbox->setChecked(r.checkforstopped);
        stopmaxspeed->setValue(r.maxidlespeed);
        // Only these two record types offer the choice between trip and time. For the others the
        // bar is hidden and the kept copy is set to srttime.
        if (r.posrecordtype == prttrip || r.posrecordtype == prtstopped) {
            selectbar->setVisible(true);
            if (r.selecttype == srttime) {
                timeradiobtn->setChecked(true);
                parampages->setCurrentWidget(simpletimesheet);
            } else {
                tripradiobtn->setChecked(true);
                parampages->setCurrentWidget(tripsheet);
            }
        } else {
            selectbar->setVisible(false);
            parampages->setCurrentWidget(simpletimesheet);
            r.selecttype = srttime;
        }
    } catch (const std::exception& e) {
        report("setreqrecord", e);
    }
}

// Leaves the kept copy as it is, so it can be called repeatedly. After an exception, which is
// logged, the record comes back with only the fields filled so far.
asnapshotrequestrecord Tsnapshotparamframe::getreqrecord() const
{
    asnapshotrequestrecord r = fsnapreqrecord;
    try {
        if (r.posrecordtype == prttrip || r.posrecordtype == prtstopped)
            r.selecttype = tripradiobtn->isChecked() ? srttrip : srttime;
        else
            r.selecttype = srttime;
        r.limitscantime = limitscantimecheck->isChecked();
        std::uint32_t ls = date2int(GetGMTTime(EncodeDateTime(limitsdate->date(), limitstime->time())));
        std::uint32_t le = date2int(GetGMTTime(EncodeDateTime(limitedate->date(), limitetime->time())));
        // The time editors accept any time of day, so a known span cuts the entry back to its own
        // ends. With prtunknown there is nothing to cut to.
        if (r.posrecordtype != prtunknown) {
            ls = clampsnaptime(ls, r.starttime, r.endtime);
            le = clampsnaptime(le, r.starttime, r.endtime);
        }
        // Limits entered the wrong way round are exchanged, so the start is never after the end.
        if (le < ls)
            std::swap(ls, le);
        r.limitstarttime = ls;
        r.limitendtime = le;
        if (r.posrecordtype == prtunknown) {
            r.starttime = ls;
            r.endtime = le;
        }
        r.timesamplerate = readsnaprate(parkedsamplerate, parkedsampleunit);
        r.drivingsamplerate = readsnaprate(drivesamplerate, drivesampleunit);
        r.stoppedsamplerate = readsnaprate(stopsamplerate, stopsampleunit);
        const bool av56 = fvideodevicetype == dtvelmoraR7410;
        // The reverse of seton: AV2, AV3 and AV4 give 2 + 4 + 8 = 14.
        auto mask = [av56](const std::array<QToolButton*, 6>& row) {
            std::uint8_t m = 0;
            for (int i = 0; i < 6; ++i)
                if (avbtnon(row[std::size_t(i)]) && (i < 4 || av56))
                    m |= std::uint8_t(1u << i);
            return m;
        };
        r.timecameras = mask(parkedav);
        r.drivingcameras = mask(driveav);
        r.stoppedcameras = mask(stopav);
        r.checkfordriving = drivecheckbox->isChecked();
        r.checkforstopped = stoppedcheckbox->isChecked();
        r.maxidlespeed = std::uint8_t(stopmaxspeed->value());
        // The panel has no control for events, so the check is always switched off, whatever the
        // record held.
        r.checkforevents = false;
    } catch (const std::exception& e) {
        report("getreqrecord", e);
    }
    return r;
}
