/*
 * Checks the dialog that fetches an asset's GSM and WIFI host settings from the hub, shows them as
 * fields and sends edited ones back. A plain test pins the texts of the request builders. The hub
 * tests call openassethostsetup, whose callback gets the dialog, and then read the recorded
 * requests: GETASSETHOSTDATA for the fetch and SETASSETHOSTDATA after a confirmed save. The opener
 * is built on the data system once that has its engine, and is taken down before both.
 */
#include "assets/assethostsetup.h"

#include "comms/commsobject_engine.h"
#include "comms/zqsecurity.h"
#include "data/addeditopener.h"
#include "data/datasystem.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AssetHostSetup, RequestsAreWrittenAsTheServiceReadsThem)
{
    EXPECT_EQ(hostrequestdata(77),
              QStringLiteral("<ReqID>ASSET</ReqID><ASSET>77</ASSET><REQOBJ>0</REQOBJ><REQTYPE>0</REQTYPE>"));
    // The blanks after the name are cut before it goes into the element.
    EXPECT_EQ(hostdragdata(77, QStringLiteral("TRUCK 77  ")),
              QStringLiteral("<D0><DD-1>77</DD-1><DD-2>TRUCK 77</DD-2></D0>"));
    const QString populate = hostpopulaterequest(77);
    EXPECT_TRUE(populate.startsWith(QLatin1String("08<DATAID>GETASSETHOSTDATA</DATAID><PACDATA>*PACKED*")));
    // The *PACKED* mark is eight characters long, so mid(8) leaves the packed body alone.
    EXPECT_EQ(unpackagemsg(getxmltag(populate, QStringLiteral("PACDATA")).mid(8)), QStringLiteral("<ASSET>77</ASSET>"));
}

class AssetHostSetupHub : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeFunctions functions{hub};
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<adataaddeditopener> opener;

    void SetUp() override
    {
        // Both roots are set before the data system is made, so whatever it resolves through them
        // lands in the temporary folder.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        engine = startfastengine();
        // An ASSERT leaves SetUp at once, so a null engine is not dereferenced below; GoogleTest
        // then skips the test body but still runs TearDown.
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        ds->fcommsengine = engine.get();
        opener = std::make_unique<adataaddeditopener>(ds.get());
        setaddeditopener(opener.get());
    }
    void TearDown() override
    {
        // The global is cleared before the opener it points to is freed, and the opener goes
        // before the engine and data system it works with.
        setaddeditopener(nullptr);
        opener.reset();
        engine.reset();
        datasystem = nullptr;
        ds.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
};

TEST_F(AssetHostSetupHub, FetchedHostsAreShownAndTheEditedOnesSaved)
{
    // The answer leaves out the WIFI host.
    functions.setAnswer(QStringLiteral("GETASSETHOSTDATA"),
                        {QStringLiteral("1F"), // kind 31, populate data
                        
                         QStringLiteral("<GSMHost>gsm.example.net</GSMHost><GSMPort>29999</GSMPort>"
                                        "<WIFIPort>29410</WIFIPort>")});
    QWidget owner;
    // An ASSERT inside the callback ends just the callback, so this flag shows afterwards that the
    // callback was reached at all.
    bool shown = false;
    const bool made = openassethostsetup(&owner, 77, QStringLiteral("TRUCK 77 "), [&](Taddeditform* dlg) {
        shown = true;
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Asset Host Setup"));
        // Rows 1 and 2 hold the GSM host and port, rows 4 and 5 the WIFI pair. Stopping here keeps
        // the indexes below in range.
        ASSERT_EQ(dlg->fieldcount(), 6);
        // The highest port number there is.
        EXPECT_EQ(dlg->field(2)->spinrecord.Max, 65535);
        // The hint offers two ready-made ports, each as a label and its value.
        EXPECT_EQ(dlg->field(5)->hintdata, QStringLiteral("<H-1>Video;29410</H-1><H-2>Plus;29999</H-2>"));
        QPointer<Taddeditform> d(dlg);
        dlg->show();
        // The values arrive from the hub after the dialog is up, so the first one is waited for;
        // the others come in the same answer and can be read at once.
        VO_TRY_COMPARE(dlg->field(1)->Data, QStringLiteral("gsm.example.net"));
        EXPECT_EQ(dlg->field(2)->Data, QStringLiteral("29999"));
        // A host the answer leaves out shows as an empty field, while its port is still filled in.
        EXPECT_EQ(dlg->field(4)->Data, QString());
        EXPECT_EQ(dlg->field(5)->Data, QStringLiteral("29410"));
        // The fetch sets both values, so a field that was just loaded does not look edited.
        EXPECT_EQ(dlg->field(1)->OldData, dlg->field(1)->Data);

        // A host holding a tag bracket is refused at its row.
        dlg->field(4)->Data = QStringLiteral("wifi<x>");
        // The result is the index of the refused row, or -1 when the rows pass.
        EXPECT_EQ(validateprefferedhost(dlg), 4);
        EXPECT_EQ(dlg->field(4)->errormsg, QStringLiteral("Host cannot contain < or >"));
        dlg->field(4)->Data = QStringLiteral("wifi.example.net");
        EXPECT_EQ(validateprefferedhost(dlg), -1);
        QString message;
        // This builds the text and sends nothing, which is why the count after the dialog is still
        // one: the fetch.
        prepareprefferedhostmsg(dlg, message);
        EXPECT_TRUE(message.startsWith(QLatin1String("08<DATAID>SETASSETHOSTDATA</DATAID><PACDATA>*PACKED*")));
    });
    EXPECT_TRUE(made);
    EXPECT_TRUE(shown);
    std::vector<FakeFunctions::Request> sent = functions.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 8);
    EXPECT_EQ(sent[0].dataid, QStringLiteral("GETASSETHOSTDATA"));
    EXPECT_EQ(sent[0].body, QStringLiteral("<ASSET>77</ASSET>"));
}

TEST_F(AssetHostSetupHub, TheSaveCarriesTheAssetAndTheFourHostElements)
{
    functions.setAnswer(QStringLiteral("GETASSETHOSTDATA"),
                        {QStringLiteral("1F"), // kind 31, populate data
                         QStringLiteral("<GSMHost>a</GSMHost><GSMPort>1</GSMPort>"
                                                              "<WIFIHost>b</WIFIHost><WIFIPort>2</WIFIPort>")});
    QWidget owner;
    openassethostsetup(&owner, 77, QStringLiteral("TRUCK 77"), [&](Taddeditform* dlg) {
        dlg->show();
        // Waiting for a fetched value first makes sure that the answer cannot arrive later and
        // overwrite the host typed below.
        VO_TRY_COMPARE(dlg->field(3 + 1)->Data, QStringLiteral("b"));
        dlg->field(1)->Data = QStringLiteral("gsm.example.net");
        // The confirmed save closes the dialog, which then frees itself: only a
        // guarded pointer may look at it afterwards.
        QPointer<Taddeditform> guarded(dlg);
        dlg->okbtnClick();
        // Two requests: the fetch from opening and the save.
        VO_TRY_VERIFY(functions.requests().size() == 2u);
        VO_TRY_VERIFY(guarded.isNull());
    });
    const std::vector<FakeFunctions::Request> sent = functions.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].dataid, QStringLiteral("SETASSETHOSTDATA"));
    // The fields left alone are sent along with the edited host. PD-2 carries the element
    // hostdragdata builds, and the host tags are in capitals here although the answer spells them
    // GSMHost and WIFIHost.
    EXPECT_EQ(sent[1].body,
              QStringLiteral("<PD-1>0</PD-1><PD-2><D0><DD-1>77</DD-1><DD-2>TRUCK 77</DD-2></D0></PD-2>"
                             "<PD-3><GSMHOST>gsm.example.net</GSMHOST><GSMPORT>1</GSMPORT>"
                             "<WIFIHOST>b</WIFIHOST><WIFIPORT>2</WIFIPORT></PD-3>"));
}
