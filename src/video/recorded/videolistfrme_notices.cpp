// The stored-video list's change notices: each applied to the local table
// (storedvideonotice), then the tree rebuilt in place and the pickers told.

#include "video/recorded/videolistfrme.h"

#include "video/recorded/storedvideonotice.h"

#include "data/faultlog.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/sqlitedb.h"

void Tvideolistframe::storedvideochange(const QString& text)
{
    if (fstopping || !fdb)
        return;
    try {
        if (!fdb->tableExists(tablename()))
            return;
        if (vo::videolist::applystoredvideonotice(*fdb, tablename(), text) != vo::videolist::anoticeresult::applied)
            return;
        // A burst of notices is rebuilt once, when the window's thread is free again.
        if (frebuildqueued)
            return;
        frebuildqueued = true;
        QMetaObject::invokeMethod(this, [this] {
            frebuildqueued = false;
            if (fstopping)
                return;
            nocleartableflag = true;
            tablesloaded();
            if (SystemNotifyEngine)
                SystemNotifyEngine->sendnotifymsg(this, snrtstorevideopanel, snmidstoredvideorefresh, ftableprefix);
        }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        fault("storedvideochange", e);
    }
}

void Tvideolistframe::fullvideorefresh(const QString& text)
{
    if (fstopping)
        return;
    const auto s = vo::videolist::noticenumber(getxmltag(text, QStringLiteral("sdate")));
    const auto e = vo::videolist::noticenumber(getxmltag(text, QStringLiteral("edate")));
    if (!s || !e) {
        logfaults(QStringLiteral("Tvideolistframe.fullvideorefresh : dates are not numbers"));
        return;
    }
    if (*s <= rreqedate && *e >= rreqsdate) {
        nocleartableflag = true;
        triggerdatarequest();
    }
}
