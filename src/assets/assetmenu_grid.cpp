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


namespace {

// The columns a selection row reads, looked up once for a walk over many rows.
struct aselectioncolumns {
    // Field positions in the query. A negative one makes rowat read an empty value, so the row
    // gets 0 or an empty text there.
    int assetid, description, device, videodevice, devtype, videodevtype;
    explicit aselectioncolumns(const vo::db::Query& q)
        : assetid(q.fieldIndex(QStringLiteral("assetid"))), description(q.fieldIndex(QStringLiteral("description"))),
          device(q.fieldIndex(QStringLiteral("device"))), videodevice(q.fieldIndex(QStringLiteral("videodevice"))),
          devtype(q.fieldIndex(QStringLiteral("devtype"))), videodevtype(q.fieldIndex(QStringLiteral("videodevtype")))
    {
    }
};

// Does not check recno; both callers make sure it lies between 1 and the record count.
aselectionrow rowat(const vo::db::Query& q, const aselectioncolumns& c, int recno)
{
    auto value = [&](int column) { return column < 0 ? QVariant() : q.cell(recno, column); };
    aselectionrow row;
    // Read at 64 bits before narrowing, so an id above 2147483647 still fits the unsigned field.
    row.assetid = std::uint32_t(value(c.assetid).toLongLong());
    row.description = RTrim(value(c.description).toString());
    row.device = std::uint32_t(value(c.device).toLongLong());
    row.videodevice = std::uint32_t(value(c.videodevice).toLongLong());
    row.devtype = static_cast<adevicetype>(value(c.devtype).toInt());
    row.videodevtype = static_cast<adevicetype>(value(c.videodevtype).toInt());
    row.recno = recno;
    return row;
}

} // namespace

aselectionrow Tassetmanageframe::selectionrowof(int recno) const
{
    // Record numbers start at 1. Out of range, or with the query closed, a default row comes back,
    // and selectiontext looks at its recno to tell whether there is a current row.
    if (!mainqopen() || recno < 1 || recno > mainq->recordCount())
        return aselectionrow();
    return rowat(*mainq, aselectioncolumns(*mainq), recno);
}

QList<aselectionrow> Tassetmanageframe::selectedrows() const
{
    QList<aselectionrow> rows;
    if (!mainqopen() || !datagrid || !datagrid->selectionModel())
        return rows;
    // Looked up before the loop so that the field names are not searched again for each selected
    // row.
    const aselectioncolumns columns(*mainq);
    const int count = mainq->recordCount();
    // The selection's ranges in the order the operator made them, each record once.
    QSet<int> seen;
    for (const QItemSelectionRange& range : datagrid->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) {
            // Ranges count view rows, while the query counts records, so each row is translated
            // first. Ranges over records 4 to 6 and 5 to 7 give 4, 5, 6, 7.
            const int recno = mainsource->recnoofrow(r);
            if (recno < 1 || recno > count || seen.contains(recno))
                continue;
            seen.insert(recno);
            rows << rowat(*mainq, columns, recno);
        }
    return rows;
}

// Shared frame for the selection texts: it checks that the grid can be read, gathers the rows and
// lets build turn them into text. Failures are logged under the method name and give an empty
// text.
QString Tassetmanageframe::selectiontext(const char* method, bool whilestopping, const aselectionbuilder& build) const
{
    try {
        // The open test must come before isEmpty, which reads through mainq. Nothing is read while
        // the spinner is active.
        if ((stopping && !whilestopping) || !mainqopen() || mainq->isEmpty() || mainspinner->active())
            return QString();
        const aselectionrow current = selectionrowof(currentrecno());
        // The builder gets a pointer to a local row, valid only during the call, or null when
        // there is no current record.
        return build(selectedrows(), current.recno ? &current : nullptr);
    } catch (const std::exception& e) {
        fault(QLatin1String(method), &e);
        return QString();
    }
}

void Tassetmanageframe::buildgenericselected(QString& text)
{
    // The leading :: picks the free function; without it the name would mean this method. Passing
    // true keeps the text available while the frame is stopping.
    text = selectiontext("buildgenericselected", true, ::buildgenericselected);
}

void Tassetmanageframe::buildgenericassetidselected(QString& text)
{
    text = selectiontext("buildgenericassetidselected", true, ::buildgenericassetidselected);
}

aassetmenuinputs Tassetmanageframe::menuinputs() const
{
    aassetmenuinputs in = operatormenuinputs(adminallowed, mainqopen() && !mainq->isEmpty(), holdorgid);
    // With no rows the device fields keep their defaults, so the rules that need a particular
    // device type turn their items off.
    if (in.hasrows) {
        const aselectionrow row = selectionrowof(currentrecno());
        in.devtype = row.devtype;
        in.device = row.device;
        in.videodevice = row.videodevice;
    }
    // Asks for the panel's own hidden flag rather than isVisible, which would also be false
    // whenever a parent is not on screen.
    in.groupeditshown = groupeditpanel && !groupeditpanel->isHidden();
    return in;
}

void Tassetmanageframe::assetpopupPopup()
{
    try {
        // The handler runs later, when an item is chosen, so it holds a guarded pointer that turns
        // null if the frame has been destroyed by then.
        QPointer<Tassetmanageframe> self(this);
        buildassetgridmenu(assetpopupmenu, [self](const QString& item, QAction* action) {
            if (self && self->fcommands)
                self->fcommands->execute(item, action);
        });
        // Must follow the build, since the rules find their items by name in the finished menu.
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
    // Opens 2 pixels below the button's lower edge. popup returns at once, and the choice arrives
    // later through the handler.
    assetpopupmenu->popup(assetmenubtn->mapToGlobal(QPoint(0, assetmenubtn->height() + 2)));
}

void Tassetmanageframe::installassetmenu()
{
    // Created before the menu is wired up, as the handler drops a choice while there is no command
    // object.
    fcommands = std::make_unique<tassetgridcommands>(this);
    // The position is already in screen coordinates, so it is not mapped as the button's corner
    // is.
    contextmenu = [this](const QPoint& globalpos) {
        assetpopupPopup();
        assetpopupmenu->popup(globalpos);
    };
    connect(assetmenubtn, &QToolButton::clicked, this, [this] { assetmenubtnClick(); });
    installdrops();
    // The signal's index is ignored; fdblclickpos is read at the moment of the double click, not
    // when this connection is made.
    connect(datagrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { datagridDblClick(fdblclickpos); });
}
