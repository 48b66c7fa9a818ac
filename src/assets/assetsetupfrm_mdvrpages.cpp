// The set-up pages of the own MDVR: channel tabs of the video page and the
// g-sensor installation wizard.

#include "assets/assetsetupfrm.h"
#include "assets/assetsetupfrm_controls.h"
#include "assets/assetsetuppages.h"

#include "data/nvnetfunc.h"
#include "foundation/strfunc.h"
#include "platform/debuglog/debuglog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>

using namespace setupcontrols;

namespace {

// The order of these lists is part of the stored data: setindex and indexbyte turn a combo box
// index into the record's byte and back, so "CIF" is kept as 1. Moving an item would change the
// meaning of values already stored.
const QStringList resolutions{QStringLiteral("D1"), QStringLiteral("CIF"), QStringLiteral("QCIF")};
const QStringList ratecontrols{QStringLiteral("VBR"), QStringLiteral("CBR")};
// The index in this list is the facing number that gsensorinstallation takes and gsensorfacing
// returns, for both wizard boxes, so the order must agree with those two functions.
const QStringList directions{QStringLiteral("Front of Vehicle"), QStringLiteral("Back of Vehicle"),
                             QStringLiteral("Left Door of vehicle"), QStringLiteral("Right Door of Vehicle"),
                             QStringLiteral("Roof of Vehicle"), QStringLiteral("Floor of Vehicle")};

// A typed "." moves to the next box of an address instead.
class tautoskipondot : public QObject {
public:
    using QObject::QObject;

protected:
    // Watches the key presses of the boxes it is installed on. The type test comes first because
    // the cast to QKeyEvent holds only for key events.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == QLatin1String(".")) {
            // The tab focus reason makes a QLineEdit select its whole text, so the next digits
            // typed replace the old part of the address instead of adding to it.
            if (auto* w = qobject_cast<QWidget*>(watched))
                if (QWidget* next = w->nextInFocusChain())
                    next->setFocus(Qt::TabFocusReason);
            // Returning true swallows the dot, so it never lands in a box; other events go on to
            // the box as usual.
            return true;
        }
        return false;
    }
};

// Builds a control name from a printf pattern: "vmdvrp5f%dx%d" with 5 and 2 gives "vmdvrp5f5x2". A
// pattern with one %d leaves b unused. Callers take constData() of the returned temporary, which
// lives just to the end of the full expression, so the pointer may be passed on in the same call
// but not kept.
QByteArray name(const char* format, int a, int b = 0)
{
    return QString::asprintf(format, a, b).toLatin1();
}

// Looks the control up as QAbstractButton, which lets one helper serve switches, check boxes and
// radio buttons alike. A name that is not on the form throws from setupcontrol.
bool on(const QWidget* form, const char* n)
{
    return setupcontrol<QAbstractButton>(form, n)->isChecked();
}

// The writing side of on(). For a radio button in an exclusive group Qt ignores a false on the
// checked button, so a group changes by setting another member to true.
void seton(const QWidget* form, const char* n, bool value)
{
    setupcontrol<QAbstractButton>(form, n)->setChecked(value);
}

// Gives access by number to the six separately named channel members. The index is clamped, so -1
// gives av1 and 9 gives av6. The result refers into v, so writing through it changes the record
// itself.
s_VMDVR_VideoEncodechannel& channelof(s_VMDVR_VideoEncode& v, int index)
{
    s_VMDVR_VideoEncodechannel* c[] = {&v.av1, &v.av2, &v.av3, &v.av4, &v.av5, &v.av6};
    return *c[std::clamp(index, 0, 5)];
}

// The zero-based channel whose values the controls hold at the moment. It is kept apart from the
// tab bar's own current index, because currentChanged arrives when that index has already moved
// and the channel being left would otherwise be unknown.
int shownvideochannel(const QTabBar* tabs)
{
    return tabs->property("shown").toInt();
}

} // namespace

// Creates the pages and their controls but loads no values. The object names are the link to the
// rest: populatemdvrpage and extractmdvrpage look up the same strings, with the page number after
// "vmdvrp" and the field number after "f". A name changed here alone makes setupcontrol throw when
// that page is read or built.
QWidget* Tassetsetupform::buildmdvrsheet()
{
    QWidget* sheet = buildpageset(tabmdvr, "velmoramdvrsheet", "velmoramdvrsetuppages");

    // Video and audio, channel by channel.
    QWidget* video = addpage(tabmdvr, velmoramdvr_paramgroup__video, QStringLiteral("Video &&  Audio"));
    video->setObjectName(QStringLiteral("vmdvrvideoaudio"));
    auto* vv = new QVBoxLayout(video);
    vv->setContentsMargins(4, 4, 4, 4);
    vv->addWidget(new QLabel(QStringLiteral("Channel Video & Audio Setting"), video));
    auto* vh = new QHBoxLayout;
    videosettabs = new QTabBar(video);
    videosettabs->setObjectName(QStringLiteral("videosettabs"));
    videosettabs->setShape(QTabBar::RoundedWest);
    // Captions run from 1 to 6 while tab indexes run from 0 to 5; the index is what selects the
    // channel member and its bit in the record.
    for (int c = 1; c <= 6; ++c)
        videosettabs->addTab(QString::number(c));
    // Matches the tab that QTabBar makes current by itself when the first one is added. The signal
    // is connected further down, so that change does not reach the handler before the channel
    // controls exist.
    videosettabs->setProperty("shown", 0);
    vh->addWidget(videosettabs, 0, Qt::AlignTop);
    // One set of controls serves all six channels. A tab change stores their contents in
    // holdVideoSetupRecord and refills them from another channel, so the controls alone never hold
    // the whole page.
    auto* channel = new QWidget(video);
    QFormLayout* cf = new QFormLayout(channel);
    heading(cf, QStringLiteral("Live Video"));
    onoff(cf, "vmdvrp1s1f1", QStringLiteral("Video"));
    onoff(cf, "vmdvrp1s1f2", QStringLiteral("Audio"));
    list(cf, "vmdvrp1s1f3", QStringLiteral("Resolution"), resolutions);
    spin(cf, "vmdvrp1s1f4", QStringLiteral("Frame Rate"), 1, 25);
    list(cf, "vmdvrp1s1f5", QStringLiteral("Rate Control"), ratecontrols);
    spin(cf, "vmdvrp1s1f6", QStringLiteral("Bit Rate"), 16, 2000);
    heading(cf, QStringLiteral("Record Video"));
    onoff(cf, "vmdvrp1s1f7", QStringLiteral("Video"));
    onoff(cf, "vmdvrp1s1f8", QStringLiteral("Audio"));
    list(cf, "vmdvrp1s1f9", QStringLiteral("Resolution"), resolutions);
    spin(cf, "vmdvrp1s1f10", QStringLiteral("Frame Rate"), 1, 25);
    list(cf, "vmdvrp1s1f11", QStringLiteral("Rate Control"), ratecontrols);
    spin(cf, "vmdvrp1s1f12", QStringLiteral("Bit Rate"), 16, 2000);
    list(cf, "vmdvrp1s1f13", QStringLiteral("Audio Rate"),
         {QStringLiteral("16k"), QStringLiteral("24k"), QStringLiteral("32k"), QStringLiteral("40k")});
    vh->addWidget(channel, 1);
    vv->addLayout(vh);
    // These three fields belong to the page as a whole, so they stand outside the channel area and
    // are left alone by a tab change. They are read and written next to the channel data when the
    // page is loaded or built.
    auto* wide = new QFormLayout;
    list(wide, "vmdvrp1f2", QStringLiteral("SD Card Record Mode"),
         {QStringLiteral("Disabled"), QStringLiteral("HDD Fail"), QStringLiteral("Mirror")});
    list(wide, "vmdvrp1f3", QStringLiteral("Video Output Mode"),
         {QStringLiteral("Quad Screen"), QStringLiteral("Full Screen")});
    spin(wide, "vmdvrp1f4", QStringLiteral("Video Output Channel"), 1, 4);
    vv->addLayout(wide);
    vv->addStretch(1);
    // The order matters here. Going from tab 0 to tab 2, the controls are first saved under 0,
    // then "shown" becomes 2, then channel 2 is displayed. Moving "shown" earlier would write the
    // first channel's values over the third's.
    connect(videosettabs, &QTabBar::currentChanged, this, [this](int index) {
        // While ignoretabchange is set the mark still follows the tab, but nothing is saved or
        // displayed, so the controls may then hold another channel's values until the page is
        // filled again.
        if (ignoretabchange) {
            videosettabs->setProperty("shown", index);
            return;
        }
        // A missing control throws, and an exception must not travel out of a slot through Qt's
        // signal code. If the save throws, "shown" still names the old channel.
        try {
            videosettabsChanging(shownvideochannel(videosettabs));
            videosettabs->setProperty("shown", index);
            videosettabsChange();
        } catch (const std::exception& e) {
            report("videosettabsChange", e);
        }
    });

    QWidget* power = addpage(tabmdvr, velmoramdvr_paramgroup__power, QStringLiteral("Power"));
    QFormLayout* pf = pageform(power);
    heading(pf, QStringLiteral("When Ignition is OFF"));
    spin(pf, "vmdvrp2f1", QStringLiteral("Power Down Delay Time"), 1, 1440, QStringLiteral("Minutes"));
    // Field 1 is the delay above, so channel c is field c + 1: channel 1 is vmdvrp2f2 and channel
    // 6 is vmdvrp2f7. The loops that load and build the page count from 0 and therefore add 2.
    for (int c = 1; c <= 6; ++c)
        spin(pf, name("vmdvrp2f%d", c + 1).constData(), QStringLiteral("Channel %1 Record Time").arg(c), 0, 1440,
             QStringLiteral("Minutes"));
    spin(pf, "vmdvrp2f8", QStringLiteral("Forced Wakeup Time Interval"), 10, 1440, QStringLiteral("Minutes"));
    pf->addRow(new QLabel(QStringLiteral("Channel Record Time of Zero will use Power Down Delay Time as recording time"),
                          power));

    QWidget* time = addpage(tabmdvr, velmoramdvr_paramgroup__time, QStringLiteral("Time"));
    QFormLayout* tf = pageform(time);
    // The control shows a signed offset, while the record keeps it shifted up by 12 in an unsigned
    // byte.
    spin(tf, "vmdvrp3f1", QStringLiteral("Time Zone (GMT)"), -12, 12);
    list(tf, "vmdvrp3f2", QStringLiteral("Sync Type"), {QStringLiteral("GPS"), QStringLiteral("NTP")});
    spin(tf, "vmdvrp3f3", QStringLiteral("Resync Interval"), 30, 3600, QStringLiteral("Sec"));
    text(tf, "vmdvrp3f4", QStringLiteral("NTP Server"), false, 20);

    QWidget* gsm = addpage(tabmdvr, velmoramdvr_paramgroup__gsm, QStringLiteral("GSM"));
    QFormLayout* gf = pageform(gsm);
    heading(gf, QStringLiteral("Simm 1"));
    onoff(gf, "vmdvrp4f1", QStringLiteral("Enabled"));
    text(gf, "vmdvrp4f2", QStringLiteral("APN"));
    text(gf, "vmdvrp4f3", QStringLiteral("User Name"));
    text(gf, "vmdvrp4f4", QStringLiteral("Password"), true);
    // These four controls are only for show: loading the page blanks and disables them, and
    // building it reads just fields 1 to 4.
    heading(gf, QStringLiteral("Simm 2"));
    onoff(gf, "vmdvrp4f5", QStringLiteral("Enabled"));
    text(gf, "vmdvrp4f6", QStringLiteral("APN"));
    text(gf, "vmdvrp4f7", QStringLiteral("User Name"));
    text(gf, "vmdvrp4f8", QStringLiteral("Password"), true);

    QWidget* wifi = addpage(tabmdvr, velmoramdvr_paramgroup__wifi, QStringLiteral("WIFI"));
    QFormLayout* wf = pageform(wifi);
    onoff(wf, "vmdvrp5f1", QStringLiteral("Enabled"));
    text(wf, "vmdvrp5f2", QStringLiteral("SSID"));
    list(wf, "vmdvrp5f3", QStringLiteral("Mode"), {QStringLiteral("AP"), QStringLiteral("Station")});
    list(wf, "vmdvrp5f4", QStringLiteral("IP Type"), {QStringLiteral("DHCP"), QStringLiteral("Static")});
    // One filter object serves all eight address boxes, and the page owns it as its parent.
    auto* skip = new tautoskipondot(wifi);
    // Field 5 is the address and field 6 the mask, each split over four boxes named x1 to x4. The
    // page reader and writer rely on this numbering to split and join the dotted text.
    for (int f = 5; f <= 6; ++f) {
        auto* row = new QWidget(wifi);
        auto* rh = new QHBoxLayout(row);
        rh->setContentsMargins(0, 0, 0, 0);
        for (int x = 1; x <= 4; ++x) {
            auto* box = new QLineEdit(row);
            box->setObjectName(QString::fromLatin1(name("vmdvrp5f%dx%d", f, x)));
            box->setMaxLength(3);
            box->setMaximumWidth(40);
            box->installEventFilter(skip);
            rh->addWidget(box);
        }
        wf->addRow(f == 5 ? QStringLiteral("IP Address") : QStringLiteral("Mask"), row);
    }
    list(wf, "vmdvrp5f7", QStringLiteral("Encrypt Mode"),
         {QStringLiteral("WEPAUTO"), QStringLiteral("WPAPSK"), QStringLiteral("WPA2PSK")});
    list(wf, "vmdvrp5f8", QStringLiteral("Encrypt Type"), {QStringLiteral("TKIP"), QStringLiteral("AES")});
    text(wf, "vmdvrp5f9", QStringLiteral("Sharekey"), true);

    QWidget* servers = addpage(tabmdvr, velmoramdvr_paramgroup__servers, QStringLiteral("Servers"));
    QFormLayout* sf = pageform(servers);
    text(sf, "vmdvrp6f1", QStringLiteral("3G Server"));
    spin(sf, "vmdvrp6f2", QStringLiteral("3G Port"), 1, 65535);
    text(sf, "vmdvrp6f3", QStringLiteral("WIFI Server"));
    spin(sf, "vmdvrp6f4", QStringLiteral("WIFI Port"), 1, 65535);
    text(sf, "vmdvrp6f5", QStringLiteral("SMS Report Number"));

    QWidget* tracking = addpage(tabmdvr, velmoramdvr_paramgroup__tracking, QStringLiteral("Tracking"));
    QFormLayout* kf = pageform(tracking);
    spin(kf, "vmdvrp7f1", QStringLiteral("Speed Limit"), 0, 200, QStringLiteral("KM/H (0=Disabled)"));
    spin(kf, "vmdvrp7f2", QStringLiteral("Speeding Duration Buffer"), 0, 3600, QStringLiteral("Seconds"));
    spin(kf, "vmdvrp7f3", QStringLiteral("Speed Notify Difference"), 1, 100, QStringLiteral("KM/H"));
    spin(kf, "vmdvrp7f4", QStringLiteral("Max Drive Time"), 0, 1440, QStringLiteral("Minutes (0=Disabled)"));
    spin(kf, "vmdvrp7f5", QStringLiteral("Minimum Rest Time"), 0, 1440, QStringLiteral("Minutes"));
    spin(kf, "vmdvrp7f6", QStringLiteral("Max Daily Drive Time"), 0, 1440, QStringLiteral("Minutes (0=Disabled)"));
    spin(kf, "vmdvrp7f7", QStringLiteral("Excess Idle Duration"), 0, 1440, QStringLiteral("Minutes (0=Disabled)"));
    spin(kf, "vmdvrp7f8", QStringLiteral("Illegal Movement Distance"), 0, 2000, QStringLiteral("Meters (0=Disabled)"));
    // The position of an item is its bit in statuscritical: "Battery Low" is item 9 and so has the
    // value 512. New items can only go at the end, and the 16-bit field has room for one more
    // after these fifteen.
    QListWidget* critical = checklist(
        kf, "vmdvrp7f9", QStringLiteral("Critical Event Status"),
        {QStringLiteral("Ignition On"), QStringLiteral("Ignition Off"), QStringLiteral("No-Go Zone"),
         QStringLiteral("Prefered Zone"), QStringLiteral("Zone Notification"), QStringLiteral("Arrive at Destination"),
         QStringLiteral("Accident"), QStringLiteral("Battery Disconnect"), QStringLiteral("Illegal Movement"),
         QStringLiteral("Battery Low"), QStringLiteral("Harsh Brake"), QStringLiteral("Harsh Accelerate"),
         QStringLiteral("Harsh Corner"), QStringLiteral("Fuel Drop"), QStringLiteral("Confidence Report")});
    // Hidden rather than left out, because removing an item would shift every later one to a lower
    // bit and change what the stored bits mean.
    for (int hidden : {2, 3, 5, 7})
        critical->item(hidden)->setHidden(true);

    QWidget* io = addpage(tabmdvr, velmoramdvr_paramgroup__io, QStringLiteral("Inputs && Outputs"));
    QFormLayout* of = pageform(io);
    const QStringList six{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    heading(of, QStringLiteral("Input Lines"));
    // The first element spells out std::pair so that the element type can be deduced; the plain
    // brace lists after it are converted to that type.
    for (const auto& [n, caption] : {std::pair{"vmdvrp8f1", "Enabled"}, {"vmdvrp8f2", "Power Trigger"},
                                     {"vmdvrp8f3", "Operational Mode"}, {"vmdvrp8f4", "Critical Event"}}) {
        QListWidget* row = checklist(of, n, QString::fromLatin1(caption), six);
        // Laying the items side by side at a fixed low height makes the list look like a single
        // row of boxes.
        row->setFlow(QListView::LeftToRight);
        row->setMaximumHeight(28);
    }
    heading(of, QStringLiteral("Output Lines"));
    QListWidget* outputs = checklist(of, "vmdvrp8f5", QStringLiteral("Power Trigger"),
                                     {QStringLiteral("1"), QStringLiteral("2")});
    outputs->setFlow(QListView::LeftToRight);
    outputs->setMaximumHeight(28);
    onoff(of, "vmdvrp8f6", QStringLiteral("Immobiliser"));
    spin(of, "vmdvrp8f7", QStringLiteral("Immobiloser Cut Off Delay"), 30, 3600, QStringLiteral("Seconds"));

    QWidget* fuel = addpage(tabmdvr, velmoramdvr_paramgroup__fuel, QStringLiteral("Fuel"));
    QFormLayout* ff = pageform(fuel);
    for (int t = 1; t <= 3; ++t)
        spin(ff, name("vmdvrp9f%d", t).constData(), QStringLiteral("Fuel Tank %1 Address").arg(t), 1, 255,
             QStringLiteral("255 = Disabled"));
    heading(ff, QStringLiteral("Fuel Drop Alarm"));
    // One decimal is shown because the record counts in tenths: 12.5 here is 125 there.
    decimal(ff, "vmdvrp9f4", QStringLiteral("Expected Litres/100KM"), 0, 99.9, 0.1, 1, QStringLiteral("0=Disabled"));

    QWidget* gsensor = addpage(tabmdvr, velmoramdvr_paramgroup__gsensor, QStringLiteral("G Sensor"));
    auto* gv = new QVBoxLayout(gsensor);
    gv->setContentsMargins(4, 4, 4, 4);
    auto* wizard = new QWidget(gsensor);
    // The style sheet below selects the widget by this name, so the two must change together.
    wizard->setObjectName(QStringLiteral("gsensorwizard"));
    wizard->setAutoFillBackground(true);
    wizard->setStyleSheet(QStringLiteral("#gsensorwizard{background:#3C4B5A;} #gsensorwizard QLabel{color:white;}"));
    QFormLayout* zf = new QFormLayout(wizard);
    zf->addRow(new QLabel(QStringLiteral("G-Sensor Setup Wizard"), wizard));
    zf->addRow(new QLabel(QStringLiteral("Relative to the vehicle how is the MDVR installed"), wizard));
    Frontofunit = list(zf, "Frontofunit", QStringLiteral("Front of MDVR"), directions);
    topofunit = list(zf, "topofunit", QStringLiteral("Top of MDVR"), directions);
    // Shown when the two facings give no valid installation, or when a loaded grid cannot be
    // turned back into facings.
    vmdvrp10errorlabel = new QLabel(QStringLiteral("ERROR"), wizard);
    vmdvrp10errorlabel->setObjectName(QStringLiteral("vmdvrp10errorlabel"));
    vmdvrp10errorlabel->setStyleSheet(QStringLiteral("QLabel{color:#FF4040;font-weight:bold;}"));
    vmdvrp10errorlabel->hide();
    zf->addRow(vmdvrp10errorlabel);
    gv->addWidget(wizard);
    // Connected once list() has filled both boxes, since putting the first items into an empty
    // combo box changes its index and would run the wizard. A later choice in either box
    // recomputes the grid from both.
    for (QComboBox* box : {Frontofunit, topofunit})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { gsensorwizardchange(); });
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Vehicle Axis"), gsensor), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("G-Sensor Axis"), gsensor), 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Reverse"), gsensor), 0, 4);
    const char* rows[] = {"Left - Right", "Front - Back", "Top - Bottom"};
    // Rows 1 to 3 become entries 0 to 2 of agsensorgrid. In each row x1 to x3 are the X, Y and Z
    // buttons and x4 is the reverse box.
    for (int r = 1; r <= 3; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[r - 1]), gsensor), r, 0);
        // Each row needs its own group. Radio buttons under one parent exclude each other by
        // default, so without the groups only one of all nine could be checked. The groups do not
        // stop two rows from picking the same axis; extractmdvrpage tests for that.
        auto* group = new QButtonGroup(gsensor);
        for (int x = 1; x <= 3; ++x) {
            auto* b = new QRadioButton(QStringLiteral("XYZ").mid(x - 1, 1), gsensor);
            b->setObjectName(QString::fromLatin1(name("vmdvrp10f%dx%d", r, x)));
            group->addButton(b);
            grid->addWidget(b, r, x);
        }
        auto* rev = new QCheckBox(gsensor);
        rev->setObjectName(QString::fromLatin1(name("vmdvrp10f%dx4", r)));
        grid->addWidget(rev, r, 4);
    }
    gv->addLayout(grid);
    auto* forces = new QFormLayout;
    const char* captions[] = {"Harsh Brake G-Force", "Harsh Accelerate G-Force", "Harsh Corner G-Force",
                              "Accident/Impact G-Force"};
    // Names continue after the three axis rows, so the forces are vmdvrp10f4 to vmdvrp10f7. The
    // arrows move by 0.1, yet two decimals can be typed, matching the hundredths kept in the
    // record.
    for (int i = 0; i < 4; ++i)
        decimal(forces, name("vmdvrp10f%d", i + 4).constData(), QString::fromLatin1(captions[i]), 0, 8, 0.1, 2,
                QStringLiteral("G (0=Disabled)"));
    gv->addLayout(forces);
    gv->addStretch(1);

    QWidget* version = addpage(tabmdvr, velmoramdvr_paramgroup__version, QStringLiteral("Version"));
    QFormLayout* vf = pageform(version);
    const char* versions[] = {"Software", "Kernel", "Ramdisk", "MCU", "Hardware"};
    // Plain labels, as these values are only displayed; populatemdvrpage fills them in this same
    // order.
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(version);
        l->setObjectName(QString::fromLatin1(name("vmdvrp11f%d", i + 1)));
        l->setFrameShape(QFrame::StyledPanel);
        vf->addRow(QString::fromLatin1(versions[i]), l);
    }
    // With 0 as the current id, populatemdvrpage returns before it parses anything.
    addpage(tabmdvr, 0, QStringLiteral("OSD"), false);
    return sheet;
}

// ---------------------------------------------------------------- video channels

void Tassetsetupform::savevideoinfo(int index)
{
    // Works directly on the held record, which must exist by now. The index says which channel the
    // controls belong to, and that is the tab being left, not the one being opened.
    s_VMDVR_VideoEncode& v = *holdVideoSetupRecord;
    // Each on/off field packs all six channels into one byte, with channel index 0 in the lowest
    // bit. The clamp is the same as in channelof, so the bit and the channel member always go
    // together.
    const std::uint8_t bit = std::uint8_t(1u << std::clamp(index, 0, 5));
    // Changes one channel's bit and keeps the other five. With the field at 5 (channels 1 and 3
    // on), switching channel 2 on gives 5 | 2 = 7, and switching channel 3 off gives 5 & ~4 = 1.
    const auto put = [&](std::uint8_t& field, const char* sw) {
        field = on(this, sw) ? std::uint8_t(field | bit) : std::uint8_t(field & ~bit);
    };
    put(v.livevideoenabled, "vmdvrp1s1f1");
    put(v.liveaudioenabled, "vmdvrp1s1f2");
    put(v.storevideoenabled, "vmdvrp1s1f7");
    put(v.storeaudioenabled, "vmdvrp1s1f8");
    // A reference into the held record, so the assignments below need no copying back.
    s_VMDVR_VideoEncodechannel& c = channelof(v, index);
    c.livestream.Resolution = indexbyte(setupcontrol<QComboBox>(this, "vmdvrp1s1f3"));
    c.livestream.FrameRate = std::uint8_t(setupcontrol<QSpinBox>(this, "vmdvrp1s1f4")->value());
    c.livestream.RateControl = indexbyte(setupcontrol<QComboBox>(this, "vmdvrp1s1f5"));
    c.livestream.BitRate = std::uint16_t(setupcontrol<QSpinBox>(this, "vmdvrp1s1f6")->value());
    c.HDDRecord.Resolution = indexbyte(setupcontrol<QComboBox>(this, "vmdvrp1s1f9"));
    c.HDDRecord.FrameRate = std::uint8_t(setupcontrol<QSpinBox>(this, "vmdvrp1s1f10")->value());
    c.HDDRecord.RateControl = indexbyte(setupcontrol<QComboBox>(this, "vmdvrp1s1f11"));
    c.HDDRecord.BitRate = std::uint16_t(setupcontrol<QSpinBox>(this, "vmdvrp1s1f12")->value());
    c.audiorate = indexbyte(setupcontrol<QComboBox>(this, "vmdvrp1s1f13"));
    // The SD-card part has no controls: it keeps the loaded values.
}

// The reverse of savevideoinfo: it overwrites the channel controls from the held record. Edits not
// yet saved are lost, so the channel on show has to be stored before this is called for another
// one.
void Tassetsetupform::showvideochannel(int index)
{
    const s_VMDVR_VideoEncode& v = *holdVideoSetupRecord;
    const std::uint8_t bit = std::uint8_t(1u << std::clamp(index, 0, 5));
    // The masked byte becomes a bool, so the bit counts as on whatever its position.
    seton(this, "vmdvrp1s1f1", v.livevideoenabled & bit);
    seton(this, "vmdvrp1s1f2", v.liveaudioenabled & bit);
    seton(this, "vmdvrp1s1f7", v.storevideoenabled & bit);
    seton(this, "vmdvrp1s1f8", v.storeaudioenabled & bit);
    // channelof takes a non-const record; the cast only allows its use here, and the const
    // reference keeps this method from writing through it.
    const s_VMDVR_VideoEncodechannel& c = channelof(const_cast<s_VMDVR_VideoEncode&>(v), index);
    setindex(setupcontrol<QComboBox>(this, "vmdvrp1s1f3"), c.livestream.Resolution);
    // QSpinBox holds a value to its range, so a stored rate above 25 shows as 25, and that is what
    // the next save stores.
    setupcontrol<QSpinBox>(this, "vmdvrp1s1f4")->setValue(c.livestream.FrameRate);
    setindex(setupcontrol<QComboBox>(this, "vmdvrp1s1f5"), c.livestream.RateControl);
    setupcontrol<QSpinBox>(this, "vmdvrp1s1f6")->setValue(c.livestream.BitRate);
    setindex(setupcontrol<QComboBox>(this, "vmdvrp1s1f9"), c.HDDRecord.Resolution);
    setupcontrol<QSpinBox>(this, "vmdvrp1s1f10")->setValue(c.HDDRecord.FrameRate);
    setindex(setupcontrol<QComboBox>(this, "vmdvrp1s1f11"), c.HDDRecord.RateControl);
    setupcontrol<QSpinBox>(this, "vmdvrp1s1f12")->setValue(c.HDDRecord.BitRate);
    setindex(setupcontrol<QComboBox>(this, "vmdvrp1s1f13"), c.audiorate);
}

// Takes the index of the tab being left, since its values are still in the controls.
void Tassetsetupform::videosettabsChanging(int index)
{
    if (!ignoretabchange)
        savevideoinfo(index);
}

// Reads the new channel from the "shown" mark, so the mark has to be moved before this call.
void Tassetsetupform::videosettabsChange()
{
    if (!ignoretabchange)
        showvideochannel(shownvideochannel(videosettabs));
}

// ---------------------------------------------------------------- g-sensor

namespace {

// Collects the radio buttons and reverse boxes into the three grid entries, ordered left-right,
// front-back, top-bottom.
agsensorgrid readgrid(const QWidget* form)
{
    agsensorgrid g;
    for (int r = 1; r <= 3; ++r) {
        // Only X and Y are tested, so a row with nothing checked counts as Z. A grid nobody has
        // touched therefore reads as Z three times, which extractmdvrpage turns down as a
        // duplicate.
        const std::uint8_t axis = on(form, name("vmdvrp10f%dx1", r).constData())   ? 0
                                  : on(form, name("vmdvrp10f%dx2", r).constData()) ? 1
                                                                                   : 2;
        g[r - 1] = {axis, on(form, name("vmdvrp10f%dx4", r).constData())};
    }
    return g;
}

void showgrid(const QWidget* form, const agsensorgrid& g)
{
    // Going from X to Z, the false for X is ignored while X is the checked button; the later true
    // for Z is what releases it. Each row therefore ends with the wanted button checked.
    for (int r = 1; r <= 3; ++r) {
        for (int x = 1; x <= 3; ++x)
            seton(form, name("vmdvrp10f%dx%d", r, x).constData(), g[r - 1].axis == x - 1);
        seton(form, name("vmdvrp10f%dx4", r).constData(), g[r - 1].reverse);
    }
}

} // namespace

// Turns the two chosen facings into a full axis grid and overwrites the radio buttons with it. It
// runs on each change of either box, so halfway through a new choice the pair may not fit together
// yet.
void Tassetsetupform::gsensorwizardchange()
{
    try {
        const auto grid = gsensorinstallation(Frontofunit->currentIndex(), topofunit->currentIndex());
        // Without a grid the error shows and the radio buttons keep their last values; the next
        // pair that works hides it again.
        vmdvrp10errorlabel->setVisible(!grid);
        if (grid)
            showgrid(this, *grid);
    } catch (const std::exception& e) {
        report("gsensorwizardchange", e);
    }
}

void Tassetsetupform::derivegsensorlists()
{
    // Reads the buttons, not the record, so showgrid must have run first.
    const agsensorgrid g = readgrid(this);
    // The second argument picks which side of the unit is asked for: 1 gives the front and 2 the
    // top, each as an index into directions, or nothing.
    const auto front = gsensorfacing(g, 1);
    const auto top = gsensorfacing(g, 2);
    // Setting the lists from the grid does not run the wizard.
    const QSignalBlocker b1(Frontofunit);
    // Both boxes stay blocked until the method returns. Otherwise setting the front would run the
    // wizard with the new front and the old top, and overwrite the grid that was just loaded.
    const QSignalBlocker b2(topofunit);
    // A side that cannot be worked out leaves its box at the previous choice, and the error label
    // below marks the pair as unreliable.
    if (front)
        Frontofunit->setCurrentIndex(*front);
    if (top)
        topofunit->setCurrentIndex(*top);
    if (!front || !top)
        vmdvrp10errorlabel->show();
}

// ---------------------------------------------------------------- reading and building

void Tassetsetupform::populatemdvrpage(const QString& text)
{
    const int type = currentsetupid;
    // The GSM and WIFI pages carry passwords, so for them only the page type goes to the log and
    // the text itself is left out. Any new page with a secret belongs in this test too.
    const bool secret = type == velmoramdvr_paramgroup__gsm || type == velmoramdvr_paramgroup__wifi;
    vo::debuglog::value(QStringLiteral("extractvelmoramdvrdata paramtype"), type);
    if (!secret) {
        vo::debuglog::value(QStringLiteral("extractvelmoramdvrdata paramdata Hex"), txt2hexdisplay(text));
        vo::debuglog::value(QStringLiteral("extractvelmoramdvrdata paramdata TXT"), ex_changeextchar(text));
    }
    // Versions have a record and a parser of their own, so they are dealt with before the common
    // path. Empty text is accepted here: v stays as constructed and its values replace whatever
    // the labels showed.
    if (type == velmoramdvr_paramgroup__version) {
        s_VMDVR_Versions v;
        if (!text.isEmpty() && !extractvelmoramdvrversions(text, v))
            throw std::runtime_error("The version page does not read");
        // The order has to match the captions given to the labels in buildmdvrsheet.
        const QString values[] = {v.software, v.kernel, v.ramdisk, v.mcu, v.hardware};
        for (int i = 0; i < 5; ++i)
            setupcontrol<QLabel>(this, name("vmdvrp11f%d", i + 1).constData())->setText(values[i]);
        return;
    }
    // Nothing to parse, so the controls keep their present contents.
    if (type == 0 || text.isEmpty())
        return;
    s_VMDVR_Parameters p;
    // Parsing finishes before the first control is touched, so text that does not read throws and
    // leaves the page as it was.
    if (!extractvelmoramdvrdata(std::uint8_t(type), text, p))
        throw std::runtime_error("The set-up text does not read as its page");
    const auto spinv = [this](const char* n, int v) { setupcontrol<QSpinBox>(this, n)->setValue(v); };
    const auto textv = [this](const char* n, const QString& v) { setupcontrol<QLineEdit>(this, n)->setText(v); };
    const auto listv = [this](const char* n, int v) { setindex(setupcontrol<QComboBox>(this, n), v); };
    switch (type) {
    case velmoramdvr_paramgroup__video:
        *holdVideoSetupRecord = p.video;
        // Uses the record just stored above and fills the controls for the tab that is open now,
        // which need not be the first. The other five channels wait in the record until their tabs
        // are chosen.
        showvideochannel(shownvideochannel(videosettabs));
        listv("vmdvrp1f2", p.video.SDcardmode);
        listv("vmdvrp1f3", p.video.videooutputmode);
        spinv("vmdvrp1f4", p.video.videooutchannel);
        break;
    case velmoramdvr_paramgroup__power: {
        // Puts the separately named timeouts in channel order, so that entry c goes to field c +
        // 2.
        const std::uint16_t t[] = {p.power.AV1Timeout, p.power.AV2Timeout, p.power.AV3Timeout,
                                   p.power.AV4Timeout, p.power.AV5Timeout, p.power.AV6Timeout};
        spinv("vmdvrp2f1", p.power.PowerOffDelay);
        for (int c = 0; c < 6; ++c)
            spinv(name("vmdvrp2f%d", c + 2).constData(), t[c]);
        spinv("vmdvrp2f8", int(p.power.wakeupinterval));
        break;
    }
    case velmoramdvr_paramgroup__time:
        // Undoes the shift of 12: a stored 0 shows as -12, 12 as 0 and 14 as 2.
        spinv("vmdvrp3f1", int(p.time.TimeZone) - 12);
        listv("vmdvrp3f2", p.time.synctype);
        spinv("vmdvrp3f3", p.time.syncinterval);
        textv("vmdvrp3f4", p.time.NTPServer);
        break;
    case velmoramdvr_paramgroup__gsm:
        seton(this, "vmdvrp4f1", p.gsm.enabled != 0);
        textv("vmdvrp4f2", p.gsm.APN);
        textv("vmdvrp4f3", p.gsm.Username);
        textv("vmdvrp4f4", p.gsm.password);
        // The second SIM has no fields in the record.
        seton(this, "vmdvrp4f5", false);
        setupcontrol<QWidget>(this, "vmdvrp4f5")->setEnabled(false);
        // Blanking the fields as well as disabling them keeps text from an earlier state off the
        // page.
        for (const char* n : {"vmdvrp4f6", "vmdvrp4f7", "vmdvrp4f8"}) {
            textv(n, QString());
            setupcontrol<QWidget>(this, n)->setEnabled(false);
        }
        break;
    case velmoramdvr_paramgroup__wifi: {
        seton(this, "vmdvrp5f1", p.wifi.enabled != 0);
        textv("vmdvrp5f2", p.wifi.SSID);
        listv("vmdvrp5f3", p.wifi.mode);
        listv("vmdvrp5f4", p.wifi.IPType);
        const QStringList ip = p.wifi.IP.split(QLatin1Char('.'));
        const QStringList mask = p.wifi.Mask.split(QLatin1Char('.'));
        // value() gives an empty string past the end of the list, so a short or empty address
        // leaves the remaining boxes blank: "10.0" fills two and clears two.
        for (int x = 1; x <= 4; ++x) {
            textv(name("vmdvrp5f5x%d", x).constData(), ip.value(x - 1));
            textv(name("vmdvrp5f6x%d", x).constData(), mask.value(x - 1));
        }
        listv("vmdvrp5f7", p.wifi.EncryptMode);
        listv("vmdvrp5f8", p.wifi.EncryptType);
        textv("vmdvrp5f9", p.wifi.ShareKey);
        break;
    }
    case velmoramdvr_paramgroup__servers:
        textv("vmdvrp6f1", p.servers.gsmhost);
        spinv("vmdvrp6f2", int(p.servers.gsmport));
        textv("vmdvrp6f3", p.servers.wifihost);
        spinv("vmdvrp6f4", int(p.servers.wifiport));
        textv("vmdvrp6f5", p.servers.smsnumber);
        break;
    case velmoramdvr_paramgroup__tracking:
        vo::debuglog::value(QStringLiteral("tracking max speed"), qint64(p.tracking.maxspeed));
        spinv("vmdvrp7f1", int(p.tracking.maxspeed));
        spinv("vmdvrp7f2", int(p.tracking.SpeedDuration));
        spinv("vmdvrp7f3", p.tracking.SpeedWarnDiff);
        spinv("vmdvrp7f4", int(p.tracking.drivetime));
        spinv("vmdvrp7f5", int(p.tracking.resttime));
        spinv("vmdvrp7f6", int(p.tracking.daydrivetime));
        spinv("vmdvrp7f7", p.tracking.excessidletime);
        spinv("vmdvrp7f8", p.tracking.illegalmoveradius);
        // Sets the whole list from the bits, hidden items included, as an item's position alone
        // decides its bit.
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp7f9"), p.tracking.statuscritical);
        break;
    case velmoramdvr_paramgroup__io:
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp8f1"), p.IO.inputenable);
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp8f2"), p.IO.inputtrigger);
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp8f3"), p.IO.inputmode);
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp8f4"), p.IO.inputcritical);
        setcheckbits(setupcontrol<QListWidget>(this, "vmdvrp8f5"), p.IO.outputtrigger);
        seton(this, "vmdvrp8f6", p.IO.immobenabled != 0);
        spinv("vmdvrp8f7", p.IO.immobcutoff);
        break;
    case velmoramdvr_paramgroup__fuel:
        spinv("vmdvrp9f1", p.Fuel.fueladd1);
        spinv("vmdvrp9f2", p.Fuel.fueladd2);
        spinv("vmdvrp9f3", p.Fuel.fueladd3);
        // Stored in tenths; dividing by 10.0 rather than 10 keeps the fraction, so 125 shows as
        // 12.5.
        setupcontrol<QDoubleSpinBox>(this, "vmdvrp9f4")->setValue(p.Fuel.fueldropamt / 10.0);
        break;
    case velmoramdvr_paramgroup__gsensor: {
        // Each stored code is unpacked into an axis and a reverse flag, in the row order that
        // showgrid expects.
        showgrid(this, {agsensoraxis::of(p.Gsensor.lefttoright), agsensoraxis::of(p.Gsensor.fronttoback),
                        agsensoraxis::of(p.Gsensor.toptobottom)});
        const std::uint16_t f[] = {p.Gsensor.harshbrake, p.Gsensor.harshacc, p.Gsensor.harshcorner,
                                   p.Gsensor.accident};
        // Forces are stored in hundredths, so 250 shows as 2.50.
        for (int i = 0; i < 4; ++i)
            setupcontrol<QDoubleSpinBox>(this, name("vmdvrp10f%d", i + 4).constData())->setValue(f[i] / 100.0);
        // Hidden first, because derivegsensorlists can only show the label and never hides it; an
        // error from an earlier load would otherwise remain. The grid must be on show before that
        // call as well, since the facings are derived from the buttons.
        vmdvrp10errorlabel->hide();
        derivegsensorlists();
        break;
    }
    default:
        break;
    }
}

// Builds the text of the current page from its controls and returns it through text. Three
// outcomes are possible: the finished page, a message starting with "ERROR:" for a bad g-sensor
// grid, or empty text for a page that is not built. A missing control throws instead.
void Tassetsetupform::extractmdvrpage(QString& text)
{
    const int type = currentsetupid;
    // Starts fresh on each call, and only the group of the current page is filled; the type passed
    // along at the end tells velmoramdvrgrouppage which group to use.
    s_VMDVR_Parameters p;
    const auto spinv = [this](const char* n) { return setupcontrol<QSpinBox>(this, n)->value(); };
    const auto textv = [this](const char* n) { return setupcontrol<QLineEdit>(this, n)->text(); };
    const auto listv = [this](const char* n) { return indexbyte(setupcontrol<QComboBox>(this, n)); };
    // Gives shownscaled the number of decimals on show along with the value. In a double, 0.29 *
    // 100 falls just below 29, so a bare cast to an integer would store 28.
    const auto scaled = [this](const char* n, int scale) {
        auto* box = setupcontrol<QDoubleSpinBox>(this, n);
        return shownscaled(box->value(), box->decimals(), scale);
    };
    switch (type) {
    case velmoramdvr_paramgroup__video:
        // Edits of the open channel exist only in the controls until now, while the other channels
        // were stored when their tabs were left. Without this save the last changes would be
        // missing from the copy below.
        savevideoinfo(shownvideochannel(videosettabs));
        holdVideoSetupRecord->SDcardmode = listv("vmdvrp1f2");
        holdVideoSetupRecord->videooutputmode = listv("vmdvrp1f3");
        holdVideoSetupRecord->videooutchannel = std::uint8_t(spinv("vmdvrp1f4"));
        // Copying the held record, instead of filling p.video from the controls, carries along the
        // other channels and the SD-card values that have no control.
        p.video = *holdVideoSetupRecord;
        break;
    case velmoramdvr_paramgroup__power: {
        p.power.PowerOffDelay = std::uint16_t(spinv("vmdvrp2f1"));
        // Pointers, not values, so that the loop writes into the record's own members.
        std::uint16_t* t[] = {&p.power.AV1Timeout, &p.power.AV2Timeout, &p.power.AV3Timeout,
                              &p.power.AV4Timeout, &p.power.AV5Timeout, &p.power.AV6Timeout};
        for (int c = 0; c < 6; ++c)
            *t[c] = std::uint16_t(spinv(name("vmdvrp2f%d", c + 2).constData()));
        p.power.wakeupinterval = std::uint32_t(spinv("vmdvrp2f8"));
        break;
    }
    case velmoramdvr_paramgroup__time:
        // The spin box range of -12 to 12 becomes 0 to 24, which fits the unsigned byte; it is the
        // reverse of the shift made on loading.
        p.time.TimeZone = std::uint8_t(spinv("vmdvrp3f1") + 12);
        p.time.synctype = listv("vmdvrp3f2");
        p.time.syncinterval = std::uint16_t(spinv("vmdvrp3f3"));
        p.time.NTPServer = textv("vmdvrp3f4");
        break;
    case velmoramdvr_paramgroup__gsm:
        p.gsm.enabled = on(this, "vmdvrp4f1") ? 1 : 0;
        p.gsm.APN = textv("vmdvrp4f2");
        p.gsm.Username = textv("vmdvrp4f3");
        p.gsm.password = textv("vmdvrp4f4");
        break;
    case velmoramdvr_paramgroup__wifi: {
        p.wifi.enabled = on(this, "vmdvrp5f1") ? 1 : 0;
        p.wifi.SSID = textv("vmdvrp5f2");
        p.wifi.mode = listv("vmdvrp5f3");
        p.wifi.IPType = listv("vmdvrp5f4");
        // Gathers the four parts of each address in box order, to be joined with dots as the
        // reverse of the split on loading.
        QStringList ip, mask;
        for (int x = 1; x <= 4; ++x) {
            ip << textv(name("vmdvrp5f5x%d", x).constData());
            mask << textv(name("vmdvrp5f6x%d", x).constData());
        }
        p.wifi.IP = ip.join(QLatin1Char('.'));
        p.wifi.Mask = mask.join(QLatin1Char('.'));
        p.wifi.EncryptMode = listv("vmdvrp5f7");
        p.wifi.EncryptType = listv("vmdvrp5f8");
        p.wifi.ShareKey = textv("vmdvrp5f9");
        break;
    }
    case velmoramdvr_paramgroup__servers:
        p.servers.gsmhost = textv("vmdvrp6f1");
        p.servers.gsmport = std::uint32_t(spinv("vmdvrp6f2"));
        p.servers.wifihost = textv("vmdvrp6f3");
        p.servers.wifiport = std::uint32_t(spinv("vmdvrp6f4"));
        p.servers.smsnumber = textv("vmdvrp6f5");
        break;
    case velmoramdvr_paramgroup__tracking:
        p.tracking.maxspeed = std::uint32_t(spinv("vmdvrp7f1"));
        p.tracking.SpeedDuration = std::uint32_t(spinv("vmdvrp7f2"));
        p.tracking.SpeedWarnDiff = std::uint16_t(spinv("vmdvrp7f3"));
        p.tracking.drivetime = std::uint32_t(spinv("vmdvrp7f4"));
        p.tracking.resttime = std::uint32_t(spinv("vmdvrp7f5"));
        p.tracking.daydrivetime = std::uint32_t(spinv("vmdvrp7f6"));
        p.tracking.excessidletime = std::uint16_t(spinv("vmdvrp7f7"));
        p.tracking.illegalmoveradius = std::uint16_t(spinv("vmdvrp7f8"));
        // Fifteen items use bits 0 to 14, so narrowing to 16 bits loses nothing. The input lists
        // of the next page have six items and fit a byte in the same way.
        p.tracking.statuscritical = std::uint16_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp7f9")));
        vo::debuglog::value(QStringLiteral("Critical Alarms"), qint64(p.tracking.statuscritical));
        break;
    case velmoramdvr_paramgroup__io:
        p.IO.inputenable = std::uint8_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp8f1")));
        p.IO.inputtrigger = std::uint8_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp8f2")));
        p.IO.inputmode = std::uint8_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp8f3")));
        p.IO.inputcritical = std::uint8_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp8f4")));
        p.IO.outputtrigger = std::uint8_t(checkbits(setupcontrol<QListWidget>(this, "vmdvrp8f5")));
        p.IO.immobenabled = on(this, "vmdvrp8f6") ? 1 : 0;
        p.IO.immobcutoff = std::uint16_t(spinv("vmdvrp8f7"));
        break;
    case velmoramdvr_paramgroup__fuel:
        p.Fuel.fueladd1 = std::uint8_t(spinv("vmdvrp9f1"));
        p.Fuel.fueladd2 = std::uint8_t(spinv("vmdvrp9f2"));
        p.Fuel.fueladd3 = std::uint8_t(spinv("vmdvrp9f3"));
        // Scaled by 10 to match the division on loading; the highest entry, 99.9, becomes 999.
        p.Fuel.fueldropamt = scaled("vmdvrp9f4", 10);
        break;
    case velmoramdvr_paramgroup__gsensor: {
        const agsensorgrid g = readgrid(this);
        // Three rows share three axes, so when no two are equal each axis is used exactly once.
        // Rows X, X and Z would leave Y out and are turned down.
        if (g[0].axis == g[1].axis || g[0].axis == g[2].axis || g[1].axis == g[2].axis) {
            // The refusal goes back as text, not as an exception, and no part of the page is
            // built; a caller has to look for the "ERROR:" start before using the result.
            text = QStringLiteral("ERROR:Vehicle G-Sensor Axis cannot be duplicated");
            return;
        }
        // code() packs axis and reverse flag into the form that agsensoraxis::of unpacks when the
        // page is loaded.
        p.Gsensor.lefttoright = g[0].code();
        p.Gsensor.fronttoback = g[1].code();
        p.Gsensor.toptobottom = g[2].code();
        // Hundredths, as on loading: 2.50 becomes 250, and the upper limit of 8 becomes 800.
        p.Gsensor.harshbrake = scaled("vmdvrp10f4", 100);
        p.Gsensor.harshacc = scaled("vmdvrp10f5", 100);
        p.Gsensor.harshcorner = scaled("vmdvrp10f6", 100);
        p.Gsensor.accident = scaled("vmdvrp10f7", 100);
        break;
    }
    default:
        // The version page and pages without a record are never built.
        text.clear();
        return;
    }
    // Reached only by pages whose case filled its group in p; the refused grid and the default
    // case have already returned.
    text = velmoramdvrgrouppage(p, std::uint8_t(type));
}
