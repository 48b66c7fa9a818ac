// The asset management grid's popup menu, its rows as selection texts and the
// function bar's asset menu button.
#include "assets/assetcommands.h"
#include "assets/assetmanagefrme.h"
#include "assets/assetmenu.h"
#include "assets/assetselections.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "platform/db/dataset.h"

#include <QAction>
#include <QCursor>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QToolButton>


aselectionrow Tassetmanageframe::selectionrowof(int recno) const
{
    aselectionrow row;
    if (!mainqopen() || recno < 1 || recno > mainq->recordCount())
        return row;
    auto value = [&](const char* field) {
        const int column = mainq->fieldIndex(QLatin1String(field));
        return column < 0 ? QVariant() : mainq->cell(recno, column);
    };
    row.assetid = std::uint32_t(value("assetid").toLongLong());
    row.description = RTrim(value("description").toString());
    row.device = std::uint32_t(value("device").toLongLong());
    row.videodevice = std::uint32_t(value("videodevice").toLongLong());
    row.devtype = static_cast<adevicetype>(value("devtype").toInt());
    row.videodevtype = static_cast<adevicetype>(value("videodevtype").toInt());
    row.recno = recno;
    return row;
}

QList<aselectionrow> Tassetmanageframe::selectedrows() const
{
    QList<aselectionrow> rows;
    if (!mainqopen() || !datagrid || !datagrid->selectionModel())
        return rows;
    // The selection's ranges in the order the operator made them, each record once.
    QSet<int> seen;
    for (const QItemSelectionRange& range : datagrid->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const int recno = mainsource->recnoofrow(r);
            if (seen.contains(recno))
                continue;
            const aselectionrow row = selectionrowof(recno);
            if (row.recno != 0) {
                seen.insert(recno);
                rows << row;
            }
        }
    return rows;
}

QString Tassetmanageframe::selectiontext(const char* method, bool whilestopping, const aselectionbuilder& build) const
{
    try {
        if ((stopping && !whilestopping) || !mainqopen() || mainq->isEmpty() || mainspinner->active())
            return QString();
        const aselectionrow current = selectionrowof(currentrecno());
        return build(selectedrows(), current.recno ? &current : nullptr);
    } catch (const std::exception& e) {
        fault(QLatin1String(method), &e);
        return QString();
    }
}

void Tassetmanageframe::buildgenericselected(QString& text)
{
    text = selectiontext("buildgenericselected", true, ::buildgenericselected);
}

void Tassetmanageframe::buildgenericassetidselected(QString& text)
{
    text = selectiontext("buildgenericassetidselected", true, ::buildgenericassetidselected);
}

aassetmenuinputs Tassetmanageframe::menuinputs() const
{
    aassetmenuinputs in = operatormenuinputs(adminallowed, mainqopen() && !mainq->isEmpty(), holdorgid);
    if (in.hasrows) {
        const aselectionrow row = selectionrowof(currentrecno());
        in.devtype = row.devtype;
        in.device = row.device;
        in.videodevice = row.videodevice;
    }
    in.groupeditshown = groupeditpanel && !groupeditpanel->isHidden();
    return in;
}

void Tassetmanageframe::assetpopupPopup()
{
    try {
        QPointer<Tassetmanageframe> self(this);
        buildassetgridmenu(assetpopupmenu, [self](const QString& item, QAction* action) {
            if (self && self->fcommands)
                self->fcommands->execute(item, action);
        });
        gridassetpopupset(assetpopupmenu, menuinputs());
        // "Del" alone while a group is edited (it removes members), else Ctrl+Del.
        if (QAction* del = findassetmenuitem(assetpopupmenu, QStringLiteral("Deletemenu")))
            del->setShortcut(QKeySequence(fdeleteshortcut));
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetpopupPopup"), &e);
    }
}

void Tassetmanageframe::assetmenubtnClick()
{
    if (stopping)
        return;
    assetpopupPopup();
    assetpopupmenu->popup(assetmenubtn->mapToGlobal(QPoint(0, assetmenubtn->height() + 2)));
}

void Tassetmanageframe::installassetmenu()
{
    fcommands = std::make_unique<tassetgridcommands>(this);
    contextmenu = [this](const QPoint& globalpos) {
        assetpopupPopup();
        assetpopupmenu->popup(globalpos);
    };
    connect(assetmenubtn, &QToolButton::clicked, this, [this] { assetmenubtnClick(); });
    installdrops();
    connect(datagrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { datagridDblClick(datagrid->viewport()->mapFromGlobal(QCursor::pos())); });
}
