// One route point row on its own, driven through its box.
#include "webpanel/routeitemfrme.h"

#include "support/qtwait.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A row that is shown and has the focus in its box, as typing needs, with counters on its
// callbacks. The callbacks hold this object's address, so it must not be copied or moved.
struct routerow
{
    routerow()
    {
        row.OnLockChanged = [this](Trouteitemframe*) { ++lockchanges; };
        row.OnTextChange = [this](Trouteitemframe*) { ++textchanges; };
        row.OnKeyPressed = [this](Trouteitemframe* r) { keys << r->LastKeyPressed(); };
        // A new row starts hidden, and a hidden box could not take the focus.
        row.show();
        QApplication::setActiveWindow(&row);
        row.searchlabel->setFocus();
    }
    // Puts the row on a known locked point. The counters are cleared at the end, so a test counts
    // only what happens after it.
    void lockto(const QString& name)
    {
        row.setrouteinfo(ritaddress, true, setfloatpoint(18.55, -33.94), QStringLiteral("P1"), name,
                         QStringLiteral("near Harbour Road, Demo Town"), QString(), 7);
        lockchanges = textchanges = 0;
    }
    Trouteitemframe row{nullptr};
    int lockchanges = 0;
    int textchanges = 0;
    QList<int> keys;
};

TEST(routeitemframe, anewrowisemptyhiddenandunlocked)
{
    Trouteitemframe row(nullptr);
    EXPECT_TRUE(row.isHidden());
    EXPECT_FALSE(row.Locked());
    EXPECT_FALSE(row.LocationValid());
    // 200 lies outside the longitudes from -180 to 180 and so cannot be mistaken for a real place.
    EXPECT_EQ(row.Location().x, 200);
    EXPECT_EQ(row.RouteInfoType(), ritunknown);
    EXPECT_EQ(row.SearchIndex(), -1);
    EXPECT_TRUE(row.objectName().startsWith(QStringLiteral("RT")));
    // The prefix RT and eight more characters.
    EXPECT_EQ(row.objectName().size(), 10);
}

TEST(routeitemframe, typingunlocksapointandthesametextkeepsit)
{
    routerow r;
    r.lockto(QStringLiteral("Harbour Road"));
    EXPECT_TRUE(r.row.Locked());
    EXPECT_EQ(r.row.LocationLabel(), QStringLiteral("Harbour Road"));
    EXPECT_FALSE(r.row.routetypeimage->isHidden());
    EXPECT_EQ(r.row.routetypeimage->property("imageindex").toInt(), 1);

    // The same name pasted over itself: still locked, nothing to search.
    r.row.searchlabel->selectAll();
    // Replaces the selected text with the same text. The box does report a text change, which the
    // count of 3 at the end includes, but the lock compares the text and stays.
    r.row.searchlabel->insert(QStringLiteral("Harbour Road"));
    EXPECT_TRUE(r.row.Locked());
    EXPECT_EQ(r.lockchanges, 0);
    EXPECT_TRUE(r.row.SearchText().isEmpty());

    QTest::keyClick(r.row.searchlabel, Qt::Key_X);
    EXPECT_FALSE(r.row.Locked());
    EXPECT_FALSE(r.row.LocationValid());
    EXPECT_TRUE(r.row.routetypeimage->isHidden());
    EXPECT_EQ(r.lockchanges, 1);
    EXPECT_EQ(r.row.SearchText(), QStringLiteral("Harbour Roadx"));
    QTest::keyClick(r.row.searchlabel, Qt::Key_Y);
    // The lock was already gone with the first key, so the second one reports no change of it.
    EXPECT_EQ(r.lockchanges, 1);
    EXPECT_EQ(r.textchanges, 3); // the paste, then each key
}

TEST(routeitemframe, ownwritesfirenotextchange)
{
    routerow r;
    r.lockto(QStringLiteral("Harbour Road"));
    r.row.settextlabel(QStringLiteral("12 Harbour Road"));
    // The new text may be written later than the call, so it is waited for; such a write must not
    // count as typing.
    VO_TRY_COMPARE(r.row.searchlabel->text(), QStringLiteral("12 Harbour Road"));
    r.row.reset();
    EXPECT_TRUE(r.row.searchlabel->text().isEmpty());
    EXPECT_FALSE(r.row.Locked());
    EXPECT_EQ(r.row.PlaceID(), QStringLiteral("P1")); // kept by a reset
    EXPECT_EQ(r.textchanges, 0);
    EXPECT_EQ(r.lockchanges, 0);
}

TEST(routeitemframe, setlocationnamesanunlockedpointonly)
{
    routerow r;
    r.row.setlocation(setfloatpoint(18.55, -33.94));
    EXPECT_TRUE(r.row.Locked());
    EXPECT_EQ(r.row.RouteInfoType(), ritaddress);
    EXPECT_EQ(r.lockchanges, 1);
    // An unlocked point is named after its coordinates, latitude first and with five decimals,
    // though setfloatpoint takes the longitude first.
    VO_TRY_COMPARE(r.row.searchlabel->text(), QStringLiteral("-33.94000,18.55000"));
    EXPECT_EQ(r.textchanges, 0);

    // On a locked row only the coordinates move; name and lock stay as they are.
    r.row.setlocation(setfloatpoint(18.6, -33.9));
    EXPECT_EQ(r.row.Location().x, 18.6);
    // Lets a pending write of the text happen first, otherwise the check below could pass too
    // early.
    QApplication::processEvents();
    EXPECT_EQ(r.row.searchlabel->text(), QStringLiteral("-33.94000,18.55000"));
    EXPECT_EQ(r.lockchanges, 1);
}

TEST(routeitemframe, delayedlockfiresoncewitheverythinginplace)
{
    routerow r;
    // With the delay on, setrouteinfo fills in the row but leaves the locking to setlocked. That
    // call reports the lock once and uses up the delay.
    r.row.setDelayedlock(true);
    r.row.setrouteinfo(ritasset, true, setfloatpoint(18.55, -33.94), QString(), QStringLiteral("Demo Vehicle 1"),
                       QStringLiteral("at Main Road, Demo Town"), QString(), 1001);
    EXPECT_FALSE(r.row.Locked());
    EXPECT_EQ(r.lockchanges, 0);
    r.row.setlocked(true);
    EXPECT_EQ(r.lockchanges, 1);
    EXPECT_FALSE(r.row.Delayedlock());
    EXPECT_EQ(r.row.searchlabel->text(), QStringLiteral("Demo Vehicle 1"));
    // The label comes from the address, not from the vehicle's name: "at Main Road, Demo Town"
    // loses the leading word and everything from the comma on.
    EXPECT_EQ(r.row.LocationLabel(), QStringLiteral("Main Road"));
    EXPECT_EQ(r.row.routetypeimage->property("imageindex").toInt(), 0);
}

TEST(routeitemframe, aplacewithoutalocationwaitsforitsdetails)
{
    routerow r;
    int asked = 0;
    r.row.LocationInfoProc = [&](Trouteitemframe*) { ++asked; };
    r.row.setrouteinfo(ritaddress, false, setfloatpoint(200, 200), QStringLiteral("P9"),
                       QStringLiteral("Harbour Road"), QStringLiteral("Harbour Road, Demo Town"),
                       QStringLiteral("TOKEN"), 0);
    EXPECT_EQ(asked, 1);
    // The row counts as locked at once, but the callback is held back while the details are on
    // their way.
    EXPECT_TRUE(r.row.Locked());
    EXPECT_TRUE(r.row.DetailBusy());
    EXPECT_EQ(r.lockchanges, 0);
    // The position arrives while the row is still busy; only enddetailsproc releases the report,
    // so listeners find the coordinates in place.
    r.row.setlocation(setfloatpoint(18.55, -33.94));
    EXPECT_EQ(r.lockchanges, 0);
    r.row.enddetailsproc();
    EXPECT_FALSE(r.row.DetailBusy());
    VO_TRY_COMPARE(r.lockchanges, 1);
    // The search token is dropped once the details are in.
    EXPECT_TRUE(r.row.SearchToken().isEmpty());
}

TEST(routeitemframe, navigationkeysgototherow)
{
    routerow r;
    // torow tells whether the key is reported through OnKeyPressed. Plus and minus are reported
    // only with Ctrl and the keypad together; with one of the two alone they are not.
    struct acase
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool torow;
    } cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Up, Qt::NoModifier, true},
        {Qt::Key_Down, Qt::ControlModifier, true},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Plus, Qt::KeypadModifier, false},
        {Qt::Key_Minus, Qt::ControlModifier, false},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.key);
        r.keys.clear();
        r.row.searchlabel->clear();
        QTest::keyClick(r.row.searchlabel, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(r.keys.size(), c.torow ? 1 : 0);
        // Tab is among the keys, so this also proves that it does not move the focus out of the
        // box.
        EXPECT_TRUE(r.row.searchlabel->hasFocus());
    }
    EXPECT_EQ(r.row.LastKeyPressed(), int(Qt::Key_Minus));
    r.row.searchlabel->setText(QStringLiteral("abc"));
    QTest::keyClick(r.row.searchlabel, Qt::Key_Escape);
    EXPECT_TRUE(r.row.searchlabel->text().isEmpty());
}

TEST(routeitemframe, thefirstclickselectsall)
{
    routerow r;
    r.row.searchlabel->setText(QStringLiteral("Harbour Road"));
    r.row.searchlabel->clearFocus();
    // Taking the focus anew is what makes the next click count as the first. The second click, at
    // the same spot, drops the selection again.
    r.row.searchlabel->setFocus();
    QTest::mouseClick(r.row.searchlabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(r.row.searchlabel->selectedText(), QStringLiteral("Harbour Road"));
    QTest::mouseClick(r.row.searchlabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(r.row.searchlabel->selectedText().isEmpty());
}

TEST(routeitemframe, textfromanotherprogramisrefused)
{
    routerow r;
    int drops = 0;
    r.row.AssetDropProc = [&](Trouteitemframe*) { ++drops; };
    QMimeData foreign;
    // The text has the tagged form of a vehicle, yet plain text from outside must not be taken for
    // one.
    foreign.setText(QStringLiteral("<D0><DD-1>1001</DD-1><DD-2>Demo Vehicle 1</DD-2></D0>"));
    EXPECT_FALSE(r.row.acceptsdrop(&foreign));
    // Called directly although acceptsdrop has refused the data, because the drop handler has to
    // refuse it by itself as well.
    r.row.searchlabelDragDrop(&foreign);
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(r.row.ProcessData().isEmpty());
}

} // namespace
