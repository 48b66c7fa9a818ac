#include "support/qtwait.h"
#include "comms/addeditcomms.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_link.h"
#include "comms/commsobject_request.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <mutex>
#include <stdexcept>

namespace {

// The add/edit dialog on an engine logged on to the fake hub, its saves going
// out as "05" requests and the hub's answers coming back through the request
// object's threads.
class AddEditComms : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<addeditcommsengine> comms;
    QPointer<Taddeditform> form;
    QStringList infos;

    std::mutex lock;
    QStringList saves;  // mdata of every "05" in order
    // What the hub answers the n-th save with (reply id and data); none: silence.
    std::function<QStringList(int n, const QString& rid, quint16 rno)> answer;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            int n = 0;
            {
                std::lock_guard g(lock);
                saves << FakeHub::requestField(r, "mdata");
                n = int(saves.size());
            }
            return answer ? answer(n, FakeHub::requestField(r, "rid"),
                                   quint16(FakeHub::requestField(r, "rno").toUInt()))
                          : QStringList{};
        });
        ASSERT_TRUE(logontofakehub(*engine, hub));
        comms = std::make_unique<addeditcommsengine>(engine.get());
    }
    void TearDown() override
    {
        delete form.data();
        comms.reset();
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    QStringList sent()
    {
        std::lock_guard g(lock);
        return saves;
    }
    // Name "a" (typed over with "b") at 1, a category at 2, Type (hidden 7 to 8) at 3.
    void openadd(const std::function<void()>& beforeok = {})
    {
        form = openaddedit(nullptr, efuncadd, QStringLiteral("<ID>7</ID>"), {}, {}, {});
        form->fmanualclose = true;
        form->fclosetime = 1;
        form->fcommsengine = comms.get();
        form->frequestID = QStringLiteral("AGENTS");
        form->fshowinfo = [this](const QString& info) { infos << getxmltag(info, QStringLiteral("TXT")); };
        form->addeditobject(QStringLiteral("Name"), QString(), QStringLiteral("a"), QStringLiteral("a"),
                            QStringLiteral("Name"), QString(), 0, buildspinrecord(), etsimple);
        form->addeditobject(QStringLiteral("Contact"), QString(), QString(), QString(), QString(), QString(), 0,
                            buildspinrecord(), etcategory);
        form->addeditobject_EX(QStringLiteral("Type"), QStringLiteral("Contact"), QStringLiteral("Two"), QString(),
                               QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("UserType"),
                               QStringLiteral("<D1>One</D1><D2>Two</D2><*DROPVALUES*>7;8</*DROPVALUES*>"), true,
                               false, 0, buildspinrecord(), etdroplist);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        auto* name = qobject_cast<QLineEdit*>(form->editorof(0));
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("b"));
        if (beforeok)
            beforeok();
        QTest::mouseClick(form->okbtn, Qt::LeftButton);
    }
    static QString save(const char* fupd)
    {
        return QStringLiteral("02<DATAID>AGENTS</DATAID><IDFLDS><ID>7</ID></IDFLDS><FUPD>") +
               QString::fromLatin1(fupd) +
               QStringLiteral("</FUPD><SDATA>"
                              "<FI_1><FI_1-1>name</FI_1-1><FI_1-2>b</FI_1-2><FI_1-3>a</FI_1-3></FI_1>"
                              "<FI_3><FI_3-1>usertype</FI_3-1><FI_3-2>8</FI_3-2><FI_3-3>7</FI_3-3></FI_3>"
                              "</SDATA>");
    }
};

TEST_F(AddEditComms, AddGoesToTheHubAndItsConfirmationClosesTheDialog)
{
    answer = [](int, const QString& rid, quint16 rno) {
        return QStringList{FakeHub::dataElement(rid, rno, "04", QString())};
    };
    openadd();
    ASSERT_TRUE(hub.waitForCount("05", 1));
    const FakeHub::Received request = hub.receivedWithId("05").at(0);
    EXPECT_EQ(FakeHub::requestField(request, "mdata"), save("False"));
    EXPECT_EQ(FakeHub::requestField(request, "rno"), "1");
    EXPECT_EQ(FakeHub::requestField(request, "rid"), form->requestcomms->requestobjectid());
    EXPECT_EQ(FakeHub::requestField(request, "ssid"), engine->EncryptedSSID());

    // confirmed, then the request object runs out of open requests: OK
    VO_TRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->fchangesmade);
    EXPECT_TRUE(infos.isEmpty());

    // the dialog's request object leaves the engine with the dialog
    const QString id = form->requestcomms->requestobjectid();
    ASSERT_NE(engine->findRequestObject(id), nullptr);
    delete form.data();
    EXPECT_EQ(engine->findRequestObject(id), nullptr);
}

TEST_F(AddEditComms, QuestionAnsweredYesIsResentForced)
{
    answer = [](int n, const QString& rid, quint16 rno) {
        if (n == 1)
            return QStringList{FakeHub::dataElement(
                rid, rno, "05", "<Q>Name exists. Save anyway?</Q><F>nomatch</F><S></S><V></V><H></H>")};
        return QStringList{FakeHub::dataElement(rid, rno, "04", QString())};
    };
    QStringList asked;
    openadd([&] {
        form->fyesnodialogproc = [&](const QString& q) {
            asked << q;
            return true;
        };
    });
    VO_TRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    EXPECT_EQ(asked, QStringList{"Name exists. Save anyway?"});
    EXPECT_EQ(sent(), (QStringList{save("False"), save("True")}));
    const auto requests = hub.receivedWithId("05");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(FakeHub::requestField(requests[1], "rno"), "2");
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(AddEditComms, LossOfCommunicationsEndsTheWait)
{
    openadd();  // the hub stays silent
    ASSERT_TRUE(hub.waitForCount("05", 1));
    ASSERT_FALSE(form->grid->isEnabled());
    // The hub goes away for good (no reconnection brings the comms back before
    // the second OK). The command connection itself declares the comms down: set
    // by hand, a connection pass that has not yet seen the drop would set them
    // active again.
    hub.closeListener();
    hub.dropConnections();
    VO_TRY_VERIFY_WITH_TIMEOUT(!engine->CommsActive(), 20000);
    VO_TRY_COMPARE(infos, QStringList{"Request has been cancelled"});
    VO_TRY_VERIFY(form->grid->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->fcommsrequestid.load(), 0);
    EXPECT_FALSE(form->requestcomms->awaitingresponse());

    // no comms: the next OK is refused at once and the dialog stays idle
    QTest::mouseClick(form->okbtn, Qt::LeftButton);
    VO_TRY_COMPARE(infos.size(), 2);
    EXPECT_EQ(infos.at(1), "Unable to send request");
    EXPECT_EQ(engine->LastErrorMessage(), "Communications to Velmora Platform currently unavailable");
    EXPECT_TRUE(form->grid->isEnabled());
}

TEST_F(AddEditComms, ChannelIsRefusedOrSilencedWhenTheEngineWillNotServeIt)
{
    std::atomic<int> calls{0};
    aaddeditrequesthandlers counting;
    counting.processrequestmessage = [&](const QString&) { ++calls; };

    engine->setClosed(true);
    EXPECT_THROW(comms->addRequestObject(QString(), counting), std::runtime_error);
    engine->setClosed(false);
    ASSERT_NE(engine->addRequestObject("TAKEN", {}, {}, {}), nullptr);
    EXPECT_THROW(comms->addRequestObject("TAKEN", counting), std::runtime_error);

    // Removed while the engine is closed: it keeps the object, but its replies
    // no longer reach the handlers.
    aaddeditrequest* channel = comms->addRequestObject(QString(), counting);
    const QString id = channel->requestobjectid();
    auto deliver = [&] {
        const QString payload = "00" + FakeHub::dataElement(id, 0, "04", QString());
        engine->receiveclientdata(nullptr, FakeHub::frame(vo::codepage::toBytes(payload), 1));
    };
    deliver();
    ASSERT_TRUE(hub.waitFor([&] { return calls.load() == 1; }));
    engine->setClosed(true);
    comms->removeRequestObject(id);
    engine->setClosed(false);
    ASSERT_NE(engine->findRequestObject(id), nullptr);
    deliver();
    QTest::qWait(50);
    EXPECT_EQ(calls.load(), 1);
}

} // namespace
