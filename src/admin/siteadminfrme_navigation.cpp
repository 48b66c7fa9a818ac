// The site administration tree as a view shows it (the model over the nodes),
// and its refreshes, order, letter jumps, focus report and record updates.

#include "admin/siteadminfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/DnDfunc.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "platform/db/dataset.h"

#include <QCollator>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>

// ---------------------------------------------------------------- model

tsiteadminmodel::tsiteadminmodel(Tsiteadminframe* frame) : QAbstractItemModel(frame), fframe(frame) {}

// Every valid index carries its node in the internal pointer. An invalid index, which Qt uses for
// the invisible top of the tree, gives null, so callers must be ready for that.
tsiteadminnode* tsiteadminmodel::nodeof(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<tsiteadminnode*>(index.internalPointer()) : nullptr;
}

// The row is asked of the node at the moment of the call, so an index made here fits the node's
// present position. A null node gives the invalid index, which beginrows relies on to address the
// top level.
QModelIndex tsiteadminmodel::indexof(const tsiteadminnode* node) const
{
    if (!node)
        return {};
    return createIndex(node->index(), 0, const_cast<tsiteadminnode*>(node));
}

QModelIndex tsiteadminmodel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The top level has one row at most, the root node. Row 0 under an invalid parent is the root,
    // and any other row there is invalid.
    if (!parent.isValid())
        return row == 0 && fframe->root ? createIndex(0, 0, fframe->root.get()) : QModelIndex();
    tsiteadminnode* p = nodeof(parent);
    if (!p || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex tsiteadminmodel::parent(const QModelIndex& child) const
{
    tsiteadminnode* n = nodeof(child);
    return n && n->parent ? indexof(n->parent) : QModelIndex();
}

// Counts the child nodes made so far, so a node whose children are not built yet reports 0 here
// while hasChildren may already say true. The view closes that gap through canFetchMore and
// fetchMore.
int tsiteadminmodel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return fframe->root ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    tsiteadminnode* p = nodeof(parent);
    return p ? int(p->children.size()) : 0;
}

int tsiteadminmodel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool tsiteadminmodel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return bool(fframe->root);
    tsiteadminnode* p = nodeof(parent);
    if (!p)
        return false;
    // Once the children are built the real list decides. Before that the stored count answers, so
    // the view can draw an expand arrow without a single child node being made.
    if (p->childrenbuilt)
        return !p->children.empty();
    fframe->ensureinit(p);
    return p->data.storechildcount >= 1;
}

// Turns false as soon as the children are built, so the view does not keep asking, and is false
// for a node whose stored count is below 1.
bool tsiteadminmodel::canFetchMore(const QModelIndex& parent) const
{
    tsiteadminnode* p = nodeof(parent);
    return p && !p->childrenbuilt && hasChildren(parent);
}

void tsiteadminmodel::fetchMore(const QModelIndex& parent)
{
    if (tsiteadminnode* p = nodeof(parent))
        fframe->buildchildren(p);
}

QVariant tsiteadminmodel::data(const QModelIndex& index, int role) const
{
    tsiteadminnode* n = nodeof(index);
    if (!n)
        return {};
    // Nodes are filled on demand: a row the view never asks about need not be read. The fields
    // used below are valid only after this call.
    fframe->ensureinit(n);
    switch (role) {
    case Qt::DisplayRole: return n->data.description;
    case Qt::DecorationRole:
        if (n->data.imageindex >= 0 && datasystem && datasystem->pnglistimages)
            return datasystem->pnglistimages->icon(n->data.imageindex);
        return {};
    case Qt::FontRole:
        // A node that is not a data node is a label, drawn bold and underlined in the view's own
        // font. Data nodes return nothing here and get the default font.
        if (!n->data.datanode) {
            QFont f = fframe->vtree ? fframe->vtree->font() : QFont();
            f.setBold(true);
            f.setUnderline(true);
            return f;
        }
        return {};
    case Qt::SizeHintRole: return QSize(-1, 21);
    default: return {};
    }
}

Qt::ItemFlags tsiteadminmodel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList tsiteadminmodel::mimeTypes() const
{
    return {QString::fromLatin1(kvirtualtreeformat)};
}

// The index list is ignored: the drag carries a reference to the tree itself. Returning null makes
// Qt's item view give up the drag, which is how a selection with a forbidden node is refused.
QMimeData* tsiteadminmodel::mimeData(const QModelIndexList&) const
{
    if (!fframe->vtreeDragAllowed())
        return nullptr;
    auto* data = new QMimeData();
    settreereference(data, fframe->vtree);
    return data;
}

Qt::DropActions tsiteadminmodel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// Lets the frame announce row changes, since Qt's begin and end calls are protected. The child
// list must be changed between beginrows and the endrows with the same insert value. Both first
// and last are included, and they refer to the list before a removal or after an insertion.
void tsiteadminmodel::beginrows(tsiteadminnode* parent, int first, int last, bool insert)
{
    const QModelIndex p = indexof(parent);
    if (insert)
        beginInsertRows(p, first, last);
    else
        beginRemoveRows(p, first, last);
}

void tsiteadminmodel::endrows(bool insert)
{
    if (insert)
        endInsertRows();
    else
        endRemoveRows();
}

// Must run before the rows move. It notes which node each persistent index stands for, because
// after the move the old row numbers say nothing about that. The sort may move nodes but must not
// free them before endlayout.
void tsiteadminmodel::beginlayout()
{
    emit layoutAboutToBeChanged();
    fpersistent = persistentIndexList();
    fpersistentnodes.clear();
    for (const QModelIndex& i : fpersistent)
        fpersistentnodes.push_back(nodeof(i));
}

void tsiteadminmodel::endlayout()
{
    // Only the moved ones are changed: the view keeps a persistent index for
    // every expanded node, and a sort moves only the children of one node.
    QModelIndexList from, to;
    for (qsizetype i = 0; i < fpersistent.size(); ++i) {
        // The node is the same but its row is worked out afresh. If a child went from row 4 to row
        // 1, the index with row 4 is replaced by one with row 1, so expansion, selection and focus
        // stay with the record.
        const QModelIndex now = indexof(fpersistentnodes[size_t(i)]);
        if (now != fpersistent.at(i)) {
            from << fpersistent.at(i);
            to << now;
        }
    }
    if (!from.isEmpty())
        changePersistentIndexList(from, to);
    fpersistent.clear();
    fpersistentnodes.clear();
    emit layoutChanged();
}

void tsiteadminmodel::changed(tsiteadminnode* node)
{
    const QModelIndex i = indexof(node);
    if (i.isValid())
        emit dataChanged(i, i);
}

// ---------------------------------------------------------------- focus and selection

tsiteadminnode* Tsiteadminframe::focusednode() const
{
    return vtree ? model->nodeof(vtree->currentIndex()) : nullptr;
}

// With select false the current row moves and the selection stays as it was. A null node changes
// nothing.
void Tsiteadminframe::setfocusednode(tsiteadminnode* node, bool select)
{
    const QModelIndex i = model->indexof(node);
    if (!i.isValid())
        return;
    vtree->selectionModel()->setCurrentIndex(
        i, select ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    vtree->scrollTo(i);
}

// A focus move merely starts the timer. The report goes out from focuschangetimerTimer, which
// stops the timer first so that one start gives one report.
void Tsiteadminframe::vtreeFocusChanged()
{
    focuschangetimer->start();
}

void Tsiteadminframe::focuschangetimerTimer()
{
    focuschangetimer->stop();
    try {
        if (fonfocusreport && !fstopping)
            fonfocusreport();
    } catch (const std::exception& e) {
        fault(QStringLiteral("focuschangetimerTimer"), &e);
    }
}

bool Tsiteadminframe::getactiverecord(tMydata& record)
{
    record = activerecord();
    return record.valid;
}

// Copies the focused node's record field by field, so the tree's own bookkeeping, such as the
// stored child count and the sorted flag, stays behind. With no focus the result comes back with
// valid unset.
tMydata Tsiteadminframe::activerecord()
{
    tMydata r;
    try {
        tsiteadminnode* n = focusednode();
        if (!n)
            return r;
        ensureinit(n);
        const tMydata& d = n->data;
        r.valid = true;
        r.id = d.id;
        r.description = d.description;
        r.agentid = d.agentid;
        r.agentname = d.agentname;
        r.orgid = d.orgid;
        r.orgname = d.orgname;
        r.datanode = d.datanode;
        r.profiletype = d.profiletype;
        r.mapids = d.mapids;
        r.editmode = d.editmode;
        r.editlevel = d.editlevel;
        r.dataorigin = d.dataorigin;
    } catch (const std::exception& e) {
        fault(QStringLiteral("getactiverecord"), &e);
        // Valid was set before the copying began, so a half-filled record is thrown away here
        // rather than handed out as good.
        r = tMydata();
    }
    return r;
}

void Tsiteadminframe::getfocusedclickpoint(QPoint& point)
{
    try {
        const QRect client = vtree->viewport()->rect();
        // The centre of the visible area is the fallback, used when nothing is focused or the
        // focused row is scrolled out of sight. In a 200 by 100 viewport that is (99, 49), before
        // the change to screen coordinates.
        QPoint p = client.center();
        if (tsiteadminnode* n = focusednode()) {
            const QRect row = vtree->visualRect(model->indexof(n));
            if (client.contains(row.center()))
                p = row.center();
        }
        point = vtree->viewport()->mapToGlobal(p);
    } catch (const std::exception& e) {
        fault(QStringLiteral("getfocusedclickpoint"), &e);
    }
}

// Returns -1 when there is no view or the count fails, which callers can tell from 0, an empty
// selection.
int Tsiteadminframe::getselectedcount()
{
    try {
        return vtree ? int(vtree->selectionModel()->selectedRows().size()) : -1;
    } catch (const std::exception& e) {
        fault(QStringLiteral("getselectedcount"), &e);
        return -1;
    }
}

namespace {

// True when a comes before b in the tree's order (a parent before its
// children, siblings by position), without making the paths from the root.
bool treeorderbefore(const tsiteadminnode* a, const tsiteadminnode* b)
{
    // A node does not come before itself; std::sort needs this to hold.
    if (a == b)
        return false;
    int da = a->level();
    int db = b->level();
    // The deeper one climbs to the other's depth: meeting it there means the
    // other is its ancestor, which comes first.
    for (; da > db; --da) {
        a = a->parent;
        if (a == b)
            return false;
    }
    for (; db > da; --db) {
        b = b->parent;
        if (b == a)
            return true;
    }
    // Both nodes are now at the same depth and differ, so they climb in step until they are
    // siblings. For root/2/5 against root/3/0 one step leaves children 2 and 3 of the root, and 2
    // < 3 puts a first.
    while (a->parent != b->parent) {
        a = a->parent;
        b = b->parent;
    }
    return a->index() < b->index();
}

} // namespace

std::vector<tsiteadminnode*> Tsiteadminframe::selectednodes() const
{
    if (!vtree)
        return {};
    // The cache holds plain node pointers, so it is good only while the selection stays the same
    // and those nodes exist.
    if (fselected)
        return *fselected;
    std::vector<tsiteadminnode*> nodes;
    for (const QModelIndex& i : vtree->selectionModel()->selectedRows())
        if (tsiteadminnode* n = model->nodeof(i))
            nodes.push_back(n);
    // The selection model does not promise tree order, as rows may have been picked in any
    // sequence, so the nodes are sorted top to bottom here.
    std::sort(nodes.begin(), nodes.end(), treeorderbefore);
    for (tsiteadminnode* n : nodes)
        const_cast<Tsiteadminframe*>(this)->ensureinit(n);
    fselected = nodes;
    return nodes;
}

// ---------------------------------------------------------------- order

namespace {

QCollator& localecollator()
{
    // Built on first use and then shared by the comparison and the sort keys, so both order text
    // by the same locale and case rules.
    static QCollator c = [] {
        QCollator x{QLocale::system()};
        x.setCaseSensitivity(Qt::CaseSensitive);
        return x;
    }();
    return c;
}

} // namespace

// Labels come before data nodes, and two labels count as equal. Two organisation profiles of
// different types go by type, and everything else by description. The comparison in sortchildren
// states the same rules and must be changed together with this one.
int Tsiteadminframe::vtreeCompareNodes(const tsiteadminnode* a, const tsiteadminnode* b) const
{
    const tMydata& x = a->data;
    const tMydata& y = b->data;
    if (!x.datanode || !y.datanode) {
        if (x.datanode == y.datanode)
            return 0;
        return x.datanode ? 1 : -1;
    }
    if (x.dataorigin == doorgprofile && y.dataorigin == doorgprofile && x.profiletype != y.profiletype)
        return x.profiletype < y.profiletype ? -1 : 1;
    return localecollator().compare(x.description, y.description);
}

void Tsiteadminframe::sortchildren(tsiteadminnode* node)
{
    if (!node || node->children.size() < 2) {
        if (node)
            node->data.hasbeensorted = true;
        return;
    }
    // The sort reads the description, kind and type of each child, so all of them must be filled
    // first.
    for (auto& c : node->children)
        ensureinit(c.get());
    // Sort keys once per child: the locale comparison is the costly part.
    struct keyed
    {
        std::unique_ptr<tsiteadminnode> node;
        QCollatorSortKey key;
    };
    // The children move into this list so that each travels with its key. The list owns them until
    // the loop below puts them back in their new order.
    std::vector<keyed> items;
    items.reserve(node->children.size());
    for (auto& c : node->children) {
        QCollatorSortKey k = localecollator().sortKey(c->data.description);
        items.push_back({std::move(c), std::move(k)});
    }
    // Stability matters for labels: they compare as equal, so they keep their given order. Label
    // L1, data "b", label L2, data "a" becomes L1, L2, a, b.
    std::stable_sort(items.begin(), items.end(), [](const keyed& a, const keyed& b) {
        const tMydata& x = a.node->data;
        const tMydata& y = b.node->data;
        if (!x.datanode || !y.datanode)
            return !x.datanode && y.datanode;
        if (x.dataorigin == doorgprofile && y.dataorigin == doorgprofile && x.profiletype != y.profiletype)
            return x.profiletype < y.profiletype;
        return a.key.compare(b.key) < 0;
    });
    model->beginlayout();
    for (size_t i = 0; i < items.size(); ++i)
        node->children[i] = std::move(items[i].node);
    model->endlayout();
    node->data.hasbeensorted = true;
}

void Tsiteadminframe::vtreeExpanded(tsiteadminnode* node)
{
    try {
        // Children are sorted the first time their parent is opened; later openings find the flag
        // set and skip the work.
        if (node && !node->data.hasbeensorted)
            sortchildren(node);
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreeExpanded [") + QString::number(node ? node->level() : 0) + QStringLiteral("]"), &e);
    }
}

void Tsiteadminframe::setexpanded(tsiteadminnode* node, bool on)
{
    if (!node)
        return;
    if (on) {
        // The children must exist before the view is told to expand. A node that turns out to have
        // none is left collapsed and not marked expanded.
        buildchildren(node);
        if (node->children.empty())
            return;
        vtree->setExpanded(model->indexof(node), true);
        node->expanded = true;
        // During a rebuild fupdating is set and the sort is left to sortall, which runs after the
        // nodes have been refreshed.
        if (!fupdating)
            vtreeExpanded(node);
    } else {
        vtree->setExpanded(model->indexof(node), false);
        node->expanded = false;
    }
}

// ---------------------------------------------------------------- refresh

namespace {

// Names a record by kind and id in fixed-width hex, so two different pairs cannot run together
// into one key. Kind 3 with id 255 gives 03000000FF.
QString expandedkey(const tMydata& d)
{
    return QStringLiteral("%1%2").arg(d.dataorigin, 2, 16, QLatin1Char('0')).arg(d.id, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void Tsiteadminframe::collectkeys(const tsiteadminnode* node, QSet<QString>& keys) const
{
    if (!node || !node->initialised)
        return;
    if (node->expanded)
        keys.insert(expandedkey(node->data));
    // Children are visited even when this node is collapsed, so a branch left open inside a closed
    // one is remembered too.
    for (const auto& c : node->children)
        collectkeys(c.get(), keys);
}

// Collapses first, then removes the rows. Clearing childrenbuilt lets the children be made again
// on the next request. Pointers to any node below this one are dead afterwards.
void Tsiteadminframe::dropchildren(tsiteadminnode* node)
{
    if (node->expanded)
        setexpanded(node, false);
    if (!node->children.empty()) {
        model->beginrows(node, 0, int(node->children.size()) - 1, false);
        node->children.clear();
        model->endrows(false);
    }
    node->childrenbuilt = false;
}

// Changes the number of rows at the end of the list and leaves the others in place. Going from 3
// to 5 adds blank rows 3 and 4, which are filled when first needed; going from 5 to 3 removes
// those same rows.
void Tsiteadminframe::resizechildren(tsiteadminnode* node, int count)
{
    const int have = int(node->children.size());
    if (count > have) {
        model->beginrows(node, have, count - 1, true);
        for (int i = have; i < count; ++i) {
            auto c = std::make_unique<tsiteadminnode>();
            c->parent = node;
            node->children.push_back(std::move(c));
        }
        model->endrows(true);
    } else if (count < have) {
        model->beginrows(node, count, have - 1, false);
        node->children.resize(size_t(count));
        model->endrows(false);
    }
}

void Tsiteadminframe::refreshnode(tsiteadminnode* node, const QSet<QString>& keys, std::uint8_t focuskind,
                                  std::uint32_t focusid, tsiteadminnode*& tofocus)
{
    // A node that was never initialised holds no old data to refresh; it is read when somebody
    // asks for it.
    if (!node || !node->initialised)
        return;
    // The old identity is kept because vtreeInitNode refills the node in place. Comparing the two
    // tells whether this position now shows another record.
    const std::uint8_t oldkind = node->data.dataorigin;
    const std::uint32_t oldid = node->data.id;
    const bool hadchildren = !node->children.empty();
    vtreeInitNode(node);
    const tMydata& d = node->data;
    // The first node with the wanted kind and id wins. Passing dounknown as the kind turns the
    // search off.
    if (focuskind != dounknown && d.dataorigin == focuskind && d.id == focusid && !tofocus)
        tofocus = node;
    // The position belongs to a different record now, so the children of the former one must not
    // stay under it.
    if (d.dataorigin != oldkind || d.id != oldid) {
        dropchildren(node);
    } else if (d.storechildcount < 1 && hadchildren) {
        dropchildren(node);
        model->changed(node);
    } else if (node->childrenbuilt) {
        // The rows under a label may have grown or shrunk since its children
        // were made: the children follow the label's rows now.
        const int count = node->data.datanode || !node->parent ? int(node->children.size())
                                                               : std::max(0, vtreeInitChildren(node));
        // A label asks for its row count again, with a negative answer taken as 0. Data nodes and
        // the root keep the children they have.
        resizechildren(node, count);
    }
    // The key is made from the refreshed data, so expansion follows the record and not the
    // position: a record that moved from row 2 to row 3 is opened at row 3.
    if (!node->expanded && keys.contains(expandedkey(d)) && d.storechildcount >= 1) {
        setexpanded(node, true);
        // setexpanded did not sort because an update is running, so the flag is cleared to make
        // sortall do it.
        node->data.hasbeensorted = false;
    }
    for (auto& c : node->children)
        refreshnode(c.get(), keys, focuskind, focusid, tofocus);
}

void Tsiteadminframe::sortall(tsiteadminnode* from, bool)
{
    if (!from || !from->initialised)
        return;
    // Collapsed nodes are passed over, since vtreeExpanded sorts them when they are opened.
    if (from->expanded && !from->children.empty() && !from->data.hasbeensorted)
        sortchildren(from);
    for (auto& c : from->children)
        sortall(c.get(), false);
}

void Tsiteadminframe::rebuildtree()
{
    try {
        const std::uint8_t ul = userlevel();
        if (!root) {
            // The first call makes just the root, and only for these three user levels; at any
            // other level the tree stays empty. The node starts blank and is filled when the view
            // asks for its data.
            if (ul == ulsystem || ul == ulagent || ul == ulorg) {
                model->beginrows(nullptr, 0, 0, true);
                root = std::make_unique<tsiteadminnode>();
                model->endrows(true);
            }
            return;
        }
        // The focus is remembered as kind and id, not as a pointer, because the refresh may free
        // the node or refill it with another record.
        std::uint8_t focuskind = dounknown;
        std::uint32_t focusid = 0;
        try {
            if (tsiteadminnode* f = focusednode()) {
                ensureinit(f);
                focuskind = f->data.dataorigin;
                focusid = f->data.id;
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("rebuildtree Set focused node data"), &e);
        }
        QSet<QString> keys;
        fupdating = true;
        vtree->setUpdatesEnabled(false);
        // Clearing the selection model drops the current index as well, so the focused record has
        // to be read before this line.
        vtree->selectionModel()->clear();
        // The open branches must be collected before refreshnode, which overwrites the node data
        // and may drop children.
        collectkeys(root.get(), keys);
        tsiteadminnode* tofocus = nullptr;
        // A failure in here is logged and goes no further, so the focus is still restored and
        // painting switched on again below.
        try {
            refreshnode(root.get(), keys, focuskind, focusid, tofocus);
            sortall(root.get(), false);
        } catch (const std::exception& e) {
            fault(QStringLiteral("rebuildtree"), &e);
        }
        if (tofocus)
            setfocusednode(tofocus);
        fupdating = false;
        vtree->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        fupdating = false;
        if (vtree)
            vtree->setUpdatesEnabled(true);
        fault(QStringLiteral("rebuildtree"), &e);
    }
}

// Refreshes the node together with the siblings after it: for child 2 of 5 that is children 2, 3
// and 4. The selection and focus are cleared and not restored, so a caller that wants a focus must
// set it afterwards, as insertupdate does.
void Tsiteadminframe::rebuildanode(tsiteadminnode* node)
{
    try {
        if (!node)
            return;
        fupdating = true;
        vtree->setUpdatesEnabled(false);
        vtree->selectionModel()->clear();
        std::vector<tsiteadminnode*> nodes{node};
        if (node->parent)
            for (size_t i = size_t(node->index()) + 1; i < node->parent->children.size(); ++i)
                nodes.push_back(node->parent->children[i].get());
        QSet<QString> keys;
        for (tsiteadminnode* n : nodes)
            collectkeys(n, keys);
        tsiteadminnode* none = nullptr;
        try {
            for (tsiteadminnode* n : nodes)
                refreshnode(n, keys, dounknown, 0, none);
            sortall(root.get(), false);
        } catch (const std::exception& e) {
            fault(QStringLiteral("rebuildanode"), &e);
        }
        fupdating = false;
        vtree->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        fupdating = false;
        if (vtree)
            vtree->setUpdatesEnabled(true);
        fault(QStringLiteral("rebuildanode"), &e);
    }
}

tsiteadminnode* Tsiteadminframe::finddatanode(tsiteadminnode* parent, const QString& text)
{
    try {
        if (!parent)
            return nullptr;
        for (auto& c : parent->children) {
            ensureinit(c.get());
            // The description is cut or padded to the length of the text, which makes this a
            // search by leading characters, ignoring case. "Smith" matches "smithson", and an
            // empty text matches the first child. The first match in the current order is
            // returned.
            const QString d = c->data.description.leftJustified(int(text.size()), QLatin1Char(' '), true);
            if (d.compare(text, Qt::CaseInsensitive) == 0)
                return c.get();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("finddatanode"), &e);
    }
    return nullptr;
}

// ---------------------------------------------------------------- keys and drags

bool Tsiteadminframe::vtreeKeyPress(QChar key)
{
    try {
        const ushort code = key.unicode();
        tsiteadminnode* focused = focusednode();
        // Takes printable characters above the space. False tells eventFilter to pass the key on
        // to the view.
        if (code < 33 || code > 127 || !focused)
            return false;
        const QChar want = key.toLower();
        const auto matches = [this, want](tsiteadminnode* n) {
            ensureinit(n);
            return !n->data.description.isEmpty() && n->data.description.at(0).toLower() == want;
        };
        const auto select = [this](tsiteadminnode* n) {
            vtree->selectionModel()->clearSelection();
            setfocusednode(n);
        };
        tsiteadminnode* parent = nullptr;
        size_t start = 0;
        // From a data node the search runs over its siblings, starting just after it. From a label
        // or the root it opens the node and runs over the children.
        if (focused->data.datanode && focused->parent) {
            parent = focused->parent;
            start = size_t(focused->index()) + 1;
        } else {
            buildchildren(focused);
            if (focused->children.empty())
                return true;
            if (!focused->expanded)
                setexpanded(focused, true);
            parent = focused;
            start = 0;
            if (matches(parent->children[0].get())) {
                select(parent->children[0].get());
                return true;
            }
        }
        auto& list = parent->children;
        for (size_t i = start; i < list.size(); ++i)
            if (matches(list[i].get())) {
                select(list[i].get());
                return true;
            }
        // Wraps round to the top. Among Adam, Beth, Bob and Carl with Beth focused, "b" goes to
        // Bob; pressed again it tries Carl, wraps past Adam and returns to Beth. If the focused
        // node is the sole match it stays put.
        for (size_t i = 0; i < list.size() && i <= start; ++i)
            if (matches(list[i].get())) {
                if (list[i].get() != focused)
                    select(list[i].get());
                return true;
            }
        // No match still counts as handled, so the view's own keyboard search does not act on the
        // letter.
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreeKeyDown"), &e);
        return false;
    }
}

// Every selected node must be a data node of one of the kinds listed; a single label or other kind
// refuses the whole drag. An empty selection passes.
bool Tsiteadminframe::vtreeDragAllowed()
{
    try {
        for (tsiteadminnode* n : selectednodes()) {
            const tMydata& d = n->data;
            if (!d.datanode)
                return false;
            switch (d.dataorigin) {
            case doagent:
            case douser:
            case doorg:
            case dosystemuser:
            case doagentuser:
            case doorgprofile: break;
            default: return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreeDragAllowed"), &e);
        return false;
    }
}

bool Tsiteadminframe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == vtree && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Keys with any modifier, Shift included, and keys without a one-character text, such as
        // the arrows, go to the view as usual.
        if (k->text().size() == 1 && k->modifiers() == Qt::NoModifier && vtreeKeyPress(k->text().at(0)))
            return true;
    } else if (watched == static_cast<QObject*>(mainspinner) && event->type() == QEvent::MouseButtonRelease) {
        triggerdbrequest();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- updates after a record action

void Tsiteadminframe::insertupdate(const QString& name)
{
    try {
        tsiteadminnode* focused = focusednode();
        if (!focused)
            return;
        // With a record focused, the new one belongs beside it, under the same parent; with a
        // label focused, it belongs under that label.
        tsiteadminnode* target = focused->data.datanode && focused->parent ? focused->parent : focused;
        vtree->setUpdatesEnabled(false);
        // At least one child exists now, so a node that had none must not go on reporting itself
        // as childless.
        target->data.storechildcount = std::max(1, target->data.storechildcount);
        if (target->childrenbuilt && !target->children.empty()) {
            // Makes room for the new record with a blank row at the end. The look-up is then
            // closed and its tag cleared so that rebuildanode does not work from rows read before
            // the insertion.
            resizechildren(target, int(target->children.size()) + 1);
            if (leftq->active())
                leftq->close();
            treelookuptag.clear();
            rebuildanode(target);
        }
        if (target->expanded) {
            // The new record has to be sorted into place among open children. A closed target is
            // opened instead, which builds its children so that finddatanode has something to
            // search.
            sortchildren(target);
        } else {
            setexpanded(target, true);
        }
        if (tsiteadminnode* n = finddatanode(target, name))
            setfocusednode(n);
        vtree->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        vtree->setUpdatesEnabled(true);
        fault(QStringLiteral("insertupdate"), &e);
    }
}

void Tsiteadminframe::renameupdate(const QString& name, const std::function<void(tMydata&)>& more)
{
    try {
        tsiteadminnode* n = focusednode();
        if (!n)
            return;
        // The node is changed in place, without rebuilding the tree, and the name is cut to 50
        // characters. The more callback can adjust other fields before the row is redrawn and
        // sorted.
        n->data.description = name.left(50);
        if (more)
            more(n->data);
        model->changed(n);
        // The new name may belong elsewhere among the siblings. The focus moves with the node
        // because endlayout corrects the view's persistent indexes.
        if (n->parent)
            sortchildren(n->parent);
    } catch (const std::exception& e) {
        fault(QStringLiteral("renameupdate"), &e);
    }
}

void Tsiteadminframe::removeupdate()
{
    try {
        tsiteadminnode* n = focusednode();
        if (!n || !n->parent)
            return;
        tsiteadminnode* parent = n->parent;
        const int i = n->index();
        // The next focus is chosen before the node is freed: the following sibling, else the one
        // before, else the parent. Of three children, removing row 0 picks row 1, removing row 2
        // picks row 1, and removing an only child picks the parent.
        tsiteadminnode* next = i + 1 < int(parent->children.size()) ? parent->children[size_t(i + 1)].get()
                               : i > 0                                 ? parent->children[size_t(i - 1)].get()
                                                                       : parent;
        vtree->setUpdatesEnabled(false);
        model->beginrows(parent, i, i, false);
        parent->children.erase(parent->children.begin() + i);
        model->endrows(false);
        if (parent->children.empty())
            parent->data.storechildcount = 0;
        // The look-up rows no longer match the children's positions.
        if (leftq->active())
            leftq->close();
        treelookuptag.clear();
        // Set after the removal, when the row numbers have settled: a following sibling that was
        // at i + 1 is now found at i.
        setfocusednode(next);
        vtree->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        // Painting must come back on the failure path too, or the tree would stay frozen on
        // screen.
        vtree->setUpdatesEnabled(true);
        fault(QStringLiteral("removeupdate"), &e);
    }
}
