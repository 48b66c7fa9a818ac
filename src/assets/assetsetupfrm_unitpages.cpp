// The set-up pages of the own tracking unit and of the alarm tracker.

#include "assets/assetsetupfrm.h"
#include "assets/assetsetupfrm_controls.h"
#include "assets/assetsetuppages.h"

#include "data/nvnetfunc.h"
#include "data/unitfunc.h"
#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>

using namespace setupcontrols;

namespace {

// The position of an entry in these lists is what the records carry, so entries must not be
// reordered. In durationunits "Continuous" comes first, which moves Seconds to position 1, while
// it is 0 in the other lists.
const QStringList sampleunits{QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours"),
                              QStringLiteral("Days")};
const QStringList reportunits{QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours")};
const QStringList durationunits{QStringLiteral("Continuous"), QStringLiteral("Seconds"), QStringLiteral("Minutes"),
                                QStringLiteral("Hours")};
const QStringList kelbunits{QStringLiteral("Sec"), QStringLiteral("Min"), QStringLiteral("Hour")};

// Builds the object name of one control in a time set: set 2, field 3 gives "velmorap1s2f3".
// Building, filling and reading the page all use it, so the names cannot drift apart. Callers may
// use constData() only within the same statement, as the array is a temporary.
QByteArray timesetname(int set, int field)
{
    return QStringLiteral("velmorap1s%1f%2").arg(set).arg(field).toLatin1();
}

// Writes the page type and its text to the debug log, once as hex and once as characters, so that
// unprintable content can still be examined.
void logpage(const char* what, int setuptype, const QString& text)
{
    vo::debuglog::value(QStringLiteral("%1 paramtype").arg(QLatin1String(what)), setuptype);
    vo::debuglog::value(QStringLiteral("%1 paramdata Hex").arg(QLatin1String(what)), txt2hexdisplay(text));
    vo::debuglog::value(QStringLiteral("%1 paramdata TXT").arg(QLatin1String(what)), ex_changeextchar(text));
}

} // namespace

// Builds the five pages of the tracking unit. The object names given here are the only link to
// populateunitpage and extractunitpage, which look the controls up by name; a renamed control must
// be renamed there as well.
QWidget* Tassetsetupform::buildunitsheet()
{
    QWidget* sheet = buildpageset(tabunit, "velmoraplussheet", "velmorasetuppages");

    // Unit Setup: four time sets on tabs, then the unit-wide values.
    QWidget* p1 = addpage(tabunit, velmora_config_unit, QStringLiteral("Unit Setup"));
    QFormLayout* f1 = pageform(p1);
    auto* timesets = new QTabWidget(p1);
    timesets->setObjectName(QStringLiteral("velmorap1timesets"));
    // Sets are numbered from 1 in the names and on the tabs, but from 0 in the record's Timesets
    // array.
    for (int s = 1; s <= 4; ++s) {
        auto* t = new QWidget(timesets);
        auto* tf = new QFormLayout(t);
        // Each value and its unit are two controls: fields 1, 3 and 5 are numbers, and fields 2, 4
        // and 6 are the units that go with them.
        spin(tf, timesetname(s, 1).constData(), QStringLiteral("Sample position every"), 0);
        list(tf, timesetname(s, 2).constData(), QString(), sampleunits);
        spin(tf, timesetname(s, 3).constData(), QStringLiteral("Maximum Report Time"), 0);
        list(tf, timesetname(s, 4).constData(), QString(), reportunits);
        spin(tf, timesetname(s, 5).constData(), QStringLiteral("Duration of Sample Set"), 0);
        list(tf, timesetname(s, 6).constData(), QString(), durationunits);
        timesets->addTab(t, QString::number(s));
    }
    f1->addRow(timesets);
    // The upper limit of this and the next two values is the largest 16-bit number, so the casts
    // in extractunitpage lose nothing.
    spin(f1, "velmorap1f7", QStringLiteral("Time before unit enters Sleep Mode"), 0, 65535, QStringLiteral("minutes"));
    spin(f1, "velmorap1f8", QStringLiteral("Out-of-Coverage Time Limit"), 0, 65535, QStringLiteral("hours"));
    spin(f1, "velmorap1f9", QStringLiteral("Delayed Ignition Reporting Distance"), 0, 65535, QStringLiteral("meters"));
    // The ticks travel together as bits in immediatereport, so the order of these captions is part
    // of the data format and a new one belongs at the end.
    checklist(f1, "velmorap1f10", QStringLiteral("Immediate Reporting Status"),
              {QStringLiteral("Ignition Line"), QStringLiteral("Area of Interest"),
               QStringLiteral("Proximity Notification"), QStringLiteral("Battery Disconnect"),
               QStringLiteral("Circuit Line Break"), QStringLiteral("User IO 1"), QStringLiteral("User IO 2"),
               QStringLiteral("User IO 3"), QStringLiteral("User IO 4"), QStringLiteral("User IO 5"),
               QStringLiteral("Excess Idling"), QStringLiteral("Speeding"), QStringLiteral("Harsh Braking")});

    QWidget* p2 = addpage(tabunit, velmora_config_speedidlebrake, QStringLiteral("Speed/Idle/Brake"));
    QFormLayout* f2 = pageform(p2);
    // A stored value outside the range is pulled to its limit when shown: 3 appears as 5, and 5 is
    // what the next send would carry.
    spin(f2, "velmorap2f1", QStringLiteral("Speed Limit"), 5, 200, QStringLiteral("KM/H"));
    spin(f2, "velmorap2f2", QStringLiteral("Excess Idling"), 0, 120, QStringLiteral("Minutes (0=Disabled)"));
    heading(f2, QStringLiteral("Harsh Braking"));
    auto* track = new QSlider(Qt::Horizontal, p2);
    track->setObjectName(QStringLiteral("velmorap2f3"));
    // The range is set before valueChanged is connected, so the slider's move from 0 to 1 does not
    // reach the label. The label stays blank until the first later change or until a page is
    // filled.
    track->setRange(1, 14);
    auto* shown = new QLabel(p2);
    shown->setObjectName(QStringLiteral("velmorap2p1"));
    auto* preset = new QPushButton(QStringLiteral("Preset"), p2);
    auto* presets = new QMenu(preset);
    presets->setObjectName(QStringLiteral("velmoraharshpreset"));
    // The numbers are slider positions, not speeds. Position 6 is shown as 11.0 km/h/s, 9 as 16.5
    // and 10 as 18.3.
    for (const auto& [name, tag] : {std::pair{"Truck", 6}, {"Bakkie", 9}, {"Car without ABS", 9}, {"Car with ABS", 10}}) {
        QAction* a = presets->addAction(QString::fromLatin1(name));
        a->setData(tag);
        // presetbrakemenuclick
        connect(a, &QAction::triggered, track, [track, tag = tag] { track->setValue(tag); });
    }
    preset->setMenu(presets);
    auto* row = new QWidget(p2);
    auto* rh = new QHBoxLayout(row);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->addWidget(track, 1);
    rh->addWidget(preset);
    f2->addRow(QStringLiteral("Max permitted deceleration speed"), row);
    f2->addRow(QString(), shown);
    // Covers dragging and the presets alike, since both change the slider's value.
    connect(track, &QSlider::valueChanged, this, [this] { refreshdeceleration(); });
    spin(f2, "velmorap2f4", QStringLiteral("Max permitted duration of decelaration"), 1, 10, QStringLiteral("seconds"));

    QWidget* p3 = addpage(tabunit, velmora_config_smsnumber, QStringLiteral("SMS Reporting"));
    text(pageform(p3), "velmorap3f1", QStringLiteral("SMS Modem Number"));

    QWidget* p4 = addpage(tabunit, velmora_config_gprs, QStringLiteral("GPRS"));
    QFormLayout* f4 = pageform(p4);
    text(f4, "velmorap4f1", QStringLiteral("APN"));
    text(f4, "velmorap4f2", QStringLiteral("Host"));
    check(f4, "velmorap4f3", QStringLiteral("Host is IP Address"));
    // Zero is not offered as a port, and the top of the range still fits the 16-bit field of the
    // record.
    spin(f4, "velmorap4f4", QStringLiteral("Port No"), 1, 65535);

    QWidget* p5 = addpage(tabunit, velmora_config_driverid, QStringLiteral("Driver ID"));
    // The upper limit matches the single byte into which extractunitpage puts this value.
    spin(pageform(p5), "velmorap5f1", QStringLiteral("Vehicle Code Type"), 1, 255);
    return sheet;
}

// Builds the single page of the alarm tracker. As on the unit sheet, the object names tie the
// controls to populatekelbpage and extractkelbpage.
QWidget* Tassetsetupform::buildkelbsheet()
{
    QWidget* sheet = buildpageset(tabkelb, "Kelbsheet", "kelbsetuppages");

    QWidget* p = addpage(tabkelb, 1, QStringLiteral("Setup"));
    QFormLayout* f = pageform(p);
    // Builds one row from a number and its unit. The names are passed in so that the same code
    // serves both intervals. Everything captured by reference is used only while this method runs.
    auto interval = [&](const char* box, const char* unit, const QString& caption, bool enabled) {
        auto* row = new QWidget(p);
        auto* rh = new QHBoxLayout(row);
        rh->setContentsMargins(0, 0, 0, 0);
        auto* s = new QSpinBox(row);
        s->setObjectName(QString::fromLatin1(box));
        // The count may be larger than the 16-bit field that stores the interval, so number and
        // unit must go through kelbintervalfield and not be cast directly.
        s->setRange(0, 1000000);
        auto* u = new QComboBox(row);
        u->setObjectName(QString::fromLatin1(unit));
        u->addItems(kelbunits);
        s->setEnabled(enabled);
        u->setEnabled(enabled);
        rh->addWidget(s);
        rh->addWidget(u);
        f->addRow(caption, row);
    };
    // This interval can be seen but not changed. A disabled control keeps its value, and
    // extractkelbpage still reads it, so the interval shown is sent along with the rest.
    interval("kelbreportinterval", "kelbreportintervalunit", QStringLiteral("Ign ON Report Interval"), false);
    interval("kelbignoffinterval", "kelbignoffintervalunit", QStringLiteral("Ign OFF Report Interval"), true);
    spin(f, "kelbspeedlimit", QStringLiteral("Speed Limit"), 0, 200, QStringLiteral("KM/H (0=Disabled)"));
    heading(f, QStringLiteral("GPRS Alert"));
    // Both alert boxes are disabled too, yet their state is read back when the page is sent, so
    // they must be filled from the device's data first.
    check(f, "kelbgprspanic", QStringLiteral("Panic"))->setEnabled(false);
    check(f, "kelbgprsign", QStringLiteral("IGN"))->setEnabled(false);
    text(f, "kelbapn", QStringLiteral("APN"));
    text(f, "kelbhost", QStringLiteral("Host Name"));
    spin(f, "kelbport", QStringLiteral("Port No"), 1, 65535);
    auto* version = new QPlainTextEdit(p);
    version->setObjectName(QStringLiteral("kelbversion"));
    version->setReadOnly(true);
    // The version is for display only; extractkelbpage does not read this box.
    version->setEnabled(false);
    version->setMaximumHeight(48);
    f->addRow(QStringLiteral("Version"), version);
    return sheet;
}

// Translates the slider position into the speed shown beside it, at 1.83 km/h/s for each step. The
// ends of the slider, 1 and 14, read 1.8 and 25.6. The record stores the position and not this
// figure.
void Tassetsetupform::refreshdeceleration()
{
    const int position = setupcontrol<QSlider>(this, "velmorap2f3")->value();
    setupcontrol<QLabel>(this, "velmorap2p1")
        ->setText(QString::number(position * 1.83, 'f', 1) + QStringLiteral(" km/h/s"));
}

// Reads the set-up text of the current page and puts its values into the controls. Empty text
// leaves the controls as they are. Text that cannot be read raises an exception before any control
// is changed, so the caller must be ready to catch it.
void Tassetsetupform::populateunitpage(const QString& text)
{
    if (text.isEmpty())
        return;
    const int type = currentsetupid;
    // Tested before the cast to one byte below, where a number such as 257 would turn into 1 and
    // be taken for a real page.
    if (type < 1 || type > 5) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("Invalid setup page %1").arg(type));
        return;
    }
    // Logged before reading, so that text which fails to read is in the log as well.
    logpage("extractvelmoraplusdata", type, text);
    avelmoraplusrecords r;
    if (!extractvelmoraplusdata(std::uint8_t(type), text, r))
        throw std::runtime_error("The set-up text does not read as its page");
    switch (type) {
    case velmora_config_unit:
        for (int s = 1; s <= 4; ++s) {
            // The names count sets from 1 and the array from 0, so tab 1 shows Timesets[0].
            const s_vp_unitsetup_samplerecord& t = r.unit.Timesets[s - 1];
            setupcontrol<QSpinBox>(this, timesetname(s, 1).constData())->setValue(int(t.samplerate));
            setindex(setupcontrol<QComboBox>(this, timesetname(s, 2).constData()), t.sampleunit);
            setupcontrol<QSpinBox>(this, timesetname(s, 3).constData())->setValue(int(t.reportrate));
            setindex(setupcontrol<QComboBox>(this, timesetname(s, 4).constData()), t.reportunit);
            setupcontrol<QSpinBox>(this, timesetname(s, 5).constData())->setValue(int(t.durationrate));
            setindex(setupcontrol<QComboBox>(this, timesetname(s, 6).constData()), t.durationunit);
        }
        setupcontrol<QSpinBox>(this, "velmorap1f7")->setValue(r.unit.timeforesleep);
        setupcontrol<QSpinBox>(this, "velmorap1f8")->setValue(r.unit.outofcoveragetime);
        setupcontrol<QSpinBox>(this, "velmorap1f9")->setValue(r.unit.delayedign);
        setcheckbits(setupcontrol<QListWidget>(this, "velmorap1f10"), r.unit.immediatereport);
        break;
    case velmora_config_speedidlebrake:
        setupcontrol<QSpinBox>(this, "velmorap2f1")->setValue(r.speedbrake.speedvalue);
        setupcontrol<QSpinBox>(this, "velmorap2f2")->setValue(r.speedbrake.excessidlevalue);
        setupcontrol<QSlider>(this, "velmorap2f3")->setValue(r.speedbrake.deceleratevalue);
        setupcontrol<QSpinBox>(this, "velmorap2f4")->setValue(r.speedbrake.deceleratetime);
        // The slider sends no signal when it is given the value it already has. Without this call
        // a stored 1 on a fresh page, where the slider stands at 1, would leave the label blank.
        refreshdeceleration();
        break;
    case velmora_config_smsnumber:
        setupcontrol<QLineEdit>(this, "velmorap3f1")->setText(r.sms.smsnumber);
        break;
    case velmora_config_gprs:
        setupcontrol<QLineEdit>(this, "velmorap4f1")->setText(r.gprs.APN);
        setupcontrol<QLineEdit>(this, "velmorap4f2")->setText(r.gprs.host);
        // Only exactly 1 ticks the box; any other stored value shows as a host name.
        setupcontrol<QCheckBox>(this, "velmorap4f3")->setChecked(r.gprs.hostisIP == 1);
        setupcontrol<QSpinBox>(this, "velmorap4f4")->setValue(r.gprs.portno);
        break;
    case velmora_config_driverid:
        setupcontrol<QSpinBox>(this, "velmorap5f1")->setValue(r.driver.vehiclecodeno);
        break;
    default:
        break;
    }
}

// The reverse of populateunitpage: reads the controls of the current page into a record and turns
// that into text. Only the part for this page is filled, so the type passed to velmorapluspopulate
// must be the one used in the switch.
void Tassetsetupform::extractunitpage(QString& text)
{
    const int type = currentsetupid;
    avelmoraplusrecords r;
    switch (type) {
    case velmora_config_unit:
        for (int s = 1; s <= 4; ++s) {
            s_vp_unitsetup_samplerecord& t = r.unit.Timesets[s - 1];
            t.samplerate = std::uint32_t(setupcontrol<QSpinBox>(this, timesetname(s, 1).constData())->value());
            // The unit is taken from the position in its list, not from the caption, which keeps
            // the wording of the entries out of the data.
            t.sampleunit = indexbyte(setupcontrol<QComboBox>(this, timesetname(s, 2).constData()));
            t.reportrate = std::uint32_t(setupcontrol<QSpinBox>(this, timesetname(s, 3).constData())->value());
            t.reportunit = indexbyte(setupcontrol<QComboBox>(this, timesetname(s, 4).constData()));
            t.durationrate = std::uint32_t(setupcontrol<QSpinBox>(this, timesetname(s, 5).constData())->value());
            t.durationunit = indexbyte(setupcontrol<QComboBox>(this, timesetname(s, 6).constData()));
        }
        r.unit.timeforesleep = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap1f7")->value());
        r.unit.outofcoveragetime = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap1f8")->value());
        r.unit.delayedign = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap1f9")->value());
        r.unit.immediatereport = checkbits(setupcontrol<QListWidget>(this, "velmorap1f10"));
        break;
    case velmora_config_speedidlebrake:
        r.speedbrake.speedvalue = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap2f1")->value());
        r.speedbrake.excessidlevalue = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap2f2")->value());
        // This is the bare slider position from 1 to 14, the same number that populateunitpage
        // sets.
        r.speedbrake.deceleratevalue = std::uint16_t(setupcontrol<QSlider>(this, "velmorap2f3")->value());
        r.speedbrake.deceleratetime = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap2f4")->value());
        break;
    case velmora_config_smsnumber:
        r.sms.smsnumber = setupcontrol<QLineEdit>(this, "velmorap3f1")->text();
        break;
    case velmora_config_gprs:
        r.gprs.APN = setupcontrol<QLineEdit>(this, "velmorap4f1")->text();
        r.gprs.host = setupcontrol<QLineEdit>(this, "velmorap4f2")->text();
        r.gprs.hostisIP = setupcontrol<QCheckBox>(this, "velmorap4f3")->isChecked() ? 1 : 0;
        r.gprs.portno = std::uint16_t(setupcontrol<QSpinBox>(this, "velmorap4f4")->value());
        break;
    case velmora_config_driverid:
        r.driver.vehiclecodeno = std::uint8_t(setupcontrol<QSpinBox>(this, "velmorap5f1")->value());
        break;
    default:
        QMessageBox::information(this, windowTitle(), QStringLiteral("Invalid setup page %1").arg(type));
        // The caller's text may hold earlier content, so it is emptied; otherwise that would look
        // like a result for this page.
        text.clear();
        return;
    }
    text = velmorapluspopulate(std::uint8_t(type), r);
}

// Fills the alarm tracker page from its set-up text. Unlike populateunitpage it does not pass over
// empty text but hands it to txt2kelbsetup, and it throws when that returns false.
void Tassetsetupform::populatekelbpage(const QString& text)
{
    s_kelb_parameters k;
    if (!txt2kelbsetup(text, k))
        throw std::runtime_error("The set-up text does not read as the alarm tracker page");
    // One stored field feeds two controls: kelbintervalshown splits it into a count and a unit,
    // whose index is a position in kelbunits.
    const auto show = [this](const char* box, const char* unit, std::uint16_t field) {
        const akelbinterval i = kelbintervalshown(field);
        setupcontrol<QSpinBox>(this, box)->setValue(int(i.count));
        setupcontrol<QComboBox>(this, unit)->setCurrentIndex(i.unitindex);
    };
    show("kelbreportinterval", "kelbreportintervalunit", k.IGN_ON_reportinterval);
    show("kelbignoffinterval", "kelbignoffintervalunit", k.IGN_OFF_reportinterval);
    setupcontrol<QSpinBox>(this, "kelbspeedlimit")->setValue(k.SpeedLimit);
    setupcontrol<QCheckBox>(this, "kelbgprspanic")->setChecked(k.GPRSAlert.SOSbtn == 1);
    // Only the value 3 ticks this box, and extractkelbpage writes 3 or 0 back. The panic box works
    // with 1 and 0 instead, so the two cannot share one conversion.
    setupcontrol<QCheckBox>(this, "kelbgprsign")->setChecked(k.GPRSAlert.IGNLine == 3);
    setupcontrol<QLineEdit>(this, "kelbapn")->setText(k.APN);
    setupcontrol<QLineEdit>(this, "kelbhost")->setText(k.Host);
    setupcontrol<QSpinBox>(this, "kelbport")->setValue(k.Port);
    setupcontrol<QPlainTextEdit>(this, "kelbversion")->setPlainText(k.Version);
}

// Builds the set-up text from the controls, including the disabled ones. Their values are those
// last shown by populatekelbpage, so the page should be filled before it is read.
void Tassetsetupform::extractkelbpage(QString& text)
{
    s_kelb_parameters k;
    const auto read = [this](const char* box, const char* unit) {
        // Count and unit are joined into the single stored field here, the counterpart of
        // kelbintervalshown. The unit index must keep to the order of kelbunits.
        return kelbintervalfield(std::uint32_t(setupcontrol<QSpinBox>(this, box)->value()),
                                 setupcontrol<QComboBox>(this, unit)->currentIndex());
    };
    k.IGN_ON_reportinterval = read("kelbreportinterval", "kelbreportintervalunit");
    k.IGN_OFF_reportinterval = read("kelbignoffinterval", "kelbignoffintervalunit");
    k.SpeedLimit = kelbspeedlimitfield(setupcontrol<QSpinBox>(this, "kelbspeedlimit")->value());
    k.GPRSAlert.SOSbtn = setupcontrol<QCheckBox>(this, "kelbgprspanic")->isChecked() ? 1 : 0;
    k.GPRSAlert.IGNLine = setupcontrol<QCheckBox>(this, "kelbgprsign")->isChecked() ? 3 : 0;
    // Blanks around the APN and the host are easily pasted in and hard to see, so they are cut off
    // before the values go to the device.
    k.APN = setupcontrol<QLineEdit>(this, "kelbapn")->text().trimmed();
    k.Host = setupcontrol<QLineEdit>(this, "kelbhost")->text().trimmed();
    // The control allows 1 to 65535, so the cast to 16 bits keeps the full number.
    k.Port = std::uint16_t(setupcontrol<QSpinBox>(this, "kelbport")->value());
    // This record is filled by hand and not by txt2kelbsetup, so it has to be marked as valid here
    // before it is turned into text.
    k.validdata = true;
    text = kelbpopulate(k);
}
