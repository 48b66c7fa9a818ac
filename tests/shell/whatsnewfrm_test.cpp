/*
 * Drives the what's-new window and the about window with generated pictures and settings in a
 * temporary directory. The window tests write a GIF, show it through a helper and send real mouse
 * and key events, then read the page number and the dots' colours. The menu test goes through the
 * main form instead, where the date in the options picks the picture and a shared flag with a
 * replaceable clock decides when the automatic display opens.
 */
#include "shell/aboutfrm.h"
#include "shell/mainfrm.h"
#include "shell/whatsnewfrm.h"

#include "data/datasystem_maps.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// An animated GIF of 480 by 320 with the given number of one-pixel frames.
QByteArray gif(int frames)
{
    QByteArray g = QByteArray::fromHex("474946383961" "e0014001" "800000" "ffffff000000");
    // Each pass adds one complete frame, and the closing byte comes once after the last, so the
    // number of frames is the number of pages the window should find.
    for (int i = 0; i < frames; ++i)
        g += QByteArray::fromHex("21f90400000000002c000000000100010000" "0202440100");
    return g + QByteArray::fromHex("3b");
}

void writefile(const QString& path, const QByteArray& data)
{
    // The folder of the pictures does not exist in a fresh temporary directory, and QFile does not
    // create folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The file and the version are set before the window is shown. The caller must get rid of the
// form, either with delete or by closing it with Esc.
TWhatsNewForm* shownform(const QString& file)
{
    auto* form = new TWhatsNewForm(nullptr);
    form->setaboutfile(file);
    form->setversionlabel(QStringLiteral("04020105"));
    form->show();
    return form;
}

void clickpicture(TWhatsNewForm* form, bool right)
{
    const QWidget* p = form->displayimage;
    // The click lands 5 pixels from the chosen edge at half height: for a picture 480 wide that is
    // x 475 for the right and 5 for the left.
    QTest::mouseClick(form->displayimage, Qt::LeftButton, {}, QPoint(right ? p->width() - 5 : 5, p->height() / 2));
}

class WhatsNew : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        createoptions(QCoreApplication::applicationFilePath());
    }
    void TearDown() override
    {
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Builds the path where the program looks for a picture: the id "04020105" gives
    // whatsnew04020105.gif in the whatsnew folder. It depends on the root set in SetUp().
    QString giffile(const QString& id) const
    {
        return vo::paths::dataDir() + QStringLiteral("/whatsnew/whatsnew") + id + QStringLiteral(".gif");
    }
};

} // namespace

TEST_F(WhatsNew, PagesDotsAndVersion)
{
    writefile(giffile(QStringLiteral("one")), gif(1));
    writefile(giffile(QStringLiteral("three")), gif(3));

    TWhatsNewForm* one = shownform(giffile(QStringLiteral("one")));
    // The version is read as pairs of hexadecimal digits: 04 02 01 05 gives 4.2.1.5. The trailing
    // space is part of the label.
    EXPECT_EQ(one->VersionLabel(), QStringLiteral("Version 4.2.1.5 "));
    EXPECT_EQ(one->size(), QSize(480, 320));
    EXPECT_EQ(one->fnopages, 1);
    EXPECT_EQ(one->shapelist.size(), 1);
    clickpicture(one, true);
    // With a single page, going forward wraps round to the same page.
    EXPECT_EQ(one->factivepage, 0);
    delete one;

    TWhatsNewForm* three = shownform(giffile(QStringLiteral("three")));
    ASSERT_EQ(three->fnopages, 3);
    ASSERT_EQ(three->shapelist.size(), 3);
    const QColor orange(255, 139, 0);
    EXPECT_EQ(three->dotcolour(0), orange);
    clickpicture(three, true);
    EXPECT_EQ(three->factivepage, 1);
    EXPECT_EQ(three->dotcolour(1), orange);
    EXPECT_EQ(three->dotcolour(0), QColor(Qt::white));
    // From page 1 the first click goes back to 0 and the second wraps to 2, the last of three
    // pages counted from 0.
    clickpicture(three, false);
    clickpicture(three, false); // before the first: the last
    EXPECT_EQ(three->factivepage, 2);
    clickpicture(three, true); // after the last: the first
    EXPECT_EQ(three->factivepage, 0);
    QTest::mouseClick(reinterpret_cast<QWidget*>(three->shapelist[2]), Qt::LeftButton);
    EXPECT_EQ(three->factivepage, 2);
    // The form deletes itself after Esc, so a guarded pointer is needed to see it go, and three
    // must not be used afterwards.
    QPointer<TWhatsNewForm> gone(three);
    QTest::keyClick(three, Qt::Key_Escape);
    VO_TRY_VERIFY(gone.isNull());
}

TEST_F(WhatsNew, UnreadablePictureGivesAnEmptyWindowThatEscCloses)
{
    writefile(giffile(QStringLiteral("bad")), "GIF89a but not really");
    QPointer<TWhatsNewForm> form(shownform(giffile(QStringLiteral("bad"))));
    EXPECT_EQ(form->fnopages, 0);
    EXPECT_TRUE(form->shapelist.isEmpty());
    QTest::keyClick(form.data(), Qt::Key_Escape);
    VO_TRY_VERIFY(form.isNull());
}

TEST_F(WhatsNew, MenuAndAutomaticDisplay)
{
    SystemNotifyEngine = new asystemnotifyobject();
    auto* form = new Tmainform(nullptr, [](QObject*) {});
    aoptionsobj& o = options();
    writefile(giffile(QStringLiteral("0402010G")), gif(1));
    writefile(giffile(QStringLiteral("04020105")), gif(2));

    // A picture with this very name was written above, so it is the format of the date alone that
    // keeps the window shut. The next date is well formed but has no picture.
    o.whatsnewdate = QStringLiteral("0402010G"); // not hexadecimal: nothing opens
    form->WhatsNew1Click();
    o.whatsnewdate = QStringLiteral("04020106"); // no picture: nothing opens
    form->WhatsNew1Click();
    EXPECT_EQ(form->whatsnewshown.load(), 0);

    // The automatic display gives up once the wait has passed with the flag still set.
    o.whatsnewdate = QStringLiteral("04020105");
    std::atomic<qint64> clock{0};
    // Each reading moves the clock on by a second, so the long wait runs out after a few polls
    // instead of in real time.
    form->whatsnewclock = [&clock] { return clock += 1000; };
    form->whatsnewpollms = 1;
    whatsnewflag = 1;
    std::thread t1([form] { form->triggerwhatsnewdisplay(); });
    t1.join();
    // Lets an opening that was queued for this thread arrive, so that the count of 0 below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->whatsnewshown.load(), 0);
    EXPECT_GE(clock.load(), 10000);

    // It waits for the flag to reach 0, then opens the window.
    clock = 0;
    // The clock now stands still, so the wait can't run out and only the flag can end it.
    form->whatsnewclock = [&clock] { return clock.load(); };
    std::thread t2([form] { form->triggerwhatsnewdisplay(); });
    whatsnewflag = 0;
    t2.join();
    VO_TRY_COMPARE(form->whatsnewshown.load(), 1);
    delete form;
    delete SystemNotifyEngine;
    SystemNotifyEngine = nullptr;
}

TEST_F(WhatsNew, AboutShowsTheMachineIdAndOpensOnlyWebAddresses)
{
    // The id is the first six and the last six characters with a hyphen between. Eight characters
    // are fewer than twelve, so the halves overlap and CDEF appears in both.
    EXPECT_EQ(aboutmachineid(QStringLiteral("0123456789AB")), QStringLiteral("012345-6789AB"));
    EXPECT_EQ(aboutmachineid(QStringLiteral("ABCDEFGH")), QStringLiteral("ABCDEF-CDEFGH"));
    options().fullversion = QStringLiteral("4.2.5.0");
    vo::ini::IniFile ini(options().settingsfile());
    ini.WriteString(QStringLiteral("Installation"), QStringLiteral("WebSiteURL"), QStringLiteral("https://maker.example/"));
    // A local file address is set on purpose: clicking its link must open nothing.
    ini.WriteString(QStringLiteral("Installation"), QStringLiteral("TwitterURL"), QStringLiteral("file:///etc/passwd"));
    auto* about = new Taboutform(nullptr, QStringLiteral("0123456789AB"));
    QList<QUrl> opened;
    // Records the address in place of opening a browser, and reports success.
    about->openurl = [&opened](const QUrl& u) {
        opened << u;
        return true;
    };
    ASSERT_EQ(about->infodata->topLevelItemCount(), 4);
    EXPECT_EQ(about->infodata->topLevelItem(0)->text(2), QStringLiteral("4.2.5.0"));
    EXPECT_EQ(about->infodata->topLevelItem(3)->text(1), QStringLiteral("Computer ID "));
    EXPECT_EQ(about->infodata->topLevelItem(3)->text(2), QStringLiteral("012345-6789AB"));
    about->websitelinkClick();
    about->twitterlinkClick();
    about->facebooklinkClick(); // not set
    // Three links were clicked but only the web address got through; the file address and the one
    // without a setting were dropped.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://maker.example/"))});
    delete about;
}
