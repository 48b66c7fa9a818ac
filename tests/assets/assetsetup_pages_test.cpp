/*
 * Checks the asset set-up form from the outside: the helpers that turn shown values into stored
 * fields are called on their own, then whole pages go through the form. A page test opens a device
 * type, which picks the tab, selects a page where needed, fills it from a record's text and
 * compares what the form builds from its controls. The operator's options are shared by the whole
 * process, so the fixture raises them for each test and puts them back afterwards.
 */
#include "assets/assetsetupfrm.h"
#include "assets/assetsetuppages.h"

#include "data/nvnetfunc.h"
#include "data/options.h"
#include "data/unitfunc.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"
#include "support/recordersitefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

TEST(AssetSetupValues, AlarmTrackerIntervalsAndSpeedLimit)
{
    struct Shown { std::uint16_t field; std::uint64_t count; int unit; };
    // The field counts steps of ten seconds and is shown in the largest unit that divides it
    // evenly: 360 is 3600 seconds, so 1 hour (unit 2); 36 is 360 seconds, so 6 minutes (unit 1);
    // 37 is 370 seconds, no whole number of minutes, and stays in seconds. Zero is shown in
    // seconds.
    for (const Shown& c : {Shown{360, 1, 2}, Shown{36, 6, 1}, Shown{37, 370, 0}, Shown{8640, 24, 2}, Shown{0, 0, 0}}) {
        const akelbinterval i = kelbintervalshown(c.field);
        EXPECT_EQ(i.count, c.count) << c.field;
        EXPECT_EQ(i.unitindex, c.unit) << c.field;
        // What is shown is stored back unchanged.
        EXPECT_EQ(kelbintervalfield(std::uint32_t(i.count), i.unitindex), c.field);
    }
    // Seconds that are no multiple of ten are cut down, not rounded: 59 gives 5. Two minutes are
    // 120 seconds, so 12.
    EXPECT_EQ(kelbintervalfield(59, 0), 5);
    EXPECT_EQ(kelbintervalfield(2, 1), 12);
    struct Speed { int shown; std::uint16_t field; };
    // The limit is stored in whole tens, and a value halfway between goes to the even ten: 25 is
    // 2.5 tens and gives 20, 35 is 3.5 tens and gives 40. Rounding halves up would give 30 for 25.
    for (const Speed& s : {Speed{25, 20}, Speed{35, 40}, Speed{24, 20}, Speed{26, 30}, Speed{0, 0}})
        EXPECT_EQ(kelbspeedlimitfield(s.shown), s.field) << s.shown;
}

TEST(AssetSetupValues, DecimalFieldsComeFromTheShownDigits)
{
    // In binary floating point 2.3 * 100 comes out just under 230, so cutting off the product
    // would store 229. The result has to follow the digits on show.
    EXPECT_EQ(shownscaled(2.3, 2, 100), 230);
    EXPECT_EQ(shownscaled(2.5, 2, 100), 250);
    EXPECT_EQ(shownscaled(8.0, 2, 100), 800);
    EXPECT_EQ(shownscaled(12.3, 1, 10), 123);
    EXPECT_EQ(shownscaled(0.1, 1, 10), 1);
}

TEST(AssetSetupValues, EveryWizardInstallationReadsBackToItsLists)
{
    int resolved = 0;
    for (int front = 0; front < 6; ++front)
        for (int top = 0; top < 6; ++top) {
            const auto grid = gsensorinstallation(front, top);
            // Front and top along one vehicle axis cannot be resolved.
            if (front / 2 == top / 2) {
                // Faces come in opposite pairs, 0 and 1, 2 and 3, 4 and 5, so halving the index
                // gives the vehicle axis: front 4 and top 5 both give 2 and are refused.
                EXPECT_FALSE(grid) << front << "/" << top;
                continue;
            }
            ASSERT_TRUE(grid) << front << "/" << top;
            ++resolved;
            // The second argument picks the direction read back: 1 gives the list index of the
            // front, 2 that of the top.
            EXPECT_EQ(gsensorfacing(*grid, 1), front) << front << "/" << top;
            EXPECT_EQ(gsensorfacing(*grid, 2), top) << front << "/" << top;
            EXPECT_NE((*grid)[0].axis, (*grid)[1].axis);
            EXPECT_NE((*grid)[0].axis, (*grid)[2].axis);
            EXPECT_NE((*grid)[1].axis, (*grid)[2].axis);
        }
    // Of the 36 pairs, each front rules out the two tops on its own axis, which leaves 36 - 12 =
    // 24.
    EXPECT_EQ(resolved, 24);
    // A loaded record: X, Z, Y reversed is the recorder on the floor facing forward.
    const agsensorgrid floor{agsensoraxis{0, false}, agsensoraxis{2, false}, agsensoraxis{1, true}};
    EXPECT_EQ(gsensorfacing(floor, 1), 5);
    EXPECT_EQ(gsensorfacing(floor, 2), 0);
}

// A form with no hub: its pages are filled and read directly.
class AssetSetupPages : public RecorderSiteFixture {
protected:
    std::unique_ptr<Tassetsetupform> form;
    // The options as they were before the test. SetUp fills the members by position, so their
    // order must match the list there.
    struct {
        std::uint8_t level, function;
        std::uint16_t functions;
    } saved{};

    void SetUp() override
    {
        RecorderSiteFixture::SetUp();
        aoptionsobj& o = options();
        saved = {o.userlevel, o.functionlevel, o.userfunctions};
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = std::uint16_t((1u << ufadmin) | (1u << ufasetupchange));
        form = std::make_unique<Tassetsetupform>(nullptr, nullptr);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        options().userlevel = saved.level;
        options().functionlevel = saved.function;
        options().userfunctions = saved.functions;
        // Notification panels are top-level windows of their own. TabsFollowTheDeviceType searches
        // all such windows for a visible error, so a panel left open by an earlier test could
        // satisfy it.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        RecorderSiteFixture::TearDown();
    }
    void open(adevicetype type)
    {
        form->loadsetups(12, QStringLiteral("<D0><DD-1>77</DD-1><DD-2>Truck 7</DD-2></D0>"), type);
    }
    template <class T> T* c(const char* name) { return form->findChild<T*>(QString::fromLatin1(name)); }
    // Shows the page, fills it from bytes and gives the bytes it builds.
    QByteArray roundtrip(int type, const QByteArray& bytes)
    {
        // The result shows what survives the controls: a byte that no control holds comes out as
        // the form fills it. A text that does not read leaves the page unchanged, so the bytes of
        // its earlier contents would come back.
        EXPECT_TRUE(form->selectpage(type)) << type;
        form->populatepanel(vo::codepage::toText(bytes));
        QString out;
        form->extractpanel(out);
        return vo::codepage::toBytes(out);
    }
};

} // namespace

TEST_F(AssetSetupPages, TrackingUnitPagesReadAndWriteByteForByte)
{
    open(dtvelmoraplus);
    ASSERT_EQ(form->currenttab(), Tassetsetupform::tabunit);
    QByteArray unit = vo::codepage::toBytes(getdefaultunitsetup(dtvelmoraplus, velmora_config_unit));
    // Written back with its fill bytes 0.
    const QByteArray expected = QByteArray::fromHex("0500000001000000020000000200000000000000000000000100000001000000"
                                                    "010000000200000000000000000000001E000000000000000F00000001000000"
                                                    "01000000030000000A0000000000000002000000010000000500000002000000"
                                                    "03000500640000000F000000");
    EXPECT_EQ(roundtrip(velmora_config_unit, unit), expected);
    // Bit 13 and above are not items: written as 0.
    unit[104] = char(0x0F);
    // The mask at offset 104 is now 0x300F, bits 0 to 3, 12 and 13. Bit 12 has an item and stays,
    // bit 13 is dropped, leaving 0x100F, stored low byte first as 0F 10.
    unit[105] = char(0x30);
    EXPECT_EQ(roundtrip(velmora_config_unit, unit).mid(104), QByteArray::fromHex("0F100000"));

    // One record per page, in the order of the set-up numbers. A text is preceded by its four-byte
    // length, low byte first. The 0x20 at the end of a text or record is a space once the page is
    // text, so trimming on the way would lose it.
    const QByteArray pages[][2] = {
        {QByteArray::fromHex("7800070009000A00"), {}},
        {QByteArray::fromHex("0109010004000000" "2B323720" "E404"), {}},
        // Port 8300 ends in 0x20.
        {QByteArray::fromHex("0109010003000000" "61706E" "E404" "04000000" "686F7374" "E404" "01" "6C20"), {}},
        {QByteArray::fromHex("20"), {}},
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(roundtrip(velmora_config_speedidlebrake + i, pages[i][0]), pages[i][0]) << i;
    EXPECT_EQ(c<QSpinBox>("velmorap4f4")->value(), 8300);
    EXPECT_TRUE(c<QCheckBox>("velmorap4f3")->isChecked());
    EXPECT_EQ(c<QSpinBox>("velmorap5f1")->value(), 32);
    EXPECT_EQ(c<QLabel>("velmorap2p1")->text(), QStringLiteral("16.5 km/h/s"));

    // hostisIP 2 shows unchecked and is written 0.
    QByteArray gprs = pages[2][0];
    // The flag is followed by the two bytes of the port, so it is the third byte from the end.
    gprs[gprs.size() - 3] = char(2);
    QByteArray back = roundtrip(velmora_config_gprs, gprs);
    EXPECT_FALSE(c<QCheckBox>("velmorap4f3")->isChecked());
    EXPECT_EQ(back.at(back.size() - 3), '\0');
}

TEST_F(AssetSetupPages, ImmediateReportBitsAndEmptyTextsLeaveThePage)
{
    open(dtvelmoraplus);
    ASSERT_TRUE(form->selectpage(velmora_config_unit));
    QListWidget* status = c<QListWidget>("velmorap1f10");
    for (int i = 0; i < status->count(); ++i)
        status->item(i)->setCheckState(Qt::Unchecked);
    status->item(11)->setCheckState(Qt::Checked); // Speeding
    status->item(12)->setCheckState(Qt::Checked); // Harsh Braking
    c<QSpinBox>("velmorap1f7")->setValue(9);
    QString out;
    form->extractpanel(out);
    avelmoraplusrecords r;
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_unit, out, r));
    // The item index is the bit number: 2048 for item 11 plus 4096 for item 12 gives 6144.
    EXPECT_EQ(r.unit.immediatereport, 6144u);
    // An empty text (the plain unit has no defaults) changes nothing.
    form->populatepanel(QString());
    EXPECT_EQ(c<QSpinBox>("velmorap1f7")->value(), 9);
    // A page text that does not read leaves the page as it was.
    ASSERT_TRUE(form->selectpage(velmora_config_gprs));
    c<QLineEdit>("velmorap4f1")->setText(QStringLiteral("kept"));
    form->populatepanel(vo::codepage::toText(QByteArray::fromHex("010901")));
    EXPECT_EQ(c<QLineEdit>("velmorap4f1")->text(), QStringLiteral("kept"));
}

TEST_F(AssetSetupPages, AlarmTrackerPage)
{
    open(dtkelbalarm);
    ASSERT_EQ(form->currenttab(), Tassetsetupform::tabkelb);
    s_kelb_parameters k;
    k.IGN_OFF_reportinterval = 360;
    k.IGN_ON_reportinterval = 37;
    k.Version = QStringLiteral("K1");
    form->populatepanel(kelbpopulate(k));
    EXPECT_EQ(c<QSpinBox>("kelbignoffinterval")->value(), 1);
    EXPECT_EQ(c<QComboBox>("kelbignoffintervalunit")->currentText(), QStringLiteral("Hour"));
    EXPECT_EQ(c<QSpinBox>("kelbreportinterval")->value(), 370);
    EXPECT_EQ(c<QComboBox>("kelbreportintervalunit")->currentText(), QStringLiteral("Sec"));
    c<QSpinBox>("kelbignoffinterval")->setValue(59);
    c<QComboBox>("kelbignoffintervalunit")->setCurrentIndex(0);
    c<QSpinBox>("kelbspeedlimit")->setValue(25);
    c<QLineEdit>("kelbapn")->setText(QStringLiteral("  apn "));
    QString out;
    form->extractpanel(out);
    const QByteArray bytes = vo::codepage::toBytes(out);
    EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("01090100")));
    s_kelb_parameters back;
    ASSERT_TRUE(txt2kelbsetup(out, back));
    EXPECT_EQ(back.IGN_OFF_reportinterval, 5);
    EXPECT_EQ(back.SpeedLimit, 20);
    EXPECT_EQ(back.APN, QStringLiteral("apn"));
    EXPECT_EQ(back.Version, QString()); // never sent back
    // The page is never sent.
    EXPECT_FALSE(form->checkifupdateable());
    EXPECT_TRUE(form->checkifeditable());
}

TEST_F(AssetSetupPages, MdvrVideoPageLayoutsAndChannels)
{
    open(dtvelmoramdvr);
    ASSERT_EQ(form->currenttab(), Tassetsetupform::tabmdvr);
    EXPECT_EQ(form->currentsetupid, velmoramdvr_paramgroup__video);
    QString out;
    form->populatepanel(getdefaultunitsetup(dtvelmoramdvr, velmoramdvr_paramgroup__video));
    form->extractpanel(out);
    const QByteArray video = vo::codepage::toBytes(out);
    // 4 bytes in front, 6 channels of 16 bytes and 3 page-wide bytes at the end: 4 + 96 + 3 = 103.
    // All six channels are written although this type hides the tab of the fifth.
    ASSERT_EQ(video.size(), 103);
    EXPECT_TRUE(video.startsWith(QByteArray::fromHex("03030000010F01FA00")));

    // The older layout: channels 1 to 4 and the page-wide bytes from it.
    // Live {0, 10, 0, 320}, HDD {1, 20, 1, 400}, SD {2, 15, 0, 200}, audio 3.
    const QByteArray channel = QByteArray::fromHex("000A004001" "0114019001" "020F00C800" "03");
    // A channel takes 16 bytes: three streams of 5 and one audio byte. Bit rates are stored low
    // byte first, so 40 01 is 320. With four channels the page is 4 + 64 + 3 = 71 bytes.
    QByteArray old = QByteArray::fromHex("0F000500") + channel + channel + channel + channel +
                     QByteArray::fromHex("010103");
    ASSERT_EQ(old.size(), 71);
    const QByteArray written = roundtrip(velmoramdvr_paramgroup__video, old);
    ASSERT_EQ(written.size(), 103);
    EXPECT_EQ(written.left(68), old.left(68));
    // Channel 5 is absent from the older page and comes out filled in: live {1, 15, 1, 250}, HDD
    // {0, 25, 1, 800}, SD {1, 15, 1, 250}, audio 2.
    EXPECT_EQ(written.mid(68, 16), QByteArray::fromHex("010F01FA00" "0019012003" "010F01FA00" "02"));
    EXPECT_EQ(written.mid(100), QByteArray::fromHex("010103"));

    // Channel 2's change survives a visit to channel 3.
    QTabBar* tabs = form->videosettabs;
    // Tab indexes start at 0, so 1 is channel 2. The channels share one set of controls: a tab
    // change must store the entries of the channel being left before it loads those of the next.
    tabs->setCurrentIndex(1);
    c<QSpinBox>("vmdvrp1s1f6")->setValue(777);
    c<QAbstractButton>("vmdvrp1s1f2")->setChecked(true);
    tabs->setCurrentIndex(2);
    EXPECT_NE(c<QSpinBox>("vmdvrp1s1f6")->value(), 777);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(c<QSpinBox>("vmdvrp1s1f6")->value(), 777);
    // A change on the shown channel is in the page built right away.
    c<QSpinBox>("vmdvrp1s1f4")->setValue(7);
    // No tab change comes in between, so building the page must itself collect the controls of the
    // channel on show.
    form->extractpanel(out);
    s_VMDVR_Parameters p;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__video, out, p));
    EXPECT_EQ(p.video.av2.livestream.BitRate, 777);
    EXPECT_EQ(p.video.av2.livestream.FrameRate, 7);
    EXPECT_EQ(p.video.liveaudioenabled & 2, 2);
    EXPECT_EQ(p.video.av3.livestream.BitRate, 320);
    EXPECT_EQ(p.video.av3.SDRecord.BitRate, 200);
    EXPECT_FALSE(tabs->isTabVisible(4));
    EXPECT_FALSE(c<QSpinBox>("vmdvrp2f6")->isEnabled());
}

TEST_F(AssetSetupPages, MdvrPagesReadAndWrite)
{
    open(dtvelmoraR7410);
    EXPECT_TRUE(form->videosettabs->isTabVisible(5));
    // Old power page: channels 5 and 6 at 0, written as 18 bytes.
    EXPECT_EQ(roundtrip(velmoramdvr_paramgroup__power, QByteArray::fromHex("0500010002000300040068010000")),
              QByteArray::fromHex("050001000200030004000000000068010000"));
    // Every page from the defaults, and pages holding a trailing 0x20.
    // Speed 80, buffer 10, difference 5, rest 15 and "Fuel Drop" alone (0x20 last).
    QByteArray tracking(38, '\0');
    tracking[0] = char(80);
    tracking[4] = char(10);
    tracking[8] = char(5);
    tracking[18] = char(15);
    tracking[37] = char(0x20);
    const QByteArray fixed[][2] = {{QByteArray::fromHex("3F0102040301" "3C00"), {}},
                                   {QByteArray::fromHex("0102FF7B00"), {}},
                                   {QByteArray::fromHex("008102FA00E60000002003"), {}}};
    EXPECT_EQ(roundtrip(velmoramdvr_paramgroup__tracking, tracking), tracking);
    EXPECT_EQ(roundtrip(velmoramdvr_paramgroup__io, fixed[0][0]), fixed[0][0]);
    EXPECT_EQ(roundtrip(velmoramdvr_paramgroup__fuel, fixed[1][0]), fixed[1][0]);
    // The first three bytes are the axis rows: 0, 1 reversed and 2. They must name different axes,
    // or the form gives an error text instead of a page.
    EXPECT_EQ(roundtrip(velmoramdvr_paramgroup__gsensor, fixed[2][0]), fixed[2][0]);
    s_VMDVR_Parameters d = defaultVelmoraMDVRParameters();
    d.gsm.password = QStringLiteral("pw");
    d.wifi.ShareKey = QStringLiteral("sk");
    d.wifi.SSID = QStringLiteral("yard");
    d.time.NTPServer = QStringLiteral("pool");
    for (std::uint8_t g : {velmoramdvr_paramgroup__time, velmoramdvr_paramgroup__gsm, velmoramdvr_paramgroup__wifi,
                           velmoramdvr_paramgroup__servers, velmoramdvr_paramgroup__power}) {
        const QByteArray page = vo::codepage::toBytes(velmoramdvrgrouppage(d, g));
        // Printed as int because a std::uint8_t would come out as a character.
        EXPECT_EQ(roundtrip(g, page), page) << int(g);
    }
    EXPECT_EQ(c<QLineEdit>("vmdvrp5f5x1")->text(), QStringLiteral("192"));
    EXPECT_EQ(c<QLineEdit>("vmdvrp5f6x4")->text(), QStringLiteral("0"));
}

TEST_F(AssetSetupPages, MdvrValuesShownAndWritten)
{
    open(dtvelmoramdvr);
    s_VMDVR_Parameters p;
    QString out;
    // Time zone: shown value + 12.
    form->selectpage(velmoramdvr_paramgroup__time);
    s_VMDVR_Parameters t = defaultVelmoraMDVRParameters();
    form->populatepanel(velmoramdvrgrouppage(t, velmoramdvr_paramgroup__time));
    // The default is stored as 14 and shown as 2; entering -2 must store 10.
    EXPECT_EQ(c<QSpinBox>("vmdvrp3f1")->value(), 2);
    c<QSpinBox>("vmdvrp3f1")->setValue(-2);
    form->extractpanel(out);
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__time, out, p));
    EXPECT_EQ(p.time.TimeZone, 10);
    // Fuel drop in tenths.
    form->selectpage(velmoramdvr_paramgroup__fuel);
    c<QDoubleSpinBox>("vmdvrp9f4")->setValue(12.3);
    form->extractpanel(out);
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__fuel, out, p));
    EXPECT_EQ(p.Fuel.fueldropamt, 123);
    // Forces in hundredths; the wizard sets the grid.
    form->selectpage(velmoramdvr_paramgroup__gsensor);
    form->populatepanel(velmoramdvrgrouppage(t, velmoramdvr_paramgroup__gsensor));
    c<QDoubleSpinBox>("vmdvrp10f4")->setValue(2.5);
    c<QDoubleSpinBox>("vmdvrp10f5")->setValue(2.3);
    form->Frontofunit->setCurrentIndex(5); // Floor of Vehicle
    form->topofunit->setCurrentIndex(0);   // Front of Vehicle
    EXPECT_TRUE(form->vmdvrp10errorlabel->isHidden());
    form->extractpanel(out);
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__gsensor, out, p));
    EXPECT_EQ(p.Gsensor.harshbrake, 250);
    EXPECT_EQ(p.Gsensor.harshacc, 230);
    EXPECT_EQ(p.Gsensor.lefttoright, 0x00);
    EXPECT_EQ(p.Gsensor.fronttoback, 0x02);
    // The low bits hold the axis and 0x80 marks it as reversed, so 0x81 is axis 1 reversed, the
    // third row of the floor grid in the value tests.
    EXPECT_EQ(p.Gsensor.toptobottom, 0x81);
    // Roof twice cannot be resolved: "ERROR" and the grid stays.
    {
        // Front 4 with top 0 can be resolved and would rewrite the grid, so this change is made
        // with the signals blocked. Only the change of the other list then runs the wizard, with 4
        // and 4.
        const QSignalBlocker quiet(form->Frontofunit);
        form->Frontofunit->setCurrentIndex(4);
    }
    form->topofunit->setCurrentIndex(4);
    EXPECT_FALSE(form->vmdvrp10errorlabel->isHidden());
    EXPECT_TRUE(c<QRadioButton>("vmdvrp10f2x3")->isChecked());
    QString again;
    form->extractpanel(again);
    EXPECT_EQ(again, out);
    // The loaded record gives the lists back.
    form->populatepanel(out);
    // Both lists stood at 4, so 5 and 0 must have been worked out from the loaded grid.
    EXPECT_EQ(form->Frontofunit->currentIndex(), 5);
    EXPECT_EQ(form->topofunit->currentIndex(), 0);
    EXPECT_TRUE(form->vmdvrp10errorlabel->isHidden());
    // Two rows on Z.
    c<QRadioButton>("vmdvrp10f1x3")->setChecked(true);
    c<QRadioButton>("vmdvrp10f3x3")->setChecked(true);
    form->extractpanel(out);
    // The error comes back in the text that otherwise carries the page, so a caller has to look
    // for the ERROR prefix before using it.
    EXPECT_EQ(out, QStringLiteral("ERROR:Vehicle G-Sensor Axis cannot be duplicated"));
}

TEST_F(AssetSetupPages, TabsFollowTheDeviceType)
{
    // A type without pages leaves the blank tab, with its label; the refused
    // table request (no hub here) is told.
    open(dtnvnet);
    bool told = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
            told = told || p->htmltext().contains(QStringLiteral("Error : "));
    EXPECT_TRUE(told);
    EXPECT_EQ(form->currenttab(), Tassetsetupform::tabblank);
    EXPECT_EQ(form->familylabel->text(), getunitlabel(dtnvnet));
    open(dtvelmoraplus);
    EXPECT_EQ(form->currenttab(), Tassetsetupform::tabunit);
    // Leaves another page selected, so that the next open has to choose tab and page anew.
    form->selectpage(velmora_config_gprs);
    open(dtvelmoramdvr);
    EXPECT_EQ(form->currenttab(), Tassetsetupform::tabmdvr);
    EXPECT_EQ(form->currentsetupid, velmoramdvr_paramgroup__video);
    EXPECT_EQ(form->videosettabs->currentIndex(), 0);
    EXPECT_FALSE(form->videosettabs->isTabVisible(4));
    EXPECT_FALSE(form->videosettabs->isTabVisible(5));
    // The version page is shown, never sent.
    ASSERT_TRUE(form->selectpage(velmoramdvr_paramgroup__version));
    EXPECT_FALSE(form->checkifupdateable());
    // Starts filled, so an empty result proves that extractpanel cleared the text and did not just
    // leave it alone.
    QString out = QStringLiteral("x");
    form->extractpanel(out);
    EXPECT_TRUE(out.isEmpty());
}
