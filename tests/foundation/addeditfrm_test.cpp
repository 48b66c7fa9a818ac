/*
 * Runs the add/edit dialog against a fake communications engine, or in local mode without one, and
 * checks what it sends, shows and returns. A click on OK passes the fields to the fake request
 * object; the test then plays the server by calling the stored handlers on another thread. What
 * the dialog does on its own thread as a result needs the event loop, hence the waiting macros
 * after a reply, while values stored directly by the handler are checked at once. Fields are added
 * before the dialog is shown, and editors are fetched after it.
 */
#include "support/qtwait.h"
#include "foundation/addeditfrm.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_dates.h"
#include "platform/debuglog/debuglog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QMimeData>
#include <QSpinBox>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <mutex>
#include <thread>

namespace {
// Stands in for the communications engine's request object: records what the
// dialog sends and lets the test answer on a thread of its own, as the
// request object does.
class fakerequest : public aaddeditrequest
{
public:
    // A refused send returns before anything is recorded, so messages() and the request number
    // count accepted sends alone. The first accepted send gets number 1.
    bool sendmessage(const QString& text, bool, int timeoutms) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (refuse)
                return false;
            sent << text;
            lasttimeout = timeoutms;
            ++rno;
            awaiting = true;
        }
        // a reply that arrives while the message is still being handed over
        if (duringsend)
            duringsend();
        // duringsend has run by now, on the caller's thread and outside the lock, so it may call
        // messages() or a handler without locking the mutex twice.
        return true;
    }
    std::int16_t responserequestno() const override { return rno; }
    bool awaitingresponse() const override { return awaiting; }
    QString requestobjectid() const override { return QStringLiteral("RQ1"); }
    // Returns a copy made under the lock, so a test can index it while another send is under way.
    QStringList messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    // Filled when the dialog asks the engine for a request object. Until then there is nothing for
    // a test to call, so a send or a fetch has to come first.
    aaddeditrequesthandlers handlers;
    std::mutex mutex;
    QStringList sent;
    bool refuse = false;
    std::function<void()> duringsend;
    int lasttimeout = 0;
    // Atomic because the dialog may read both from the request thread while the test thread
    // changes them, without taking the mutex.
    std::atomic<std::int16_t> rno{0};
    std::atomic<bool> awaiting{false};
};

// Hands out the address of its own member, so the dialog must give the request back by id and not
// delete it. The ids given back are kept in removed.
class fakeengine : public aaddeditcommsengine
{
public:
    aaddeditrequest* addRequestObject(const QString&, aaddeditrequesthandlers handlers) override
    {
        request.handlers = std::move(handlers);
        ++made;
        return &request;
    }
    void removeRequestObject(const QString& id) override { removed << id; }
    fakerequest request;
    int made = 0;
    QStringList removed;
};

// Runs fn on a thread of its own, as the request object's processing thread.
void onrequestthread(const std::function<void()>& fn)
{
    // The join means that the handler has finished when this returns, so results it stored itself
    // can be read without a lock. Work it posted to the dialog's thread is still waiting. A
    // handler that blocked until that thread answered would hang here, as the thread sits in the
    // join.
    std::thread t(fn);
    t.join();
}

// Owns one dialog and one engine per test. A test calls make(), adds its fields, calls show(), and
// then works through line(), reply() and complete().
class AddEdit : public ::testing::Test
{
protected:
    // Builds the dialog for one mode. With a server it is wired to the fake engine and its
    // messages go to infos and notices; without one it is put in local mode, where OK is settled
    // by callbacks and nothing is sent.
    Taddeditform* make(aeditfunctiontype mode, bool server = true)
    {
        form = openaddedit(nullptr, mode, QStringLiteral("<ID>7</ID>"), {}, {}, {});
        // The tests read the result and the fields after the dialog has closed, and TearDown
        // deletes it, so the form must outlive its own closing.
        form->fmanualclose = true;
        if (server) {
            form->fcommsengine = &engine;
            form->frequestID = QStringLiteral("AGENTS");
            // The information text arrives wrapped in tags; just the TXT part is kept for
            // comparison.
            form->fshowinfo = [this](const QString& info) { infos << getxmltag(info, QStringLiteral("TXT")); };
            form->fnotifyproc = [this](const QString& text) { notices << text; };
        } else {
            form->flocaladdedit = true;
        }
        return form;
    }
    void show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    // Gives null for rows whose editor is not itself a line edit, such as combo boxes or the
    // composite editors with a button. Those tests cast editorof() themselves or search it for the
    // inner line edit.
    QLineEdit* line(int index) { return qobject_cast<QLineEdit*>(form->editorof(index)); }
    // Plays the server: two hexadecimal digits give the kind of reply, and the rest is its body,
    // optionally led by an rno tag.
    void reply(const QString& message)
    {
        onrequestthread([&] { engine.request.handlers.processrequestmessage(message); });
    }
    // Clears awaiting before calling the handler, so the dialog finds the request settled when it
    // is told of the completion. Without an earlier 04 reply this means finished but not
    // confirmed.
    void complete()
    {
        engine.request.awaiting = false;
        onrequestthread([&] { engine.request.handlers.requestscompleted(&engine.request); });
    }
    // Deletes the dialog while the engine still exists, because its destructor gives the request
    // object back to the engine. If a test has already deleted the form, the QPointer is null and
    // the delete does nothing.
    void TearDown() override { delete form.data(); }

    fakeengine engine;
    QPointer<Taddeditform> form;
    QStringList infos, notices;
};
} // namespace

TEST_F(AddEdit, AddSendsFieldsByPositionAroundACategory)
{
    make(efuncadd);
    form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("a"), QStringLiteral("a"),
                        QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
    // A category takes a position but sends no element: Name is field 1, the category is 2, and
    // Type therefore goes out as FI_3.
    form->addeditobject(QStringLiteral("Contact"), QString(), QString(), QString(), QString(), QString(), 0,
                        buildspinrecord(), etcategory);
    // Shows the text Two but carries the hidden values 8 (new) and 7 (old). The message must hold
    // the hidden values and not the text.
    form->addeditobject_EX(QStringLiteral("Type"), QStringLiteral("Contact"), QStringLiteral("Two"), QString(),
                           QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("UserType"),
                           QStringLiteral("<D1>One</D1><D2>Two</D2><*DROPVALUES*>7;8</*DROPVALUES*>"), true, false, 0,
                           buildspinrecord(), etdroplist);
    show();
    QLineEdit* name = line(0);
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("b"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 1);
    // Kind 02 is an add. In each element -1 is the field name in lower case, -2 the new value and
    // -3 the old one. The ID passed at opening comes back inside IDFLDS, and FUPD tells whether
    // the save is forced.
    const QString expected = QStringLiteral(
        "02<DATAID>AGENTS</DATAID><IDFLDS><ID>7</ID></IDFLDS><FUPD>False</FUPD><SDATA>"
        "<FI_1><FI_1-1>name</FI_1-1><FI_1-2>b</FI_1-2><FI_1-3>a</FI_1-3></FI_1>"
        "<FI_3><FI_3-1>usertype</FI_3-1><FI_3-2>8</FI_3-2><FI_3-3>7</FI_3-3></FI_3>"
        "</SDATA>");
    EXPECT_EQ(engine.request.messages().first(), expected);
    EXPECT_EQ(engine.request.lasttimeout, 60000);
    EXPECT_FALSE(form->grid->isEnabled()); // busy while waiting
    // The number the fake gave to its first accepted send. The dialog keeps it to know which
    // request is outstanding.
    EXPECT_EQ(form->fcommsrequestid.load(), 1);

    // confirmed: the success callback once, then the close timer ends the
    // dialog with OK
    int successes = 0;
    form->fsuccesscomplete = [&](Taddeditform* f) {
        ++successes;
        EXPECT_TRUE(f->isVisible());
    };
    // A short close time, set before the confirmation, because the completed request starts the
    // timer that closes the dialog.
    form->fclosetime = 1;
    reply(QStringLiteral("04<rno>1</rno>"));
    complete();
    VO_TRY_VERIFY(!form->isVisible());
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->fchangesmade);
}

TEST_F(AddEdit, ConfirmedAddWithContinueToAddClearsAndStaysOpen)
{
    make(efuncadd);
    form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("default"), QString(),
                        QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
    // Clearing the fields and staying open are separate settings: this one resets the values,
    // while the ticked box below keeps the dialog open after a confirmed add.
    form->fclearallafteradd = true;
    form->fclosetime = 1;
    form->setcontiniousadd(true);
    show();
    form->continueadd->setChecked(true);
    line(0)->selectAll();
    QTest::keyClicks(line(0), QStringLiteral("first"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 1);
    // A confirmation without an rno tag counts as well.
    reply(QStringLiteral("04"));
    complete();
    VO_TRY_VERIFY(form->grid->isEnabled());
    VO_TRY_COMPARE(line(0)->text(), QStringLiteral("default"));
    EXPECT_TRUE(form->isVisible());
    // The permission to close is taken back for the next add, while fchangesmade stays true so
    // that the caller still learns that something was saved.
    EXPECT_FALSE(form->oktoclose);
    EXPECT_TRUE(form->fchangesmade);
}

TEST_F(AddEdit, QuestionAnsweredYesResendsForcedThenNextSaveIsNot)
{
    make(efuncedit);
    form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("old"), QStringLiteral("old"),
                        QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
    QString asked;
    form->fyesnodialogproc = [&](const QString& q) {
        asked = q;
        return true;
    };
    QStringList sqls;
    // Guards sqls, as the runner may be called on a thread other than the one that checks the
    // list.
    std::mutex sqllock;
    form->ftableprefix = QStringLiteral("T5");
    form->fexecutesqlproc = [&](const QString& sql) {
        std::lock_guard<std::mutex> lock(sqllock);
        sqls << sql;
    };
    show();
    line(0)->selectAll();
    QTest::keyClicks(line(0), QStringLiteral("new"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 1);
    EXPECT_TRUE(engine.request.messages()[0].startsWith(QStringLiteral("03")));
    EXPECT_TRUE(engine.request.messages()[0].contains(QStringLiteral("<FUPD>False</FUPD>")));

    // Kind 05 asks a question. F names the field that V and H apply to; nomatch fits no field
    // here, so the stored values stay as they are and just the answer matters.
    reply(QStringLiteral("05<Q>Name exists. Save anyway?</Q><F>nomatch</F><S>UPDATE x</S><V>v</V><H>h</H>"));
    // The resend follows from the yes alone, without another click on OK.
    VO_TRY_COMPARE(engine.request.messages().size(), 2);
    EXPECT_EQ(asked, QStringLiteral("Name exists. Save anyway?"));
    EXPECT_TRUE(engine.request.messages()[1].contains(QStringLiteral("<FUPD>True</FUPD>")));
    EXPECT_TRUE(engine.request.messages()[1].contains(QStringLiteral("<FI_1-2>new</FI_1-2>")));
    {
        // the question's SQL goes to the runner with the caller's prefix
        VO_TRY_VERIFY([&] { std::lock_guard<std::mutex> l(sqllock); return !sqls.isEmpty(); }());
        // Locked again after the wait: each poll above takes and frees the lock by itself, so the
        // runner can get in between two polls.
        std::lock_guard<std::mutex> l(sqllock);
        EXPECT_EQ(sqls.first(), QStringLiteral("UPDATE x<PREFIX>T5</PREFIX>"));
    }

    complete(); // not confirmed: idle again
    VO_TRY_VERIFY(form->grid->isEnabled());
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 3);
    // The force flag holds for the one resend. A later save has to start unforced, or it would
    // pass over a new question.
    EXPECT_TRUE(engine.request.messages()[2].contains(QStringLiteral("<FUPD>False</FUPD>")));
}

// New and old value are equal, so in edit mode OK has nothing to save and ends as a cancel. Add
// mode differs: RepliesAreDispatchedByKind clicks OK on untouched fields and still gets a request
// object.
TEST_F(AddEdit, UnchangedEditIsCancelAndSendsNothing)
{
    make(efuncedit);
    form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("same"), QStringLiteral("same"),
                        QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
    show();
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(engine.request.messages().isEmpty());
}

TEST_F(AddEdit, TimeOutAndCancelKeepTheDialogOpenWithItsValues)
{
    make(efuncadd);
    form->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("Name"), QString(), 0,
                        buildspinrecord(), etsimple);
    show();
    QTest::keyClicks(line(0), QStringLiteral("kept"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_FALSE(form->grid->isEnabled());
    onrequestthread([&] { engine.request.handlers.requesttimeoutproc(&engine.request); });
    VO_TRY_COMPARE(infos, QStringList{QStringLiteral("Request has Timed Out")});
    VO_TRY_VERIFY(form->grid->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->field(0)->Data, QStringLiteral("kept"));
    // Zero means that no request is outstanding, which is what makes the second time-out below
    // fall silent.
    EXPECT_EQ(form->fcommsrequestid.load(), 0);
    // a late time-out of a request no longer outstanding says nothing
    onrequestthread([&] { engine.request.handlers.requesttimeoutproc(&engine.request); });
    // Gives a wrongly posted message time to arrive. Without it the count would pass merely
    // because the event loop had not run.
    QTest::qWait(20);
    EXPECT_EQ(infos.size(), 1);

    // Sends again first, since a cancel has to find an outstanding request to be reported.
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    onrequestthread([&] { engine.request.handlers.requestcommscancel(&engine.request); });
    VO_TRY_COMPARE(infos.size(), 2);
    EXPECT_EQ(infos[1], QStringLiteral("Request has been cancelled"));
    VO_TRY_VERIFY(form->grid->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AddEdit, RepliesAreDispatchedByKind)
{
    make(efuncadd);
    form->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("Name"), QString(), 0,
                        buildspinrecord(), etsimple);
    form->addeditobject(QStringLiteral("Port"), QString(), QString(), QString(), QStringLiteral("Port"), QString(), 0,
                        buildspinrecord(), etsimple);
    QString populated, textresult;
    QStringList errors;
    form->ferrorproc = [&](const QString& text, const std::exception*) { errors << text; };
    form->fremoteflddatarecproc = [&](Taddeditform*, const QString& data) { populated = data; };
    show();
    // The add goes out even with empty fields.
    QTest::mouseClick(form->okbtn, Qt::LeftButton); // makes the request object
    reply(QStringLiteral("00<FIELDNO>port</FIELDNO><FIELDMSG>Port in use</FIELDMSG>"));
    VO_TRY_COMPARE(notices, QStringList{QStringLiteral("Port in use")});
    // The reply says port and the field is Port, so names are matched without regard to case. The
    // focus moves to that row, index 1.
    VO_TRY_COMPARE(form->focusedfield(), 1);
    reply(QStringLiteral("00<rno>3</rno>plain failure"));
    VO_TRY_COMPARE(notices.size(), 2);
    // Without field tags the whole body is the message, with the rno tag removed.
    EXPECT_EQ(notices[1], QStringLiteral("plain failure"));
    reply(QStringLiteral("1F<NAME>x</NAME>"));
    VO_TRY_COMPARE(populated, QStringLiteral("<NAME>x</NAME>"));
    EXPECT_EQ(form->freceivedremotedata(), QStringLiteral("<NAME>x</NAME>"));
    reply(QStringLiteral("20result text"));
    // Read without waiting: the handler stores the text on the request thread, and reply() returns
    // after that thread has ended.
    EXPECT_EQ(form->ftxtresultstr(), QStringLiteral("result text"));
    reply(QStringLiteral("0B<F>1</F>"));
    EXPECT_EQ(form->fresultdbfields(), QStringLiteral("<F>1</F>"));
    reply(QStringLiteral("zz")); // not a reply kind: reported, nothing else
    // Reported from within the handler, so the error is there as soon as reply() returns.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Taddeditform.processrequestmessage : ")));
    // Runs whatever the bad reply might have posted, so that the unchanged counts below mean
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(populated, QStringLiteral("<NAME>x</NAME>"));
    EXPECT_FALSE(form->oktoclose);
}

TEST_F(AddEdit, NoServerOrRefusedSendLeavesTheDialogIdle)
{
    make(efuncadd);
    form->fcommsengine = nullptr;
    form->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("Name"), QString(), 0,
                        buildspinrecord(), etsimple);
    show();
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    VO_TRY_COMPARE(infos, QStringList{QStringLiteral("Error : Unable to create server communications")});
    // The same dialog goes on to use the engine, so the engine is looked up at each save and a
    // first failure is not final.
    form->fcommsengine = &engine;
    engine.request.refuse = true;
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    VO_TRY_COMPARE(infos.size(), 2);
    EXPECT_EQ(infos[1], QStringLiteral("Unable to send request"));
    // A refused send has to enable the grid again itself, because no reply, time-out or completion
    // will follow to do it.
    EXPECT_TRUE(form->grid->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AddEdit, CurrentDataIsFetchedAtShowInRequestEditMode)
{
    make(efuncreqedit);
    form->fdatapopulaterequestmsg = QStringLiteral("0E<DATAID>AGENTS</DATAID>");
    form->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("Name"), QString(), 0,
                        buildspinrecord(), etsimple);
    // updateeditdata sets the current and the old value together. The fetched text then counts as
    // unchanged, and OK without typing would not save it.
    form->fremoteflddatarecproc = [](Taddeditform* f, const QString& data) {
        f->updateeditdata(0, getxmltag(data, QStringLiteral("NAME")));
    };
    // a command-ok while the fetch is being handed over does not count
    engine.request.duringsend = [this] { engine.request.handlers.processrequestmessage(QStringLiteral("04")); };
    // Showing the dialog sends the fetch, and the hook set above delivers a 04 before sendmessage
    // has returned.
    show();
    VO_TRY_COMPARE(engine.request.messages(), QStringList{QStringLiteral("0E<DATAID>AGENTS</DATAID>")});
    // Taken away so that a later send is not confirmed on the spot.
    engine.request.duringsend = {};
    EXPECT_FALSE(form->oktoclose);
    EXPECT_FALSE(form->fchangesmade);
    reply(QStringLiteral("1F<NAME>Depot</NAME>"));
    VO_TRY_COMPARE(line(0)->text(), QStringLiteral("Depot"));
    EXPECT_EQ(form->field(0)->OldData, QStringLiteral("Depot"));
    // after the hand-over it does
    reply(QStringLiteral("04"));
    EXPECT_TRUE(form->oktoclose);
    // Destroying the dialog returns the request object by its id. The QPointer becomes null, so
    // TearDown has nothing left to delete.
    delete form.data();
    EXPECT_EQ(engine.removed, QStringList{QStringLiteral("RQ1")});
}

TEST_F(AddEdit, KeyFilters)
{
    make(efuncadd, false);
    form->addeditobject(QStringLiteral("City"), QString(), QString(), QString(), QStringLiteral("City"), QString(), 0,
                        buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals));
    form->addeditobject(QStringLiteral("Ports"), QString(), QString(), QString(), QStringLiteral("Ports"), QString(), 0,
                        buildspinrecord(), etsimple, {}, {}, keyroutine(aktokennumbers));
    form->addeditobject(QStringLiteral("Password"), QString(), QString(), QString(), QStringLiteral("Pw"), QString(), 0,
                        buildspinrecord(), etwpassword, {}, {}, keyroutine(akpassword));
    form->addeditobject(QStringLiteral("Hex"), QString(), QString(), QString(), QStringLiteral("Hex"), QString(), 0,
                        buildspinrecord(), etsimple, {}, {}, keyroutine(akhexnumberonly));
    show();
    struct Case { int field; const char* typed; const char* expected; };
    // Typed key by key, so the filter sees single characters: the first letter of each word is
    // raised, x is dropped from a number list, spaces are dropped from a password, and G and z are
    // dropped from hex while the case of f and A is kept.
    const Case cases[] = {
        {0, "new york", "New York"},
        {1, "29500;29501x", "29500;29501"},
        {2, "a b c", "abc"},
        {3, "0fGz9A", "0f9A"},
    };
    for (const Case& c : cases) {
        QTest::keyClicks(line(c.field), QString::fromLatin1(c.typed));
        EXPECT_EQ(line(c.field)->text(), QString::fromLatin1(c.expected)) << c.typed;
        EXPECT_EQ(form->field(c.field)->Data, QString::fromLatin1(c.expected));
    }
}

TEST_F(AddEdit, DropListsAndHiddenValues)
{
    make(efuncadd, false);
    const QString items = QStringLiteral("<D1>A</D1><D2>B</D2><D3>C</D3>");
    // The value zz is not in the list. The box shows its first item, but Data keeps zz until the
    // user picks something, so opening the dialog does not change the value.
    form->addeditobject(QStringLiteral("Pick"), QString(), QStringLiteral("zz"), QString(), QStringLiteral("Pick"),
                        items, 0, buildspinrecord(), etpicklist);
    form->addeditobject_EX(QStringLiteral("Drop"), QString(), QString(), QString(), QStringLiteral("h0"), QString(),
                           QStringLiteral("Drop"), items + QStringLiteral("<*DROPVALUES*>7;8;9</*DROPVALUES*>"), true,
                           false, 0, buildspinrecord(), etdroplist);
    form->addeditobject_EX(QStringLiteral("Plain"), QString(), QString(), QString(), QString(), QString(),
                           QStringLiteral("Plain"), items, true, false, 0, buildspinrecord(), etdroplist);
    show();
    auto* pick = qobject_cast<QComboBox*>(form->editorof(0));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->currentText(), QStringLiteral("A")); // not an item: the first shows
    EXPECT_EQ(form->field(0)->dropindex, 0);
    EXPECT_EQ(form->field(0)->Data, QStringLiteral("zz"));

    auto* drop = qobject_cast<QComboBox*>(form->editorof(1));
    drop->setCurrentIndex(2);
    // Hidden values go by position: index 2 of 7;8;9 is 9.
    EXPECT_EQ(form->field(1)->hiddendata, QStringLiteral("9"));
    drop->lineEdit()->selectAll();
    QTest::keyClicks(drop->lineEdit(), QStringLiteral("typed"));
    EXPECT_EQ(form->field(1)->Data, QStringLiteral("typed"));
    // Typed text that is no item has no index, yet the hidden value of the last pick stays. Code
    // reading hiddendata has to look at dropindex as well.
    EXPECT_EQ(form->field(1)->dropindex, -1);
    EXPECT_EQ(form->field(1)->hiddendata, QStringLiteral("9"));

    qobject_cast<QComboBox*>(form->editorof(2))->setCurrentIndex(2);
    // With no list of hidden values the index itself becomes the hidden value.
    EXPECT_EQ(form->field(2)->hiddendata, QStringLiteral("2"));
}

TEST_F(AddEdit, LocalModeValidationOneRowEnterAndSizes)
{
    make(efuncadd, false);
    form->addeditobject(QStringLiteral("Folder"), QString(), QString(), QString(), QStringLiteral("Folder"), QString(),
                        0, buildspinrecord(), etsimple);
    int validations = 0;
    // The validator returns the index of the row at fault, with its errormsg set, or -1 when all
    // is well. Returning 0 for the first row therefore means failure, not success.
    form->fvalidateproc = [&](Taddeditform* f) {
        ++validations;
        if (f->field(0)->Data.isEmpty()) {
            f->field(0)->errormsg = QStringLiteral("A folder is needed");
            return 0;
        }
        return -1;
    };
    show();
    EXPECT_EQ(form->width(), 300); // short rows: the minimum width
    QTest::keyClick(line(0), Qt::Key_Return);
    EXPECT_EQ(validations, 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lastinfomessage(), QStringLiteral("A folder is needed"));
    // the message stacks over the dialog with the 32-pixel information icon
    // for 2 to 4 seconds; a click hides it
    ASSERT_EQ(form->messagebox->count(), 1);
    const QString html = form->messagebox->html(0);
    // idx:0 refers to entry 0 of the box's image list, so the list has to be set for the icon to
    // show; the next two checks look at that.
    EXPECT_EQ(html, QStringLiteral("<br /><img src=\"idx:0\" align=\"middle\"/> <I>A folder is needed </I>"
                                   "&nbsp;&nbsp;<br /><br />"));
    ASSERT_NE(form->messagebox->images(), nullptr);
    EXPECT_EQ(form->messagebox->images()->image(0).size(), QSize(32, 32));
    EXPECT_GE(form->messagebox->duration(html), 2000);
    EXPECT_LE(form->messagebox->duration(html), 4000);
    // The time on screen grows with the length of the text, between the limits checked above.
    EXPECT_GT(form->messagebox->duration(QString(500, QLatin1Char('x'))), form->messagebox->duration(html));
    QWidget* shown = form->messagebox->messagewidget(0);
    ASSERT_NE(shown, nullptr);
    QTest::mouseClick(shown, Qt::LeftButton);
    EXPECT_EQ(form->messagebox->count(), 0);
    QTest::keyClicks(line(0), QStringLiteral("/tmp"));
    QTest::keyClick(line(0), Qt::Key_Return); // one row: Enter confirms
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The local result uses the field name as the tag with its case kept, unlike the lower-case
    // names in a server message.
    EXPECT_EQ(form->buildresultstring(), QStringLiteral("<Folder>/tmp</Folder>"));
}

TEST_F(AddEdit, ManyRowsScrollAndContinueToAddClears)
{
    make(efuncadd, false);
    for (int i = 0; i < 12; ++i)
        form->addeditobject(QStringLiteral("Row %1").arg(i), QString(), QStringLiteral("d%1").arg(i), QString(),
                            QStringLiteral("f%1").arg(i), QString(), 0, buildspinrecord(), etsimple);
    int adds = 0;
    // Saves one entry in local mode and returns -1 for success, after which the dialog clears
    // itself for the next one.
    form->flocalmultiaddproc = [&](Taddeditform*) {
        ++adds;
        return -1;
    };
    form->fclearallafteradd = true;
    form->setcontiniousadd(true);
    show();
    EXPECT_EQ(form->grid->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Twelve rows must not stretch the window to their full height; the grid scrolls instead.
    EXPECT_LT(form->height(), 12 * form->editorof(0)->sizeHint().height());
    form->continueadd->setChecked(true);
    line(0)->selectAll();
    QTest::keyClicks(line(0), QStringLiteral("changed"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    EXPECT_EQ(adds, 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->fchangesmade);
    // Both the editor and the field have to go back to the default. If just one did, the next add
    // would save something other than what is shown.
    EXPECT_EQ(line(0)->text(), QStringLiteral("d0"));
    EXPECT_EQ(form->field(0)->Data, QStringLiteral("d0"));
}

TEST_F(AddEdit, ForcedPositionAndClickPointCancelEachOther)
{
    make(efuncadd, false);
    form->setforcedposition(QPoint(300, 400));
    EXPECT_TRUE(form->fforcedposition);
    form->setclickpoint(QPoint(10, 10));
    EXPECT_FALSE(form->fforcedposition);
    EXPECT_TRUE(form->fclickposactive);
    form->setforcedposition(QPoint(300, 400));
    EXPECT_FALSE(form->fclickposactive);
    form->addeditobject(QStringLiteral("A"), QString(), QString(), QString(), QStringLiteral("A"), QString(), 0,
                        buildspinrecord(), etsimple);
    show();
    EXPECT_EQ(form->frameGeometry().left(), 300);
    // The forced point is the lower left corner of the frame, so the window grows upwards from it:
    // with a height of 120 the top would be at 280.
    EXPECT_EQ(form->frameGeometry().top() + form->frameGeometry().height(), 400);
}

TEST_F(AddEdit, HintListAndEditButtonFillTheField)
{
    make(efuncadd, false);
    form->addeditobject(QStringLiteral("Host"), QString(), QString(), QString(), QStringLiteral("Host"), QString(), 0,
                        buildspinrecord(), etsimple, {}, {}, 0, false,
                        QStringLiteral("<H1>Local;127.0.0.1 </H1><H2>Office;10.0.0.5</H2>"));
    form->addeditobject(QStringLiteral("Pick"), QString(), QString(), QString(), QStringLiteral("Pick"), QString(), 0,
                        buildspinrecord(), etellipsis,
                        [](Taddeditform*, taeditobject* f, QPoint, int width) {
                            EXPECT_GT(width, 0);
                            // The routine changes just the field. The dialog copies the value into
                            // the editor afterwards, as the last check shows.
                            f->Data = QStringLiteral("chosen");
                        });
    show();
    line(0)->setFocus();
    QTest::keyClick(line(0), Qt::Key_I, Qt::ControlModifier);
    auto* hints = form->findChild<QTreeWidget*>(QStringLiteral("hintlist"));
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->topLevelItemCount(), 2);
    // The column text has spaces around the address, but the field must receive it trimmed.
    EXPECT_EQ(hints->topLevelItem(0)->text(1), QStringLiteral(" 127.0.0.1 "));
    // The test selects no row first, so Return takes the one that is current when the list opens,
    // the first.
    QTest::keyClick(hints, Qt::Key_Return);
    EXPECT_EQ(form->field(0)->Data, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(line(0)->text(), QStringLiteral("127.0.0.1"));

    auto* pickeditor = form->editorof(1);
    auto* pickline = pickeditor->findChild<QLineEdit*>();
    ASSERT_NE(pickline, nullptr);
    pickline->setFocus();
    // Ctrl+Space works as the row's edit button and runs the routine given with the field.
    QTest::keyClick(pickline, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(form->field(1)->Data, QStringLiteral("chosen"));
    EXPECT_EQ(pickline->text(), QStringLiteral("chosen"));
}

// Focus runs in order from Cancel to the first row, down the rows and on to OK, and Backtab goes
// the other way. Return acts like Tab between rows.
TEST_F(AddEdit, TabAndEnterMoveBetweenRowsAndButtons)
{
    make(efuncadd, false);
    for (const char* name : {"A", "B"})
        form->addeditobject(QString::fromLatin1(name), QString(), QString(), QString(), QString::fromLatin1(name),
                            QString(), 0, buildspinrecord(), etsimple);
    show();
    line(0)->setFocus();
    QTest::keyClick(line(0), Qt::Key_Return); // not the last row: next row
    EXPECT_EQ(form->focusedfield(), 1);
    QTest::keyClick(line(1), Qt::Key_Tab); // last row: OK
    EXPECT_TRUE(form->okbtn->hasFocus());
    QTest::keyClick(form->okbtn, Qt::Key_Backtab); // from OK back to the last row
    EXPECT_EQ(form->focusedfield(), 1);
    line(0)->setFocus();
    QTest::keyClick(line(0), Qt::Key_Backtab); // first row: Cancel
    EXPECT_TRUE(form->cancelbtn->hasFocus());
    QTest::keyClick(form->cancelbtn, Qt::Key_Tab); // from Cancel to the first row
    EXPECT_EQ(form->focusedfield(), 0);
    form->okbtn->setFocus();
    QTest::keyClick(form->okbtn, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(AddEdit, YesToAQuestionOnTheOnlyChangedFieldSavesAgainForced)
{
    make(efuncedit);
    form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("old"), QStringLiteral("old"),
                        QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
    // Runs a yes without showing a box, so the resend comes straight from the reply.
    form->fyesnodialogproc = [](const QString&) { return true; };
    show();
    line(0)->selectAll();
    QTest::keyClicks(line(0), QStringLiteral("new"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 1);
    // the question makes the stored value equal to the new one
    reply(QStringLiteral("05<Q>?</Q><F>Name</F><S></S><V>new</V><H></H>"));
    VO_TRY_COMPARE(engine.request.messages().size(), 2);
    const QString resend = engine.request.messages()[1];
    EXPECT_TRUE(resend.startsWith(QStringLiteral("03")));
    EXPECT_TRUE(resend.contains(QStringLiteral("<FUPD>True</FUPD>")));
    // New and old are now equal, which in a normal edit would end as a cancel. The forced resend
    // has to skip that comparison, or the user's yes would save nothing.
    EXPECT_TRUE(resend.contains(QStringLiteral("<FI_1-2>new</FI_1-2><FI_1-3>new</FI_1-3>")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->grid->isEnabled()); // waiting for the answer to the resend
}

TEST_F(AddEdit, EditorValuesBecomeTheSavedFieldData)
{
    make(efuncadd);
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
    // packed: days since 2000-01-01 in the high 15 bits, seconds of the day below
    const auto packed = [](const QDate& d, const QTime& t) {
        // A day has at most 86399 seconds, which fits below bit 17 (131072), so the parts never
        // overlap. 2026-03-01 09:00 is day 9556 and second 32400: 9556 * 131072 + 32400 =
        // 1252556432.
        return QString::number(quint32(QDate(2000, 1, 1).daysTo(d)) << 17 | quint32(t.msecsSinceStartOfDay() / 1000));
    };
    const QString startpacked = packed(start.date(), start.time());
    // Ties the formula above to the program's own conversion, so a mismatch shows up here and not
    // in the cases below.
    ASSERT_EQ(QString::number(date2int(DateTimeToTDateTime(start))), startpacked);
    // One editor kind: the starting value, the change made through the real widget, and the text
    // expected in the message.
    struct Case
    {
        zqedittype kind;
        taespinrecord spin;
        QString initial;
        std::function<void(QWidget*)> edit;
        QString saved;
    };
    // The date case must keep the time of 09:00 and the time case must keep the day, because both
    // parts share one packed number. In the spin cases the last argument selects the
    // floating-point editor, and its first argument of 2 gives two decimals, so 2.5 is saved as
    // 2.50. The last case empties the field, which must be sent as an empty value.
    const std::vector<Case> cases = {
        {etdate, buildspinrecord(), startpacked,
         [](QWidget* w) { qobject_cast<QDateEdit*>(w)->setDate(QDate(2026, 3, 4)); },
         packed(QDate(2026, 3, 4), QTime(9, 0))},
        {ettime, buildspinrecord(), startpacked,
         [](QWidget* w) { qobject_cast<QTimeEdit*>(w)->setTime(QTime(10, 30, 15)); },
         packed(QDate(2026, 3, 1), QTime(10, 30, 15))},
        {etboolean, buildspinrecord(), QStringLiteral("False"),
         [](QWidget* w) { qobject_cast<QCheckBox*>(w)->setChecked(true); }, QStringLiteral("True")},
        {etspinedit, buildspinrecord(0, 1, 100, 0, false), QStringLiteral("3"),
         [](QWidget* w) { qobject_cast<QSpinBox*>(w)->setValue(7); }, QStringLiteral("7")},
        {etspinedit, buildspinrecord(2, 0.5, 10, 0, true), QStringLiteral("1"),
         [](QWidget* w) { qobject_cast<QDoubleSpinBox*>(w)->setValue(2.5); }, QStringLiteral("2.50")},
        {etfolder, buildspinrecord(), QStringLiteral("/old"),
         [](QWidget* w) {
             // The folder row's editor is a composite, so the line edit has to be looked up inside
             // it.
             QLineEdit* l = w->findChild<QLineEdit*>();
             l->selectAll();
             QTest::keyClicks(l, QStringLiteral("/data/maps"));
         },
         QStringLiteral("/data/maps")},
        {etsimple, buildspinrecord(), QStringLiteral("x"),
         [](QWidget* w) {
             qobject_cast<QLineEdit*>(w)->selectAll();
             QTest::keyClick(w, Qt::Key_Delete);
         },
         QString()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        form->addeditobject(QStringLiteral("F%1").arg(i), QString(), cases[i].initial, cases[i].initial,
                            QStringLiteral("F%1").arg(i), QString(), 0, cases[i].spin, cases[i].kind);
    show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QWidget* editor = form->editorof(int(i));
        ASSERT_NE(editor, nullptr) << i;
        cases[i].edit(editor);
    }
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    ASSERT_EQ(engine.request.messages().size(), 1);
    const QString sdata = getxmltag(engine.request.messages()[0], QStringLiteral("SDATA"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Elements are numbered from 1 while cases counts from 0: case 0 is FI_1, with its new
        // value in FI_1-2.
        const QString name = QStringLiteral("FI_%1").arg(i + 1);
        const QString element = getxmltag(sdata, name);
        EXPECT_EQ(getxmltag(element, name + QStringLiteral("-2")), cases[i].saved) << "kind " << int(cases[i].kind);
        // The old value must still be the initial one: editing a widget may change just the
        // current value.
        EXPECT_EQ(getxmltag(element, name + QStringLiteral("-3")), cases[i].initial) << "kind " << int(cases[i].kind);
    }
}

TEST_F(AddEdit, DragAndDropStripHandsItsEventsToTheCaller)
{
    make(efuncadd, false);
    form->addeditobject(QStringLiteral("A"), QString(), QString(), QString(), QStringLiteral("A"), QString(), 0,
                        buildspinrecord(), etsimple);
    int overs = 0, drops = 0;
    form->fondragoverevent = [&](QDragMoveEvent* e) {
        ++overs;
        EXPECT_EQ(e->mimeData()->text(), QStringLiteral("asset 7"));
    };
    form->fondragdropevent = [&](QDropEvent* e) {
        ++drops;
        EXPECT_EQ(e->mimeData()->text(), QStringLiteral("asset 7"));
    };
    show();
    // Shown by hand, since nothing in this test makes the dialog show the strip.
    form->dndstrip->show();
    QMimeData mime;
    mime.setText(QStringLiteral("asset 7"));
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so events and mime data can live on
    // the stack. Entering must be accepted, as a real drag sends no moves or drops to a widget
    // that refuses it.
    QApplication::sendEvent(form->dndstrip, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->dndstrip, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->dndstrip, &drop);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(drops, 1);
}

TEST_F(AddEdit, DebugLogOfRepliesHoldsNoBody)
{
    make(efuncreqedit);
    form->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("Name"), QString(), 0,
                        buildspinrecord(), etsimple);
    form->fdatapopulaterequestmsg = QStringLiteral("0E<DATAID>USERS</DATAID>");
    show();
    // The fetch sent at showing registers the handlers, and it is waited for here so that it is
    // over before logging starts.
    VO_TRY_COMPARE(engine.request.messages().size(), 1);
    std::mutex loglock;
    QStringList entries;
    // The log settings are global to the process, so the old state is remembered and put back for
    // the tests that follow.
    const bool enabled = vo::debuglog::isEnabled();
    vo::debuglog::setEnabled(true);
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard<std::mutex> l(loglock);
        entries << e.title + QLatin1Char('=') + e.details;
    });
    reply(QStringLiteral("1F<rno>4</rno><PASSWORD>s3cret</PASSWORD>"));
    reply(QStringLiteral("00<FIELDNO>Name</FIELDNO><FIELDMSG>s3cret is too short</FIELDMSG>"));
    // Removed before any check can fail, because the sink refers to local variables that end with
    // this test.
    vo::debuglog::setExtraSink({});
    vo::debuglog::setEnabled(enabled);
    EXPECT_EQ(form->freceivedremotedata(), QStringLiteral("<PASSWORD>s3cret</PASSWORD>"));
    std::lock_guard<std::mutex> l(loglock);
    EXPECT_FALSE(entries.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    // The kind is logged in decimal, 0x1F = 31. The length is that of the body without the rno
    // tag: 10 + 6 + 11 = 27 characters. The entry can thus describe a reply without quoting it.
    EXPECT_TRUE(entries.contains(QStringLiteral("Taddeditform processrequestmessage=kind 31 rno 4 length 27")))
        << entries.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Remote Populate Data Received=kind 31 rno 4 length 27")));
}
