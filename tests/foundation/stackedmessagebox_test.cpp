/*
 * Drives the stacked message box and the image list it draws from. Messages are added as markup,
 * laid out upwards from the first, and leave by a click, by clear() or when their time is over.
 * The list supplies pictures to messages through idx links and reports changes by a signal that an
 * update block holds back. Widget checks grab the painted result and count pixels in it.
 */
#include "support/qtwait.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// The mask drops the top byte of both colours, so alpha plays no part in the match.
int countpixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++n;
    return n;
}

// Sliding takes no time, and minimum and maximum are both 60000 ms, so a message does not expire
// under a test that leaves these values alone.
struct StackedMessageBox : ::testing::Test {
    StackedMessageBox()
    {
        box.fslidems = 0;
        box.fminimumduration = 60000;
        box.fmaximumduration = 60000;
    }
    tstackedmessagebox box;
};

} // namespace

TEST_F(StackedMessageBox, MessagesStackAndAClickHidesTheClickedOne)
{
    box.onclick = [](tstackedmessagebox* b, int index) { b->hidemessage(index); };
    EXPECT_EQ(box.addmessage(QStringLiteral("<I>first</I>")), 0);
    EXPECT_EQ(box.addmessage(QStringLiteral("<I>second</I>")), 1);
    ASSERT_EQ(box.count(), 2);
    QWidget* first = box.messagewidget(0);
    QWidget* second = box.messagewidget(1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_LT(second->geometry().bottom(), first->geometry().top());   // stacked upwards
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(box.count(), 1);
    // Indexes close up after a removal: the second message is now 0, while the widget pointer
    // taken earlier still refers to it.
    EXPECT_EQ(box.html(0), QStringLiteral("<I>second</I>"));
    // The remaining message moves down into the freed place.
    VO_TRY_COMPARE(second->geometry().bottom(), first->geometry().bottom());
    box.clear();
    EXPECT_EQ(box.count(), 0);
}

TEST_F(StackedMessageBox, MessagesStayBetweenTheMinimumAndMaximumTime)
{
    box.fminimumduration = 4000;
    box.fmaximumduration = 10000;
    // 4100 lies between the limits and comes back as it is, 500 characters are cut to the 10000
    // maximum, and an empty text gets the 4000 minimum.
    EXPECT_EQ(box.duration(QStringLiteral("<br /><I>ok</I>")), 4100);
    EXPECT_EQ(box.duration(QString(500, QLatin1Char('x'))), 10000);
    EXPECT_EQ(box.duration(QString()), 4000);
    box.fminimumduration = 30;
    box.fmaximumduration = 40;
    box.addmessage(QStringLiteral("gone soon"));
    EXPECT_EQ(box.count(), 1);
    VO_TRY_COMPARE_WITH_TIMEOUT(box.count(), 0, 2000);
}

TEST_F(StackedMessageBox, IdxImagesComeFromTheBoxImageList)
{
    timagelist images(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    images.add(red);
    box.setimages(&images);
    box.addmessage(QStringLiteral("<img src=\"idx:0\" align=\"middle\"/> text"), Qt::black);
    const QImage shown = box.messagewidget(0)->grab().toImage();
    // The picture has 16 * 16 = 256 red pixels; the bound of 240 lets up to 16 differ at the
    // edges.
    EXPECT_GE(countpixels(shown, qRgb(255, 0, 0)), 16 * 16 - 16);
    box.addmessage(QStringLiteral("<img src=\"idx:5\"/> none"), Qt::black);   // no such image: nothing drawn
    EXPECT_EQ(countpixels(box.messagewidget(1)->grab().toImage(), qRgb(255, 0, 0)), 0);
}

TEST_F(StackedMessageBox, RegistrationEndsWithTheBox)
{
    EXPECT_EQ(registeredsystemmessages(), nullptr);
    {
        tstackedmessagebox main;
        registersystemmessages(&main);
        EXPECT_EQ(registeredsystemmessages(), &main);
    }
    EXPECT_EQ(registeredsystemmessages(), nullptr);
}

TEST(ImageList, ImagesKeepTheListSizeAndUpdatesCanBeHeld)
{
    timagelist list(20, 12);
    QSignalSpy changed(&list, &timagelist::changed);
    // Two images go in and one text is refused inside the block, yet endupdate() gives a single
    // signal.
    list.beginupdate();
    EXPECT_EQ(list.addsvg(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                         "<rect width=\"40\" height=\"40\" fill=\"#00FF00\"/></svg>")),
              0);
    EXPECT_EQ(list.addsvg(QStringLiteral("not svg")), -1);
    EXPECT_EQ(list.add(QImage(5, 5, QImage::Format_ARGB32)), 1);
    EXPECT_EQ(changed.count(), 0);
    list.endupdate();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.image(0).size(), QSize(20, 12));
    EXPECT_EQ(list.image(1).size(), QSize(20, 12));
    EXPECT_EQ(list.image(0).pixel(10, 6) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(list.image(2).isNull());
    EXPECT_TRUE(list.image(-1).isNull());
}
