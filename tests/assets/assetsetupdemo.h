#pragma once
// What the set-up form tests over the demonstration hub share: a data module
// over a temporary folder as the running one, with the operator's levels and
// rights put back when the scope ends, and the wait for the form's stored
// set-ups.

#include "assets/assetsetupfrm.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/options.h"
#include "data/unitfunc.h"
#include "foundation/smallbusypanel.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"

#include "support/rundata.h"

#include <QTemporaryDir>

#include <tuple>

class tsetupdemoscope
{
public:
    QTemporaryDir dir;
    Tdatasystem ds;
    aoptionsobj& o = options();

    tsetupdemoscope()
    {
        openrunningdata(ds, dir);
    }
    ~tsetupdemoscope()
    {
        std::tie(o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin, o.attributes) = saved;
        datasystem = nullptr;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    tsetupdemoscope(const tsetupdemoscope&) = delete;
    tsetupdemoscope& operator=(const tsetupdemoscope&) = delete;

private:
    decltype(std::make_tuple(o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin, o.attributes)) saved =
        std::make_tuple(o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin, o.attributes);
};

// True once the form's tables are in and its set-up object offers more than
// the defaults.
inline bool setupsloaded(Tassetsetupform& form)
{
    asetupobject* obj = form.findsetupobject();
    return form.tablemanager()->successful() && !form.mainspinner->active() && obj && obj->populated &&
           obj->profilelist.size() > 1;
}
