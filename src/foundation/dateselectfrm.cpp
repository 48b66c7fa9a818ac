/*
 * Builds one dialog with four stacked pages and turns the controls of the chosen page into a time
 * window. The constructor creates the pages once; setupform then selects a page by form type and
 * fills it from packed times and the clock. getdateresult reads the page back by the form type
 * that setupform stored, so setupform has to come first. Both video types share a page and differ
 * in the buttons and rows they show. Calculations use local times counted in days, and packing and
 * the UTC conversion come last.
 */
#include "foundation/dateselectfrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// 23:59:59 as a fraction of a day.
constexpr double kLastSecondOfDay = 0.99998842592592592594;
// Date arithmetic here is in days, so 60.0 / 86400.0 is one minute.
constexpr double kSecondsPerDay = 86400.0;
// These texts are compared as well as shown: setCurrentText finds the item by them and
// getdateresult reads the unit from them. The lists and the comparisons must therefore use the
// same constants.
const char* const kSecondUnit = "Second(s)";
const char* const kMinuteUnit = "Minutes(s)";

QDateEdit* newdateedit(QWidget* parent)
{
    auto* e = new QDateEdit(parent);
    e->setCalendarPopup(true);
    e->setDisplayFormat("dd/MM/yyyy");
    return e;
}

QTimeEdit* newtimeedit(QWidget* parent)
{
    auto* e = new QTimeEdit(parent);
    e->setDisplayFormat("HH:mm:ss");
    return e;
}

// Splits one value over a date and a time control; pickervalue joins the pair again.
void setpicker(QDateEdit* date, QTimeEdit* time, TDateTime value)
{
    date->setDate(DateOf(value));
    time->setTime(TimeOf(value));
}

TDateTime pickervalue(const QDateEdit* date, const QTimeEdit* time)
{
    return EncodeDateTime(date->date(), time->time());
}

// A selected channel button shows as a blue tile with white text, tag 1.
void setbtnselected(QPushButton* button, bool selected)
{
    // The property is the state that btnselected reads, and the style only displays it, so both
    // change together here.
    button->setProperty("tag", selected ? 1 : 0);
    button->setStyleSheet(selected ? QStringLiteral("background-color: rgb(0, 122, 204); color: white;")
                                   : QStringLiteral("background-color: rgb(245, 245, 247); color: palette(window-text);"));
}

bool btnselected(const QPushButton* button)
{
    // A button without the property reads as 0, which counts as not selected.
    return button->property("tag").toInt() == 1;
}

} // namespace

Tdateselectform::Tdateselectform(QWidget* owner)
    : QDialog(owner, Qt::Tool)
    , fclock([] { return Now(); })
{
    setWindowTitle("Date Selection");
    setModal(true);
    buildpages();
}

Tdateselectform::~Tdateselectform() = default;

void Tdateselectform::setClock(TClock clock)
{
    // An empty function would throw when called, so it is replaced by the system clock.
    fclock = clock ? std::move(clock) : TClock([] { return Now(); });
}

void Tdateselectform::logerror(const QString& method, const std::exception& e)
{
    if (!ferrorproc)
        return;
    // This runs inside catch blocks of event handlers, so an exception from the error procedure is
    // swallowed; otherwise it would escape into Qt's event loop.
    try {
        ferrorproc(QStringLiteral("Tdateselectform.") + method + " : " + QString::fromLocal8Bit(e.what()), &e);
    } catch (...) {
    }
}

void Tdateselectform::buildpages()
{
    auto* outer = new QVBoxLayout(this);
    fpages = new QStackedWidget(this);
    outer->addWidget(fpages);

    // One moment.
    fstartpage = new QWidget(fpages);
    {
        auto* l = new QHBoxLayout(fstartpage);
        fstartdate = newdateedit(fstartpage);
        fstarttime = newtimeedit(fstartpage);
        l->addWidget(fstartdate);
        l->addWidget(fstarttime);
    }
    fpages->addWidget(fstartpage);

    // Start and end.
    fstartendpage = new QWidget(fpages);
    {
        auto* g = new QGridLayout(fstartendpage);
        fsestartdate = newdateedit(fstartendpage);
        fsestarttime = newtimeedit(fstartendpage);
        fseenddate = newdateedit(fstartendpage);
        fseendtime = newtimeedit(fstartendpage);
        g->addWidget(new QLabel("Start Date", fstartendpage), 0, 0);
        g->addWidget(fsestartdate, 0, 1);
        g->addWidget(fsestarttime, 0, 2);
        g->addWidget(new QLabel("End Date", fstartendpage), 1, 0);
        g->addWidget(fseenddate, 1, 1);
        g->addWidget(fseendtime, 1, 2);
    }
    fpages->addWidget(fstartendpage);

    // Preset period with zoom options.
    fselectpage = new QWidget(fpages);
    {
        auto* g = new QGridLayout(fselectpage);
        flastradio = new QRadioButton("The Last", fselectpage);
        flastvalue = new QSpinBox(fselectpage);
        flastvalue->setRange(1, 999);
        flastunit = new QComboBox(fselectpage);
        // getdateresult tests index 0 for hours and treats the other index as days, so the order
        // of these items matters.
        flastunit->addItems({"Hour(s)", "Day(s)"});
        ffulldayradio = new QRadioButton("Full Day", fselectpage);
        ffulldaydate = newdateedit(fselectpage);
        frangeradio = new QRadioButton("Range", fselectpage);
        frstartdate = newdateedit(fselectpage);
        frstarttime = newtimeedit(fselectpage);
        frenddate = newdateedit(fselectpage);
        frendtime = newtimeedit(fselectpage);
        g->addWidget(flastradio, 0, 0);
        g->addWidget(flastvalue, 0, 1);
        g->addWidget(flastunit, 0, 2);
        g->addWidget(ffulldayradio, 1, 0);
        g->addWidget(ffulldaydate, 1, 1);
        g->addWidget(frangeradio, 2, 0);
        g->addWidget(frstartdate, 2, 1);
        g->addWidget(frstarttime, 2, 2);
        g->addWidget(frenddate, 3, 1);
        g->addWidget(frendtime, 3, 2);
        // A change of choice emits toggled twice, once for the button going off and once for the
        // one going on. Only the second is acted on, when the new state is complete.
        for (QRadioButton* r : {flastradio, ffulldayradio, frangeradio})
            connect(r, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    selectradioclick();
            });
        // Radio buttons exclude each other within one parent. This separate parent lets a zoom
        // option be checked without unchecking the period choice above.
        fzoombox = new QWidget(fselectpage);
        auto* z = new QHBoxLayout(fzoombox);
        z->setContentsMargins(0, 0, 0, 0);
        // The index in this list is returned as mapzoom, so the order is part of the result.
        const char* const names[] = {"Current", "Extents", "Best Fit"};
        for (int i = 0; i < 3; ++i) {
            fzoom[i] = new QRadioButton(names[i], fzoombox);
            z->addWidget(fzoom[i]);
        }
        fnewmap = new QCheckBox("New Map", fzoombox);
        z->addWidget(fnewmap);
        g->addWidget(fzoombox, 4, 0, 1, 3);
    }
    fpages->addWidget(fselectpage);

    // Video window.
    fvideopage = new QWidget(fpages);
    {
        auto* v = new QVBoxLayout(fvideopage);
        auto* radios = new QHBoxLayout;
        fvlastradio = new QRadioButton("The Last", fvideopage);
        fvdurationradio = new QRadioButton("Duration", fvideopage);
        fvrangeradio = new QRadioButton("Range", fvideopage);
        radios->addWidget(fvlastradio);
        radios->addWidget(fvdurationradio);
        radios->addWidget(fvrangeradio);
        v->addLayout(radios);

        fvsubpages = new QStackedWidget(fvideopage);
        auto* last = new QWidget(fvsubpages);
        auto* ll = new QHBoxLayout(last);
        fvlastvalue = new QSpinBox(last);
        // Zero is allowed here and gives a window whose start and end are both now.
        fvlastvalue->setRange(0, 60);
        fvlastunit = new QComboBox(last);
        fvlastunit->addItems({kSecondUnit, kMinuteUnit});
        ll->addWidget(fvlastvalue);
        ll->addWidget(fvlastunit);
        fvsubpages->addWidget(last);

        auto* dur = new QWidget(fvsubpages);
        auto* dl = new QHBoxLayout(dur);
        fvdurdate = newdateedit(dur);
        fvdurtime = newtimeedit(dur);
        fvdurvalue = new QSpinBox(dur);
        // The upper limit fits the largest cap that setupform passes, 3600 seconds, which is 60
        // minutes.
        fvdurvalue->setRange(1, 60);
        fvdurunit = new QComboBox(dur);
        fvdurunit->addItems({kSecondUnit, kMinuteUnit});
        dl->addWidget(fvdurdate);
        dl->addWidget(fvdurtime);
        dl->addWidget(fvdurvalue);
        dl->addWidget(fvdurunit);
        fvsubpages->addWidget(dur);

        auto* range = new QWidget(fvsubpages);
        auto* rl = new QGridLayout(range);
        fvrstartdate = newdateedit(range);
        fvrstarttime = newtimeedit(range);
        fvrenddate = newdateedit(range);
        fvrendtime = newtimeedit(range);
        rl->addWidget(fvrstartdate, 0, 0);
        rl->addWidget(fvrstarttime, 0, 1);
        rl->addWidget(fvrenddate, 1, 0);
        rl->addWidget(fvrendtime, 1, 1);
        fvsubpages->addWidget(range);
        v->addWidget(fvsubpages);
        // The order must match the order in which the sub pages were added, since the same index
        // selects both.
        const std::array<QRadioButton*, 3> vradios{fvlastradio, fvdurationradio, fvrangeradio};
        for (int i = 0; i < 3; ++i)
            connect(vradios[i], &QRadioButton::toggled, this, [this, i](bool on) {
                if (on)
                    fvsubpages->setCurrentIndex(i);
            });

        auto* channels = new QHBoxLayout;
        freplaybox = new QWidget(fvideopage);
        auto* rb = new QHBoxLayout(freplaybox);
        rb->setContentsMargins(0, 0, 0, 0);
        fdownloadbox = new QWidget(fvideopage);
        auto* db = new QHBoxLayout(fdownloadbox);
        db->setContentsMargins(0, 0, 0, 0);
        // Each channel gets two buttons because the modes select differently: download buttons
        // toggle independently, replay buttons allow one at a time. setupform shows only the box
        // that fits the mode.
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("AV%1").arg(i + 1);
            favbtn[i] = new QPushButton(name, fdownloadbox);
            setbtnselected(favbtn[i], false);
            db->addWidget(favbtn[i]);
            connect(favbtn[i], &QPushButton::clicked, this, [this, i] {
                try {
                    // The state is flipped by hand, because these buttons are not checkable and
                    // keep their selection in the tag property.
                    setbtnselected(favbtn[i], !btnselected(favbtn[i]));
                } catch (const std::exception& e) {
                    logerror("avbtnclick", e);
                }
            });
            fravbtn[i] = new QPushButton(name, freplaybox);
            setbtnselected(fravbtn[i], false);
            rb->addWidget(fravbtn[i]);
            connect(fravbtn[i], &QPushButton::clicked, this, [this, i] { ravbtnclick(fravbtn[i]); });
        }
        fsdbutton = new QToolButton(fvideopage);
        fsdbutton->setText("Force Video from SD");
        fsdbutton->setToolTip("Force Video from SD");
        fsdbutton->setCheckable(true);
        channels->addWidget(freplaybox);
        channels->addWidget(fdownloadbox);
        channels->addWidget(fsdbutton);
        channels->addStretch();
        v->addLayout(channels);

        auto* dlrow = new QHBoxLayout;
        fdownloadchannel = new QComboBox(fvideopage);
        // The index of the chosen item is returned as downloadchannel.
        fdownloadchannel->addItems({"Immediate (3G)", "Delayed (WIFI)"});
        fcomment = new QLineEdit(fvideopage);
        fcomment->setMaxLength(50);
        fcomment->setPlaceholderText("Comment");
        fmultisend = new QCheckBox("Multiple Requests", fvideopage);
        fmultisend->setToolTip("Tick if you want to immediately send another request");
        dlrow->addWidget(fdownloadchannel);
        dlrow->addWidget(new QLabel("Comment", fvideopage));
        dlrow->addWidget(fcomment);
        dlrow->addWidget(fmultisend);
        v->addLayout(dlrow);
    }
    fpages->addWidget(fvideopage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    fselect = new QPushButton("Select", this);
    fselect->setDefault(true);
    fcancel = new QPushButton("Cancel", this);
    buttons->addWidget(fselect);
    buttons->addWidget(fcancel);
    outer->addLayout(buttons);
    // Accepting only closes the dialog. The values are read when the caller asks getdateresult,
    // and a period that ends now ends at that later moment.
    connect(fselect, &QPushButton::clicked, this, &QDialog::accept);
    connect(fcancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Packed start and end fill the pickers. The meaning of channels depends on the type: a single
// channel number for replay, a bit mask for download. zoomoptions matters only for dftselect, and
// the remaining page contents are set from the clock or from fixed defaults.
void Tdateselectform::setupform(const QString& caption, adformtype type, std::uint32_t start, std::uint32_t end,
                                bool zoomoptions, std::uint8_t channels, adevicetype devicetype)
{
    try {
        if (!caption.isEmpty())
            setWindowTitle(caption);
        fformtype = type;
        // Only this device type gets channels 5 and 6; the others are offered four.
        fchannels56 = devicetype == dtvelmoraR7410;
        const TDateTime now = fclock();
        switch (type) {
        case dftstart:
            fpages->setCurrentWidget(fstartpage);
            setpicker(fstartdate, fstarttime, int2date(start));
            resize(236, 117);
            break;
        case dftstartend:
            fpages->setCurrentWidget(fstartendpage);
            setpicker(fsestartdate, fsestarttime, int2date(start));
            setpicker(fseenddate, fseendtime, int2date(end));
            resize(295, 136);
            break;
        case dftselect:
            fpages->setCurrentWidget(fselectpage);
            flastvalue->setValue(1);
            flastunit->setCurrentIndex(0);
            ffulldaydate->setDate(DateOf(now));
            // The range pickers are filled although "The Last" is preselected, so the given times
            // are there when the user switches to "Range".
            setpicker(frstartdate, frstarttime, int2date(start));
            setpicker(frenddate, frendtime, int2date(end));
            fzoombox->setVisible(zoomoptions);
            fzoom[1]->setChecked(true);
            flastradio->setChecked(true);
            // Called directly because setChecked emits no signal when the button is already
            // checked, as on a second setup of the same form.
            selectradioclick();
            resize(329, zoomoptions ? 245 : 208);
            break;
        case dftvideoreplay:
        case dftvideodownload: {
            fpages->setCurrentWidget(fvideopage);
            const bool replay = type == dftvideoreplay;
            fvlastvalue->setValue(replay ? 30 : 1);
            fvlastunit->setCurrentText(kMinuteUnit);
            fdownloadbox->setVisible(!replay);
            fdownloadchannel->setVisible(!replay);
            fcomment->setVisible(!replay);
            fmultisend->setVisible(!replay);
            freplaybox->setVisible(replay);
            for (int i = 0; i < 6; ++i) {
                // With i from 0 to 5, indexes 4 and 5 are shown only when fchannels56 is set.
                const bool offered = i < 4 || fchannels56;
                favbtn[i]->setVisible(offered);
                fravbtn[i]->setVisible(offered);
                // The same number selects differently in the two sets: 3 marks AV1 and AV2 for
                // download, but only AV3 for replay.
                setbtnselected(favbtn[i], (channels >> i) & 1);
                setbtnselected(fravbtn[i], channels == i + 1);
            }
            fdownloadchannel->setCurrentIndex(0);
            // Replay is limited to 30 minutes and download to 60. A download without a start gets
            // the last completed minute.
            if (replay)
                setvideowindow(start, end, 1800);
            else if (start != 0)
                setvideowindow(start, end, 3600);
            else {
                setvideowindow(0, 0, 3600);
                fvdurvalue->setValue(1);
                fvdurunit->setCurrentText(kMinuteUnit);
            }
            fvdurationradio->setChecked(true);
            // Set explicitly as well, because the radio button signals only when its state
            // changes.
            fvsubpages->setCurrentIndex(1);
            resize(340, replay ? 136 : 190);
            break;
        }
        }
    } catch (const std::exception& e) {
        logerror("setupform", e);
    }
}

// Works out one window and writes it to both the duration and the range controls, so that the user
// can switch between them. A start of 0 means no window was given, and an end of 0 means one
// minute from the start. A window longer than capseconds keeps its start and loses its tail.
void Tdateselectform::setvideowindow(std::uint32_t start, std::uint32_t end, std::uint32_t capseconds)
{
    TDateTime from = 0, to = 0;
    if (start == 0) {
        const QDateTime now = TDateTimeToDateTime(fclock());
        // Seconds are cut off so that the window is a whole minute: at 14:05:37 it runs from
        // 14:04:00 to 14:05:00.
        to = EncodeDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), 0));
        from = to - 60.0 / kSecondsPerDay;
    } else {
        from = int2date(start);
        to = end != 0 ? int2date(end) : from + 60.0 / kSecondsPerDay;
    }
    // The length is held between 0 and the cap. With a cap of 1800, a window from 10:00 to 12:00
    // becomes 10:00 to 10:30.
    std::int64_t s = std::max<std::int64_t>(0, zqsecondsbetween(to, from) * (to >= from ? 1 : -1));
    s = std::min<std::int64_t>(s, capseconds);
    to = from + s / kSecondsPerDay;
    int value = 0;
    const char* unit = kMinuteUnit;
    // Whole minutes are shown as minutes and shorter lengths as seconds. Anything else is rounded
    // up so that the duration covers the window: 120 gives 2 minutes, 45 gives 45 seconds and 90
    // gives 2 minutes.
    if (s % 60 == 0)
        value = static_cast<int>(s / 60);
    else if (s <= 60) {
        value = static_cast<int>(s);
        unit = kSecondUnit;
    } else
        value = static_cast<int>(s / 60 + 1);
    // A length of 0 arrives here as 0 minutes, and the spin box raises it to its minimum of 1.
    fvdurvalue->setValue(value);
    fvdurunit->setCurrentText(unit);
    setpicker(fvdurdate, fvdurtime, from);
    setpicker(fvrstartdate, fvrstarttime, from);
    // The range end keeps the exact length, so for 90 seconds it is 30 seconds earlier than the
    // rounded duration would end.
    setpicker(fvrenddate, fvrendtime, to);
}

// Enables only the controls of the checked period choice, so that the user cannot edit values that
// getdateresult would ignore.
void Tdateselectform::selectradioclick()
{
    try {
        const bool last = flastradio->isChecked(), fullday = ffulldayradio->isChecked(),
                   range = frangeradio->isChecked();
        flastvalue->setEnabled(last);
        flastunit->setEnabled(last);
        ffulldaydate->setEnabled(fullday);
        for (QWidget* w : std::initializer_list<QWidget*>{frstartdate, frstarttime, frenddate, frendtime})
            w->setEnabled(range);
        // During setup the window may still be hidden; showEvent sets the first focus in that
        // case.
        if (isVisible()) {
            QWidget* first = last ? static_cast<QWidget*>(flastvalue)
                                  : fullday ? static_cast<QWidget*>(ffulldaydate) : static_cast<QWidget*>(frstartdate);
            first->setFocus();
        }
    } catch (const std::exception& e) {
        logerror("selectradioclick", e);
    }
}

// Makes the replay buttons act like radio buttons: the clicked one is selected and the others are
// cleared. Clicking the selected button again leaves it selected.
void Tdateselectform::ravbtnclick(QPushButton* button)
{
    try {
        for (QPushButton* b : fravbtn)
            setbtnselected(b, b == button);
    } catch (const std::exception& e) {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ravbtnclick : ") + QString::fromLocal8Bit(e.what()), &e);
    }
}

// The video types return null, and showEvent then leaves the focus to Qt.
QWidget* Tdateselectform::firstcontrol() const
{
    switch (fformtype) {
    case dftstart: return fstartdate;
    case dftstartend: return fsestartdate;
    case dftselect: return flastvalue;
    default: return nullptr;
    }
}

void Tdateselectform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set from the event loop, after the show has been handled. Using the control as
    // context cancels the call if the control is destroyed first.
    if (QWidget* first = firstcontrol())
        QTimer::singleShot(0, first, [first] { first->setFocus(); });
}

// Moves the window only when the control changes. Centring uses the current size, so call this
// after setupform, which resizes the window without moving it again.
void Tdateselectform::setownercontrol(QWidget* control)
{
    if (control == fownercontrol)
        return;
    fownercontrol = control;
    calculateposition();
}

void Tdateselectform::calculateposition()
{
    try {
        if (!fownercontrol)
            return;
        // Global coordinates are needed because the dialog is a top-level window. For a control at
        // x 100 that is 400 wide and a form 236 wide, the new x is 100 + 82 = 182; a control 100
        // wide gives 100 - 68 = 32.
        const QPoint topleft = fownercontrol->mapToGlobal(QPoint(0, 0));
        // Integer division truncates toward zero, as the placement wants.
        move(topleft.x() + (fownercontrol->width() - width()) / 2,
             topleft.y() + (fownercontrol->height() - height()) / 2);
    } catch (const std::exception& e) {
        logerror("calculateposition", e);
    }
}

// Collects start and end by form type, then orders, packs and converts them in one place at the
// end. The result stays invalid when no period choice is checked on the select page.
adateresult Tdateselectform::getdateresult()
{
    adateresult r;
    try {
        TDateTime start = 0, end = 0;
        bool produced = false;
        // Read once, so that start and end of a relative period are measured from the same moment.
        const TDateTime now = fclock();
        switch (fformtype) {
        case dftstart:
            start = end = pickervalue(fstartdate, fstarttime);
            produced = true;
            break;
        case dftstartend:
            start = pickervalue(fsestartdate, fsestarttime);
            end = pickervalue(fseenddate, fseendtime);
            produced = true;
            break;
        case dftselect:
            if (flastradio->isChecked()) {
                // Hours count back from now, so 6 gives now - 0.25. Days count calendar days
                // including today: 1 starts at today's midnight and 3 at midnight two days ago.
                const int n = flastvalue->value();
                end = now;
                if (flastunit->currentIndex() == 0)
                    start = now - n / 24.0;
                else
                    start = std::floor(now) - (n - 1);
                produced = true;
            } else if (ffulldayradio->isChecked()) {
                start = EncodeDateTime(ffulldaydate->date(), QTime(0, 0));
                // The end is 23:59:59 of the chosen day, so the period does not touch the next
                // one.
                end = start + kLastSecondOfDay;
                produced = true;
            } else if (frangeradio->isChecked()) {
                start = pickervalue(frstartdate, frstarttime);
                end = pickervalue(frenddate, frendtime);
                produced = true;
            }
            // isVisibleTo asks whether the box would show if the dialog did. isVisible would be
            // false here, since the dialog is already hidden after OK. Without the box, mapzoom
            // and newmap keep their defaults.
            if (produced && fzoombox->isVisibleTo(this)) {
                for (int i = 0; i < 3; ++i)
                    if (fzoom[i]->isChecked())
                        r.mapzoom = static_cast<std::uint8_t>(i);
                r.newmap = fnewmap->isChecked();
            }
            break;
        case dftvideoreplay:
        case dftvideodownload: {
            produced = true;
            r.forcedSD = fsdbutton->isChecked();
            // Gives the length of one unit in days; a text other than the seconds text counts as
            // minutes.
            auto unitdays = [](const QComboBox* unit) {
                return (unit->currentText() == kSecondUnit ? 1.0 : 60.0) / kSecondsPerDay;
            };
            if (fvlastradio->isChecked()) {
                end = now;
                start = now - fvlastvalue->value() * unitdays(fvlastunit);
            } else if (fvdurationradio->isChecked()) {
                start = pickervalue(fvdurdate, fvdurtime);
                end = start + fvdurvalue->value() * unitdays(fvdurunit);
            } else if (fvrangeradio->isChecked()) {
                start = pickervalue(fvrstartdate, fvrstarttime);
                end = pickervalue(fvrenddate, fvrendtime);
            }
            const int offered = fchannels56 ? 6 : 4;
            if (fformtype == dftvideoreplay) {
                // Only offered buttons are read, because setupform can mark a hidden one. The
                // first selected index plus 1 is the channel, and 0 means that none is selected.
                for (int i = 0; i < offered; ++i)
                    if (btnselected(fravbtn[i])) {
                        r.channels = static_cast<std::uint8_t>(i + 1);
                        break;
                    }
            } else {
                // Each selected button sets its own bit, so AV1 and AV3 together give 1 + 4 = 5.
                for (int i = 0; i < offered; ++i)
                    if (btnselected(favbtn[i]))
                        r.channels |= static_cast<std::uint8_t>(1u << i);
                r.downloadchannel = static_cast<std::uint8_t>(fdownloadchannel->currentIndex());
                r.downloadcomment = fcomment->text().left(50);
                r.multisend = fmultisend->isChecked();
            }
            break;
        }
        }
        if (produced) {
            // With no video choice checked, the four times are returned as 0 while the result is
            // still valid and carries the channels and options.
            const bool videonone = (fformtype == dftvideoreplay || fformtype == dftvideodownload) &&
                                   !fvlastradio->isChecked() && !fvdurationradio->isChecked() &&
                                   !fvrangeradio->isChecked();
            // Entries in the wrong order are exchanged, so the packed start is not later than the
            // end.
            if (end < start)
                std::swap(start, end);
            r.startdate = videonone ? 0 : date2int(start);
            r.enddate = videonone ? 0 : date2int(end);
            // The UTC values are converted from the unpacked local times, after the swap, and so
            // follow the same order of start and end.
            r.startgmt = videonone ? 0 : date2int(GetGMTTime(start));
            r.endgmt = videonone ? 0 : date2int(GetGMTTime(end));
            r.valid = true;
        }
    } catch (const std::exception& e) {
        logerror("getdateresult", e);
        // Fields filled before the failure are discarded, so the caller gets an empty result with
        // valid false.
        r = adateresult{};
    }
    return r;
}
