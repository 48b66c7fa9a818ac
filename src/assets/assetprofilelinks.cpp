// The asset management grid's links: a visual profile showing all of its
// organisation's assets or only its own, assets linked to a profile, and the
// visual profiles and external users linked to a user.

#include "assets/assetadmin.h"
#include "assets/assetgroups.h"
#include "assets/assetmanagefrme.h"
#include "data/faultlog.h"
#include "foundation/dateselectfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>

// One popup menu serves both link grids. Each right click records its grid in fuserlinkpopupgrid,
// and the menu's caption and the unlink action both work from that field. The menu is a child of
// the frame, which deletes it.
void Tassetmanageframe::buildlinkcontrols()
{
    userlinkpopup = new QMenu(this);
    userlinkpopup->setObjectName(QStringLiteral("userlinkpopup"));
    LinktoExternalUser1 = userlinkpopup->addAction(QStringLiteral("Link to External User"));
    LinktoExternalUser1->setObjectName(QStringLiteral("LinktoExternalUser1"));
    LinktoExternalUser1->setVisible(false);
    RemoveUserProfileLinks = userlinkpopup->addAction(QStringLiteral("Remove User Links"));
    RemoveUserProfileLinks->setObjectName(QStringLiteral("RemoveUserProfileLinks"));
    connect(RemoveUserProfileLinks, &QAction::triggered, this, [this] { RemoveUserProfileLinksClick(); });
    // Extended selection lets several links be removed in one request.
    for (QTableView* grid : {userprofilegrid, externalusergrid}) {
        grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The grid must be stored before userlinkpopupPopup runs, since that picks the menu text
        // from it. The position arrives in viewport coordinates, so it is the viewport and not the
        // grid that maps it to the screen.
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
            fuserlinkpopupgrid = grid;
            userlinkpopupPopup();
            userlinkpopup->popup(grid->viewport()->mapToGlobal(pos));
        });
    }
    ongroupbarclick(allassetsflag, [this] { Allassetlinkbtn(); });
}

// Switches the visual profile between all assets and its own: checks state and rights, asks the
// operator, sends SETUPALLASSETS with the new setting in SF, and reloads the grid once the change
// is confirmed.
void Tassetmanageframe::Allassetlinkbtn()
{
    // The handler runs from a Qt signal, through which exceptions must not pass, so they end in
    // fault.
    try {
        setasfocused();
        if (stopping || mainspinner->active() || requestortype() != aotvisualprofile)
            return;
        // Which assets a profile shows is an administrative change like the others.
        if (!adminallowed)
            return;
        // Tag 1 means all assets are linked now, so the click unlinks them. Any other value, also
        // a property never set (which reads as 0), makes the click link them.
        const bool linkall = allassetsflag->property("tag").toInt() != 1;
        const QString question = QStringLiteral("Are you sure you want to ") +
                                 (linkall ? QStringLiteral("Link All assets to") : QStringLiteral("Unlink All assets from")) +
                                 QStringLiteral(" ") + listcaption->text();
        if (!gridask(this, question))
            return;
        QString payload = addxmltag(QString(), QStringLiteral("RP"), QString::number(holdrecordid));
        payload = addxmltag(payload, QStringLiteral("OP"), QString::number(holdorgid));
        payload = addxmltag(payload, QStringLiteral("SF"), bool2txt(linkall));
        bool ok = false;
        // Two results count here: gridsend returns false when the request could not be sent, while
        // ok tells whether it was confirmed. A request sent but not confirmed leaves the grid as
        // it is.
        if (!gridsend(this, assetadminmessage(ccfuncrequest, QStringLiteral("SETUPALLASSETS"), QStringLiteral("PACDATA"),
                                              payload),
                      true, ok)) {
            gridtell(this, QStringLiteral("Unable to send Request"), ttierror);
            return;
        }
        if (ok)
            gridreload(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Allassetlinkbtn"), &e);
    }
}

// Sets the menu up for the grid in fuserlinkpopupgrid just before it opens. The enabled state set
// here also carries the administrator right to RemoveUserProfileLinksClick, which does not test
// adminallowed itself.
void Tassetmanageframe::userlinkpopupPopup()
{
    LinktoExternalUser1->setEnabled(adminallowed);
    RemoveUserProfileLinks->setEnabled(adminallowed);
    if (fuserlinkpopupgrid == userprofilegrid)
        RemoveUserProfileLinks->setText(QStringLiteral("Remove Visual Profile Links"));
    else if (fuserlinkpopupgrid == externalusergrid)
        RemoveUserProfileLinks->setText(QStringLiteral("Remove External Users Links"));
}

// Unlinks the selected profiles or users. The grid recorded at the right click decides the query,
// the model, the wording and the link type together, so these must stay in step.
void Tassetmanageframe::RemoveUserProfileLinksClick()
{
    if (!RemoveUserProfileLinks->isVisible() || !RemoveUserProfileLinks->isEnabled() || stopping ||
        mainspinner->active())
        return;
    try {
        const bool profilelinks = fuserlinkpopupgrid == userprofilegrid;
        if (!profilelinks && fuserlinkpopupgrid != externalusergrid)
            return;
        vo::db::Query* query = profilelinks ? userprofileq : useruserq;
        tassetgridmodel* model = profilelinks ? profiles : users;
        // A closed or empty query has no link to remove, and the fallback to record 1 further down
        // relies on there being a record.
        if (!query->active() || query->isEmpty())
            return;
        const int idfield = query->fieldIndex(QStringLiteral("linkid"));
        const int namefield = query->fieldIndex(profilelinks ? QStringLiteral("descript") : QStringLiteral("username"));
        // Holds dataset record numbers, not grid rows: the model translates each row, because
        // query->cell is addressed by record.
        QList<int> recnos;
        if (fuserlinkpopupgrid->selectionModel())
            for (const QModelIndex& index : fuserlinkpopupgrid->selectionModel()->selectedRows())
                recnos << model->recnoofrow(index.row());
        const bool several = recnos.size() > 1;
        // With nothing selected the current row is taken, and without a current row the first
        // record. The question then names that one entry, so the operator sees what will go.
        if (recnos.isEmpty()) {
            const QModelIndex current = fuserlinkpopupgrid->currentIndex();
            recnos << (current.isValid() ? model->recnoofrow(current.row()) : 1);
        }
        const QString question =
            several ? QStringLiteral("Are you sure you want to unlink the selected ") +
                          (profilelinks ? QStringLiteral("Profiles") : QStringLiteral("Users")) + QStringLiteral(" ?")
                    : QStringLiteral("Are you sure you want to unlink ") +
                          (profilelinks ? QStringLiteral("profile") : QStringLiteral("user")) + QStringLiteral(" ") +
                          RTrim(query->cell(recnos.first(), namefield).toString()) + QStringLiteral(" ?");
        if (!gridask(this, question))
            return;
        QString list;
        // Elements are numbered from 0 in selection order: link ids 7 and 9 go in as D0 and D1,
        // each holding a one-item record built under DD.
        for (int i = 0; i < recnos.size(); ++i)
            list = addxmltag(list, QStringLiteral("D%1").arg(i),
                             buildxmlstr({QString::number(query->cell(recnos[i], idfield).toLongLong())},
                                         QStringLiteral("DD")));
        QString payload = addxmltag(QString(), QStringLiteral("RP"), QString::number(holdrecordid));
        payload = addxmltag(payload, QStringLiteral("OP"), QString::number(holdorgid));
        // LT tells the receiver which kind of link the ids belong to: 0 for visual profiles, 1 for
        // external users.
        payload = addxmltag(payload, QStringLiteral("LT"), profilelinks ? QStringLiteral("0") : QStringLiteral("1"));
        payload = addxmltag(payload, QStringLiteral("DD"), list);
        bool ok = false;
        if (!gridsend(this, assetadminmessage(ccfuncrequest, QStringLiteral("USERPROFILEUNLINK"), QStringLiteral("PACDATA"),
                                              payload),
                      false, ok)) {
            showgroupmessage(fgroupmessage, datagrid, ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        if (ok)
            gridreload(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("RemoveUserProfileLinksClick"), &e);
    }
}

namespace {

// Sends a link request and waits; false when not sent (told) or not confirmed.
bool sendlink(Tassetmanageframe* grid, const QString& dataid, const QString& payload)
{
    bool ok = false;
    if (!gridsend(grid, assetadminmessage(ccfuncrequest, dataid, QStringLiteral("PACDATA"), payload), true, ok)) {
        showgroupmessage(grid->fgroupmessage, grid->datagrid, ncterror, QStringLiteral("Unable to send Request"));
        return false;
    }
    // Sent but not confirmed gives false without a message from here.
    return ok;
}

} // namespace

// Links the assets in list, already built as tagged text, to the visual profile from a date the
// operator picks. True means sent and confirmed; reloading the grid is left to the caller.
bool Tassetmanageframe::executesendprofilerequest(const QString& list)
{
    try {
        if (stopping || mainspinner->active() || requestortype() != aotvisualprofile)
            return false;
        adateresult date;
        if (!gridchoosedate(this, QStringLiteral(" Activate Date"), date))
            return false;
        // Cancelling the date choice above ends quietly, whereas an accepted but invalid date is
        // reported.
        if (!date.valid) {
            showgroupmessage(fgroupmessage, datagrid, ncterror, QStringLiteral("Selected Date is invalid"));
            return false;
        }
        QString payload = addxmltag(QString(), QStringLiteral("RP"), QString::number(holdrecordid));
        payload = addxmltag(payload, QStringLiteral("OP"), QString::number(holdorgid));
        payload = addxmltag(payload, QStringLiteral("AT"), QStringLiteral("1"));
        payload = addxmltag(payload, QStringLiteral("DT"), QString::number(date.startgmt));
        payload = addxmltag(payload, QStringLiteral("PD"), list);
        return sendlink(this, QStringLiteral("PROFILELINK"), payload);
    } catch (const std::exception& e) {
        fault(QStringLiteral("executesendprofilerequest"), &e);
        return false;
    }
}

// The counterpart of executesendprofilerequest for a user: the same identifying tags and list, but
// no activation date and no AT tag, and it runs only while the requestor is a user.
bool Tassetmanageframe::executesenduserprofilerequest(const QString& list)
{
    try {
        if (stopping || mainspinner->active() || requestortype() != aotuser)
            return false;
        QString payload = addxmltag(QString(), QStringLiteral("RP"), QString::number(holdrecordid));
        payload = addxmltag(payload, QStringLiteral("OP"), QString::number(holdorgid));
        payload = addxmltag(payload, QStringLiteral("PD"), list);
        return sendlink(this, QStringLiteral("USERPROFILELINK"), payload);
    } catch (const std::exception& e) {
        fault(QStringLiteral("executesenduserprofilerequest"), &e);
        return false;
    }
}
