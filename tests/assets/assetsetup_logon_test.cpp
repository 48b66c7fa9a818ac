// The demonstration's organisation administrator logs on and opens a tile's
// "Asset Device Setup", with the rights the log-on gives it.

#include "assets/assetmenu.h"
#include "assets/assetsetupcommands.h"
#include "assets/assetsetupfrm.h"
#include "assetsetupdemo.h"
#include "comms/commsobject_engine.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/dataservices.h"
#include "data/options.h"
#include "data/unitfunc.h"
#include "demohub/demohub.h"
#include "foundation/smallbusypanel.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/mainfrm.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

// Goes from a refused log-on to a granted one, derives the rights, asks the menu rule and then
// opens the form with those same rights. Nothing is granted by hand, so a right missing from the
// log-on shows up here.
TEST(AssetSetupLogon, OrganisationAdministratorOpensTheDeviceSetupOfATile)
{
    tsetupdemoscope scope;
    aoptionsobj& o = scope.o;
    {
        tdemosettings settings;
        // Gives this account a password different from the one the supervisor uses, so the first
        // attempt below can be told apart from a valid log-on.
        settings.orgadminpassword = QStringLiteral("n0rth");
        tdemohub hub{settings};
        ASSERT_TRUE(hub.start(nullptr));
        {
            // Its own password only.
            auto refused = startdemologon(hub.port(), QStringLiteral("orgadmin"), QStringLiteral("demo"));
            ASSERT_NE(refused, nullptr);
            // Waits for the denied status itself. An inactive connection alone would prove little,
            // since it is also inactive before the log-on has been answered.
            VO_TRY_VERIFY_WITH_TIMEOUT(refused->LogonStatus() == cclosdenied, 10000);
            EXPECT_FALSE(refused->CommsActive());
        }
        auto engine = startdemologon(hub.port(), QStringLiteral("orgadmin"), QStringLiteral("n0rth"));
        ASSERT_NE(engine, nullptr);
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
        EXPECT_EQ(engine->OrgID(), tdemohub::orgid);

        // The levels and rights as the main window takes them from the log-on.
        const alogonrights rights = derivelogonrights(engine->UserAttrib());
        EXPECT_EQ(rights.userlevel, ulorg);
        EXPECT_EQ(rights.functionlevel, fladministrator);
        // Bit f of userfunctions stands for function f; the failing one is printed by number.
        for (auserfunction f : {ufadmin, uforgadmin, ufassetmanage, ufasetupview, ufasetupchange})
            EXPECT_TRUE((rights.userfunctions >> f) & 1u) << int(f);
        o.attributes = rights.attributes;
        o.userlevel = rights.userlevel;
        o.functionlevel = rights.functionlevel;
        o.userfunctions = rights.userfunctions;
        o.opensiteadmin = false; // an organisation's operator

        // The list's tile menu offers the item to this operator.
        aassetmenuinputs in;
        in.userlevel = o.userlevel;
        in.functionlevel = o.functionlevel;
        in.userfunctions = o.userfunctions;
        in.adminallowed = (o.userfunctions >> ufadmin) & 1u;
        in.hasrows = true;
        in.devtype = dtvelmoraplus;
        in.device = 1;
        // The rule returns an optional, so this accepts neither an empty result nor a false one.
        EXPECT_EQ(assetmenurule(QStringLiteral("AssetDeviceSetup1"), amclistopen, in), std::optional<bool>(true));

        acommsdownloadchannel download(engine.get());
        registerdownloadchannel(&download);
        aassetsetupcontext context;
        context.engine = engine.get();
        context.orgid = tdemohub::orgid;
        context.hasrows = true;
        // Just the first device is present, so the single command picks the plus type. With the
        // ticked list left empty, the tile itself becomes the selection.
        const aassetsetuptarget tile{101, QStringLiteral("Demo Vehicle 01"), 1, 0, dtvelmoraplus, dtnoncomms};
        QPointer<Tassetsetupform> form = assetlistdevicesetup(context, assetsetupsingle, tile, {});
        ASSERT_TRUE(form);
        EXPECT_EQ(form->holdassetid, 101u);
        // With set-up change the defaults and the stored set-ups are offered.
        VO_TRY_VERIFY(setupsloaded(*form));
        // Read after the wait above, because findsetupobject() is used here without a check for
        // null.
        QStringList names;
        for (const auto& e : form->findsetupobject()->profilelist)
            names << e.name;
        EXPECT_TRUE(names.contains(QStringLiteral("Default"))) << names.join(',').toStdString();
        ASSERT_TRUE(form->selectpage(velmora_config_speedidlebrake));
        EXPECT_EQ(form->findChild<QSpinBox*>(QStringLiteral("velmorap2f1"))->value(), 120);
        // The form goes first, then the channel's registration, then the engine, since each of
        // them depends on the next.
        delete form.data();
        registerdownloadchannel(nullptr);
        engine.reset();
    }
}
