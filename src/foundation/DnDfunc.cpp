/*
 * Decides whether dragged data may be dropped on a widget, and lets a drag carry a pointer to the
 * tree it came from. The source side registers the tree and writes its address with the process id
 * into the mime data. The receiving side reads both back and hands out the pointer only if the
 * process matches and the tree is still registered. The list of trees is shared by both sides and
 * guarded by one lock.
 */
#include "foundation/DnDfunc.h"

#include "foundation/threadfunc_workers.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <mutex>

namespace {
// Trees that put a reference on a drag. The stored pointer is only handed
// back when it is one of these, so a forged reference is never dereferenced.
std::mutex greflock;
// Guarded by greflock. An entry turns null when its tree is destroyed, so a new object at the same
// address is not taken for the old one.
QList<QPointer<QObject>> greftrees;

// Compares addresses only, so the argument may point to anything.
bool isregistered(QObject* tree)
{
    std::lock_guard<std::mutex> lock(greflock);
    for (const QPointer<QObject>& p : greftrees)
        if (p && p.data() == tree)
            return true;
    return false;
}
} // namespace

// The target becomes the parent, so the filter lives no longer than the widget it watches; target
// must not be null.
TOmnipotentDropTarget::TOmnipotentDropTarget(QWidget* target, avalidformatsfunc validformats)
    : QObject(target)
    , fonvalidformats(std::move(validformats))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool TOmnipotentDropTarget::DoGetData(const QMimeData*) const { return true; }

bool TOmnipotentDropTarget::HasValidFormats(const QMimeData* data) const
{
    // Without a check function every drag is accepted.
    return fonvalidformats ? fonvalidformats(data) : true;
}

bool TOmnipotentDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (HasValidFormats(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        // False lets the event go on to the widget, whose own handlers can still change the
        // answer.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

void settreereference(QMimeData* data, QObject* tree)
{
    if (!data || !tree)
        return;
    {
        std::lock_guard<std::mutex> lock(greflock);
        // Drops the entries of destroyed trees, which compare equal to a null pointer, so the list
        // does not grow with them.
        greftrees.removeAll(QPointer<QObject>());
        if (!greftrees.contains(QPointer<QObject>(tree)))
            greftrees.append(tree);
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Four bytes of process id, then eight of address whatever the pointer size: the 12 bytes that
    // GetTreeFromDataObject requires, in the same byte order.
    out << quint32(QCoreApplication::applicationPid()) << quint64(reinterpret_cast<quintptr>(tree));
    data->setData(QString::fromLatin1(kvirtualtreeformat), bytes);
}

QObject* GetTreeFromDataObject(const QMimeData* data)
{
    if (!data)
        return nullptr;
    const QByteArray bytes = data->data(QString::fromLatin1(kvirtualtreeformat));
    if (bytes.size() < 12)
        return nullptr;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 pid = 0;
    quint64 ref = 0;
    in >> pid >> ref;
    // An address has meaning only within the process that wrote it.
    if (pid != quint32(QCoreApplication::applicationPid()))
        return nullptr;
    auto* tree = reinterpret_cast<QObject*>(quintptr(ref));
    return isregistered(tree) ? tree : nullptr;
}

// Returns true for drag and drop events even when they are refused, and false for others, which
// are left to the caller. accepts is asked again at the drop itself, with drop set to true.
bool handletreedrop(QEvent* event, QObject* context, const std::function<bool(const QMimeData*, bool drop)>& accepts,
                    const std::function<void(QObject* tree)>& ondrop)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (accepts(e->mimeData(), false))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (accepts(e->mimeData(), true)) {
            e->acceptProposedAction();
            // Held as a QPointer so that a tree destroyed before ondrop runs arrives as null.
            // ondrop also gets null when the data names no registered tree, so it must check.
            QPointer<QObject> tree(GetTreeFromDataObject(e->mimeData()));
            syncexecute([ondrop, tree](QObject*) { ondrop(tree); }, context);
        } else {
            e->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}
