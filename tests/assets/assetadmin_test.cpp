// Asset administration and the profile and user links of the asset
// management grid, against the fake hub.

#include "assets/assetadmin.h"

#include "assetmanagefrme_fixture.h"
#include "comms/zqsecurity.h"
#include "data/addeditopener.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/dateselectfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "support/fakefunctions.h"

#include <QAction>
#include <QDate>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

namespace {

// Checks what the asset grid asks, shows and sends when assets are added, deleted, unlinked or
// linked to profiles. The fixture swaps the grid's messages, questions and date popup for
// functions that record each text and reply from the members answer and chosen. A grid test serves
// a package, lets makegrid() load it, calls one of the grid's methods, then compares the recorded
// texts and the messages the hub received; a rise in table requests shows a reload. The first test
// needs no hub and checks field rows and identification texts directly.
Qt::KeyboardModifiers heldkeys = Qt::NoModifier;
// Stands in for the real keyboard: a test holds Ctrl down by assigning heldkeys. SetUp clears the
// value, so a key held in one test does not reach the next.
Qt::KeyboardModifiers readkeys() { return heldkeys; }

QStringList captions(Taddeditform& form)
{
    QStringList out;
    for (int i = 0; i < form.fieldcount(); ++i)
        out << form.field(i)->caption;
    return out;
}

class AssetAdmin : public AssetPanelFixture
{
protected:
    FakeFunctions functions{hub};
    std::unique_ptr<adataaddeditopener> opener;
    std::unique_ptr<Tassetmanageframe> grid;
    // A reference to the shared options, not a copy: what SetUp changes stays changed for later
    // tests until TearDown writes the held values back.
    aoptionsobj& opts = options();
    std::uint8_t heldlevel = 0;
    std::uint16_t heldfunctions = 0;
    bool heldsiteadmin = false;
    QStringList questions, told, popups, dates;
    bool answer = true;
    // The date popup's answer: nothing (cancelled) or the UTC date.
    std::optional<std::uint32_t> chosen = 123456u;

    void SetUp() override
    {
        AssetPanelFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        heldlevel = opts.userlevel;
        heldfunctions = opts.userfunctions;
        heldsiteadmin = opts.opensiteadmin;
        // An agent level user whose only function right is the administration bit.
        opts.userlevel = ulagent;
        opts.userfunctions = 1u << ufadmin;
        opts.opensiteadmin = true;
        heldkeys = Qt::NoModifier;
        setkeyboardshiftstatesource(readkeys);
        opener = std::make_unique<adataaddeditopener>(ds.get());
        setaddeditopener(opener.get());
    }
    void TearDown() override
    {
        AssetPanelFixture::TearDown();
        // The registered pointer is cleared before the opener it points to is destroyed.
        setaddeditopener(nullptr);
        opener.reset();
        setkeyboardshiftstatesource(nullptr);
        opts.userlevel = heldlevel;
        opts.userfunctions = heldfunctions;
        opts.opensiteadmin = heldsiteadmin;
    }
    // The base class does not know the grid member, so this override is its way to destroy the
    // grid.
    void destroypanels() override { grid.reset(); }

    void makegrid(int type, std::uint32_t id, bool usermanager = false)
    {
        // The package must have been served before this call, since the load at the end requests
        // it. The replacement functions are set before loading, so nothing raised during the load
        // opens a real dialog through them.
        grid = std::make_unique<Tassetmanageframe>();
        grid->adminallowed = true;
        grid->fshowmessage = [this](const QString& text, ataskicons, bool) { told << text; };
        grid->fadminconfirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        grid->fgroupmessage = [this](QWidget*, int kind, const QString& text) {
            popups << QStringLiteral("%1 %2").arg(kind).arg(text);
        };
        grid->fdatepopup = [this](const QString& caption, adateresult& r) {
            // The caption is recorded before the reply is chosen, so a cancelled popup also
            // appears in dates. On cancel the result is left untouched.
            dates << caption;
            if (!chosen)
                return false;
            r.valid = true;
            r.startgmt = *chosen;
            return true;
        };
        grid->resize(900, 500);
        grid->show();
        grid->SetUserManager(usermanager);
        grid->loadassetmanagerecords(std::uint8_t(type), id, korg, 0, 0, QString(), false, QString());
        // An idle spinner alone is not enough; the flag proves that data has arrived.
        VO_TRY_VERIFY(!grid->mainspinner->active() && grid->firstdataloaded);
    }
    // What the service received for a function name: the payload element unpacked.
    QStringList received(const QString& dataid, const QString& element = QStringLiteral("PACDATA"))
    {
        // Each item is the first two characters of the message, a space and the element's text,
        // such as "08 <RD>123456</RD>...", in the order the hub lists them. Deletions carry their
        // text in IDFLDS instead of the default PACDATA.
        QStringList out;
        for (const auto& r : hub.received()) {
            const QString mdata = FakeHub::requestField(r, QStringLiteral("mdata"));
            if (getxmltag(mdata, QStringLiteral("DATAID")) == dataid)
                out << mdata.left(2) + QLatin1Char(' ') + unpackifpacked(getxmltag(mdata, element));
        }
        return out;
    }
    int tablerequests() { return service.count(QStringLiteral("ASSETTABLE")); }
    void current(int recno)
    {
        // The view is addressed by row, so the record number is first turned into its row in the
        // source.
        grid->datagrid->setCurrentIndex(grid->mainsource->index(grid->mainsource->rowofrecno(recno), 0));
    }
    void selectrows(QTableView* view, const QList<int>& rows)
    {
        // Select adds to the selection without clearing it, so the rows add up in the loop; only
        // the selection left from before has to be cleared.
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

} // namespace

TEST(AssetAdminTexts, FieldRowsIdentificationsAndLists)
{
    // No vehicle element: the built-in fields, ordered by caption.
    const QList<aassetfielddef> builtin = assetvehiclefields(QStringLiteral("<driver><x>X,x,C,5,0</x></driver>"), QString());
    QStringList names;
    for (const auto& f : builtin)
        names << f.caption;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Chassis No"), QStringLiteral("Colour"), QStringLiteral("Comment"),
                                  QStringLiteral("Engine No"), QStringLiteral("Make"), QStringLiteral("Model"),
                                  QStringLiteral("Registration")}));

    Taddeditform form(nullptr);
    // Each element holds caption, field name, type letter and two numbers. Type Q yields no row,
    // so five definitions give four rows, sorted by caption after the fixed Description row.
    const QString profile = QStringLiteral("<vehicle><a>Service,service,D,10,0</a><b>Weird,weird,Q,5,0</b>"
                                           "<c>Seats,seats,N,3,0</c><d>Load,load,F,8,2</d><e>Hired,hired,L,5,0</e></vehicle>");
    addassetfieldrows(&form, assetvehiclefields(profile, QString()), QString(), {});
    EXPECT_EQ(captions(form), (QStringList{QStringLiteral("Description"), QStringLiteral("Hired"), QStringLiteral("Load"),
                                           QStringLiteral("Seats"), QStringLiteral("Service")}));
    EXPECT_EQ(form.field(0)->maxtextwidth, 30);
    // With no stored value a row starts from its type's default: True for L, 0.0 for F, 0 for N
    // and today for D.
    EXPECT_EQ(form.field(1)->Data, QStringLiteral("True"));
    EXPECT_EQ(form.field(2)->Data, QStringLiteral("0.0"));
    EXPECT_EQ(form.field(3)->Data, QStringLiteral("0"));
    EXPECT_EQ(form.field(3)->selecttype, etspinedit);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form.field(4)->selecttype, etdate);
    // The C locale keeps the day and month names English whatever the machine's settings.
    EXPECT_EQ(form.field(4)->Data, QLocale::c().toString(today, QStringLiteral("ddd dd MMM yyyy")));
    EXPECT_EQ(form.field(4)->hiddendata, QString::number(date2int(EncodeDateTime(today, QTime(0, 0)))));
    EXPECT_TRUE(form.field(4)->usehidden);

    // An edit shows the packed day and keeps that day at 00:00 hidden.
    Taddeditform edit(nullptr);
    // The time of 15:20 is there to be dropped: the hidden value below must be the same day at
    // 00:00.
    const std::uint32_t stored = date2int(EncodeDateTime(QDate(2026, 3, 4), QTime(15, 20)));
    addassetfieldrows(&edit, assetvehiclefields(profile, QString()), QStringLiteral("TRUCK"),
                      [&](const QString& f) { return f == QLatin1String("service") ? QString::number(stored) : QString(); });
    EXPECT_EQ(edit.field(4)->Data, QStringLiteral("Wed 04 Mar 2026"));
    EXPECT_EQ(edit.field(4)->oldhiddendata, QString::number(date2int(EncodeDateTime(QDate(2026, 3, 4), QTime(0, 0)))));
    EXPECT_EQ(edit.field(0)->OldData, QStringLiteral("TRUCK"));

    const QString add = assetaddidentification(2, 12);
    ASSERT_TRUE(add.startsWith(QLatin1String("*PACKED*")));
    // The type stays decimal while the organisation becomes eight hex digits: 12 gives 0000000C.
    // An edit puts the asset in front in the same form, so 255 gives 000000FF.
    EXPECT_EQ(unpackagemsg(add.mid(8)), QStringLiteral("<IDS-1>2</IDS-1><IDS-2>0000000C</IDS-2><IDS-3>1</IDS-3>"));
    EXPECT_EQ(unpackifpacked(asseteditidentification(255, 3, 12)),
              QStringLiteral("<IDS-1>000000FF</IDS-1><IDS-2>3</IDS-2><IDS-3>0000000C</IDS-3><IDS-4>1</IDS-4>"));
    // The two spaces after TRUCK 5 must be gone from the delete list. Elements are numbered from 0
    // by position, while the asset numbers 17 and 23 are the content.
    const QList<aassetlistrow> rows{{17, QStringLiteral("TRUCK 5  ")}, {23, QStringLiteral("VAN 2")}};
    EXPECT_EQ(assetdeletelist(rows), QStringLiteral("<D0><DD-1>17</DD-1><DD-2>TRUCK 5</DD-2></D0>"
                                                    "<D1><DD-1>23</DD-1><DD-2>VAN 2</DD-2></D1>"));
    EXPECT_EQ(assetidlist(rows), QStringLiteral("<D0>17</D0><D1>23</D1>"));
}

TEST_F(AssetAdmin, NewAssetDialogHasTheBuiltInRowsAndEmptyDescriptionIsRefused)
{
    servepackage(aotorg, korg, 3);
    makegrid(aotorg, korg);
    QStringList rows;
    QString title, prep;
    // A start value that differs from the expected 0, so the check fails if the dialog function
    // never runs.
    int check = -2;
    QString error;
    // Runs in place of the modal dialog. The form is examined here and its texts copied out, as it
    // need not exist after newasset() returns. Returning 0, the value of QDialog::Rejected, closes
    // it without accepting.
    grid->fdialogexec = [&](QDialog* dialog) {
        auto* form = dynamic_cast<Taddeditform*>(dialog);
        if (!form)
            return 0;
        rows = captions(*form);
        title = form->windowTitle();
        prep = form->fprepdata;
        // The form is checked as it opened, with nothing typed into Description.
        check = grid->asset_precheckadd(form);
        error = form->field(0)->errormsg;
        return 0;
    };
    grid->newasset();
    EXPECT_EQ(title, QStringLiteral("Add Vehicle"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Description"), QStringLiteral("Chassis No"), QStringLiteral("Colour"),
                                 QStringLiteral("Comment"), QStringLiteral("Engine No"), QStringLiteral("Make"),
                                 QStringLiteral("Model"), QStringLiteral("Registration")}));
    // 00000457 is the organisation 1111 in hex: 4 * 256 + 5 * 16 + 7.
    EXPECT_EQ(unpackifpacked(prep), QStringLiteral("<IDS-1>2</IDS-1><IDS-2>00000457</IDS-2><IDS-3>1</IDS-3>"));
    EXPECT_EQ(check, 0);
    EXPECT_EQ(error, QStringLiteral("Description cannot be left empty"));
}

TEST_F(AssetAdmin, DeleteNeedsCtrlIsRefusedForUsersAndReloadsAfterTheOrganisationsOk)
{
    servepackage(aotorg, korg, 3);
    makegrid(aotorg, korg);
    current(1);
    // Without Ctrl only the hint appears: no question is asked and nothing is sent.
    grid->deleteasset();
    EXPECT_EQ(told, QStringList{QStringLiteral("Press CTRL key + DEL to delete asset off the system")});
    EXPECT_TRUE(received(QStringLiteral("ASSETDELETE"), QStringLiteral("IDFLDS")).isEmpty());

    heldkeys = Qt::ControlModifier;
    // Counted before the deletion, so that the wait at the end sees only a reload that follows it.
    const int before = tablerequests();
    grid->deleteasset();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to delete \"Asset 001\" Off the SYSTEM ?")});
    EXPECT_EQ(received(QStringLiteral("ASSETDELETE"), QStringLiteral("IDFLDS")),
              QStringList{QStringLiteral("04 <RT>2</RT><RID>00000457</RID><DD><D0><DD-1>1</DD-1><DD-2>Asset 001</DD-2></D0></DD>")});
    VO_TRY_VERIFY(tablerequests() > before);
}

TEST_F(AssetAdmin, UserRequestorCannotDeleteAndOneUnlinkAsksNothing)
{
    servepackage(aotuser, kuser, 3);
    makegrid(aotuser, kuser);
    // Ctrl is held, so the refusal below comes from the user requestor and not from the missing
    // key.
    heldkeys = Qt::ControlModifier;
    current(2);
    grid->deleteasset();
    EXPECT_EQ(told, QStringList{QStringLiteral("Assets cannot be removed from a User Profile. Edit Organisation or "
                                               "Visual Profiles to remove assets")});

    const int before = tablerequests();
    grid->trackingunlinkasset();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(dates, QStringList{QStringLiteral(" Unlink Date")});
    // RD is the date the popup returned, the default 123456, and D0 is the current asset, 2.
    EXPECT_EQ(received(QStringLiteral("ASSETDEVICEREMOVE")),
              QStringList{QStringLiteral("08 <RD>123456</RD><DD><D0>2</D0></DD>")});
    VO_TRY_VERIFY(tablerequests() > before);

    // A cancelled popup sends nothing.
    chosen.reset();
    // The popup now reports a cancel, which has to stop the request before it reaches the hub.
    grid->videounlinkasset();
    EXPECT_TRUE(received(QStringLiteral("VIDEODEVICEREMOVE")).isEmpty());
}

TEST_F(AssetAdmin, AllAssetsFlagOnlyForProfilesAndWithTheRight)
{
    servepackage(aotorg, korg, 3);
    makegrid(aotorg, korg);
    grid->Allassetlinkbtn();
    EXPECT_TRUE(questions.isEmpty());
    // makegrid() builds the new grid before its assignment frees the old one, so without this
    // reset both would exist for a moment.
    grid.reset();

    servepackage(aotvisualprofile, kprofile, 3);
    makegrid(aotvisualprofile, kprofile);
    // The requestor is now a profile, so only the missing right can keep the question away.
    grid->adminallowed = false;
    grid->Allassetlinkbtn();
    EXPECT_TRUE(questions.isEmpty());
    grid->adminallowed = true;
    // The question takes the profile's name from this caption.
    grid->listcaption->setText(QStringLiteral("Drivers"));
    const int before = tablerequests();
    grid->Allassetlinkbtn();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to Link All assets to Drivers")});
    // RP is the profile 3333 and OP the organisation 1111.
    EXPECT_EQ(received(QStringLiteral("SETUPALLASSETS")),
              QStringList{QStringLiteral("08 <RP>3333</RP><OP>1111</OP><SF>True</SF>")});
    VO_TRY_VERIFY(tablerequests() > before);
}

TEST_F(AssetAdmin, ProfileLinkWaitsForTheActivateDate)
{
    servepackage(aotvisualprofile, kprofile, 3);
    makegrid(aotvisualprofile, kprofile);
    chosen.reset();
    const int before = tablerequests();
    // The popup is shown and cancelled, so the call returns false, sends no link and causes no
    // reload.
    EXPECT_FALSE(grid->executesendprofilerequest(QStringLiteral("<A1><A1-1>0</A1-1><A1-2>9</A1-2></A1>")));
    EXPECT_EQ(dates, QStringList{QStringLiteral(" Activate Date")});
    EXPECT_TRUE(received(QStringLiteral("PROFILELINK")).isEmpty());
    EXPECT_EQ(tablerequests(), before);

    chosen = 777u;
    EXPECT_TRUE(grid->executesendprofilerequest(QStringLiteral("<A1><A1-1>0</A1-1><A1-2>9</A1-2></A1>")));
    // The chosen 777 travels in DT, and the list passed in stands unchanged inside PD.
    EXPECT_EQ(received(QStringLiteral("PROFILELINK")),
              QStringList{QStringLiteral("08 <RP>3333</RP><OP>1111</OP><AT>1</AT><DT>777</DT>"
                                         "<PD><A1><A1-1>0</A1-1><A1-2>9</A1-2></A1></PD>")});
}

TEST_F(AssetAdmin, RemovingThreeProfileLinksSendsTheirLinkIds)
{
    tpackagegridtables t;
    t.withuserlinks = true;
    // The second value is the link number expected in the message. Zed has a 1 in the third place
    // and another organisation, and is not among the three rows of the profiles table.
    t.userlinks = {{QStringLiteral("Alpha"), 7, 0, korg, QStringLiteral("Own")},
                   {QStringLiteral("Bravo"), 8, 0, korg, QStringLiteral("Own")},
                   {QStringLiteral("Charlie"), 9, 0, korg, QStringLiteral("Own")},
                   {QStringLiteral("Zed"), 21, 1, 2222, QStringLiteral("Other")}};
    servepackage(aotuser, kuser, 3, t);
    makegrid(aotuser, kuser, true);
    // Rows 0 to 2 are selected further down, so the test stops here if they are not there.
    ASSERT_EQ(grid->profiles->rowCount(), 3);

    // The menu's text depends on the grid it was opened over, so that grid is set before the popup
    // handler runs. It is then set again for the profile grid, which also decides what the click
    // removes.
    grid->fuserlinkpopupgrid = grid->externalusergrid;
    grid->userlinkpopupPopup();
    EXPECT_EQ(grid->RemoveUserProfileLinks->text(), QStringLiteral("Remove External Users Links"));

    grid->fuserlinkpopupgrid = grid->userprofilegrid;
    grid->userlinkpopupPopup();
    EXPECT_EQ(grid->RemoveUserProfileLinks->text(), QStringLiteral("Remove Visual Profile Links"));
    selectrows(grid->userprofilegrid, {0, 1, 2});
    grid->RemoveUserProfileLinksClick();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to unlink the selected Profiles ?")});
    // D0 to D2 count the selected rows, while DD-1 holds the link numbers 7, 8 and 9. One question
    // covers all three.
    EXPECT_EQ(received(QStringLiteral("USERPROFILEUNLINK")),
              QStringList{QStringLiteral("08 <RP>4444</RP><OP>1111</OP><LT>0</LT><DD><D0><DD-1>7</DD-1></D0>"
                                         "<D1><DD-1>8</DD-1></D1><D2><DD-1>9</DD-1></D2></DD>")});
}
