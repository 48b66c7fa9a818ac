// Nodes of the real tree dragged onto the SMS account form of an agent's
// modem user: what the form accepts while the drag passes and what the drop
// adds.

#include "siteadmin_fixture.h"

#include "data/datafiles_tables.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/smsformfixture.h"
#include "data/smsmodemaccessfrm.h"
#include "foundation/DnDfunc.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "support/fakeside.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>

namespace {

class SiteAdminSmsDrop : public SmsFormFixture
{
protected:
    FakeSide side;
    LocalOpener opener;
    std::unique_ptr<acommsdownloadchannel> download;
    std::unique_ptr<Tsiteadminframe> frame;
    QPointer<Tsmsmodemaccessform> form;
    aoptionsobj held = options();

    void SetUp() override
    {
        SmsFormFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        setaddeditopener(&opener);
        aoptionsobj& o = options();
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = 1u << ufadmin;

        tsarows rows = standardrows();
        rows.orgs << QStringLiteral("19,6,'Other Org','',0");
        writesatables(*ds.systemdb, rows);
        frame = std::make_unique<Tsiteadminframe>(nullptr, engine.get());
        frame->fuserlevel = [] { return std::uint8_t(ulsystem); };
        frame->loadtablestimerTimer();

        // The modem user 77 of Agent X (5), administered at agent level, with
        // an account for the blocked organisation already.
        sms.setTableDownload(QStringLiteral("SMSCLIENTACCOUNTS"), side.address(), QStringLiteral("accounts.zip"));
        form = new Tsmsmodemaccessform(nullptr, engine.get());
        smsmodemaccessform = form;
        side.setFile(QStringLiteral("accounts.zip"),
                     smsaccountspackage(dir.filePath(QStringLiteral("server.db")), form->tableprefix(),
                                        QStringLiteral("(77, 2, 18, 'Blocked Org', 0, 1, 0, 0, 10)")));
        ASSERT_EQ(opensmsmodemaccessform(nullptr, engine.get(), 77, 5, QStringLiteral("Modem One"), ulagent),
                  form.data());
        ASSERT_TRUE(waitUntil([&] { return form->accounts().size() == 1 && !form->mainspinner->active(); }));
    }
    void TearDown() override
    {
        delete form.data();
        frame.reset();
        options() = held;
        setaddeditopener(nullptr);
        registerdownloadchannel(nullptr);
        download.reset();
        SmsFormFixture::TearDown();
    }
    tsiteadminnode* node(std::initializer_list<const char*> path) { return treenode(*frame, path); }
    // The tree's own drag payload over the form's drop panel.
    bool dragover()
    {
        std::unique_ptr<QMimeData> data(frame->model->mimeData({}));
        if (!data)
            return false;
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->droppanel, &e);
        return e.isAccepted();
    }
    bool drop()
    {
        std::unique_ptr<QMimeData> data(frame->model->mimeData({}));
        if (!data || !dragover())
            return false;
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->droppanel, &e);
        return e.isAccepted();
    }
};

} // namespace

TEST_F(SiteAdminSmsDrop, AnOrganisationOfTheAgentIsAddedAndOthersAreRefused)
{
    tsiteadminnode* orgy = node({"Agents", "Agent X", "Organisations", "Org Y"});
    tsiteadminnode* blocked = node({"Agents", "Agent X", "Organisations", "Blocked Org"});
    tsiteadminnode* other = node({"Agents", "Blocked Agent", "Organisations", "Other Org"});
    ASSERT_TRUE(orgy && blocked && other);

    // An account of agent level takes organisations of its own agent only;
    // a selection holding a label is no drag at all.
    enum aoutcome { nodrag, refused, accepted };
    const struct
    {
        const char* name;
        std::vector<tsiteadminnode*> nodes;
        aoutcome outcome;
    } drags[] = {
        {"the agent's organisation", {orgy}, accepted},
        {"an organisation of another agent", {other}, refused},
        {"one of them of another agent", {orgy, other}, refused},
        {"the agent itself", {node({"Agents", "Agent X"})}, refused},
        {"a system user", {node({"Users", "sup"})}, refused},
        {"the agent's Organisations label", {node({"Agents", "Agent X", "Organisations"})}, nodrag},
        {"an organisation's Users label", {node({"Agents", "Agent X", "Organisations", "Org Y", "Users"})}, nodrag},
    };
    for (const auto& d : drags) {
        treeselect(*frame, d.nodes);
        std::unique_ptr<QMimeData> data(frame->model->mimeData({}));
        EXPECT_EQ(data != nullptr, d.outcome != nodrag) << d.name;
        if (data)
            EXPECT_EQ(dragover(), d.outcome == accepted) << d.name;
    }

    // Both organisations of the agent dropped: the one without an account is added.
    onaddedit = [](Taddeditform* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Add SMS Accounts"));
        dlg->okbtnClick();
    };
    treeselect(*frame, {orgy, blocked});
    ASSERT_TRUE(drop());
    ASSERT_TRUE(waitUntil([&] { return form->accounts().size() == 2 && !form->mainspinner->active(); }));
    const auto sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTSADD"));
    ASSERT_EQ(sent.size(), 1u);
    // Tree order: Blocked Org (element 0), Org Y (element 1).
    EXPECT_TRUE(sent[0].payload.endsWith(
        QStringLiteral("<clients><A1><CD-1>2</CD-1><CD-2>17</CD-2><CD-3>Org Y</CD-3></A1></clients>")))
        << sent[0].payload.toStdString();
}
