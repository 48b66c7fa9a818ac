/*
 * Checks that a tree dragged inside this process is found again from the mime data, and that a
 * drop target filters formats through an optional predicate. The reference is a process id
 * followed by a pointer, and both must be right before a tree is returned.
 */
#include "foundation/DnDfunc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QTreeView>

namespace {
// Builds the expected bytes apart from the tested code: 4 of process id, then 8 of pointer,
// little-endian. Widening to quint64 keeps 12 bytes on 32-bit builds too.
QByteArray reference(quint32 pid, const void* tree)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << pid << quint64(reinterpret_cast<quintptr>(tree));
    return bytes;
}
} // namespace

TEST(DragAndDrop, TreeOfThisProcessOnlyIsRecognised)
{
    QTreeView tree;
    QMimeData data;
    settreereference(&data, &tree);
    EXPECT_EQ(GetTreeFromDataObject(&data), &tree);
    EXPECT_EQ(data.data(QString::fromLatin1(kvirtualtreeformat)),
              reference(quint32(QCoreApplication::applicationPid()), &tree));

    // the same program in another process: another process id
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(kvirtualtreeformat),
                    reference(quint32(QCoreApplication::applicationPid()) + 1, &tree));
    EXPECT_EQ(GetTreeFromDataObject(&foreign), nullptr);
    // our process id with a pointer no tree of ours put there
    QMimeData forged;
    // A readable address that is no tree: a plain cast of the pointer would return it.
    int notatree = 0;
    forged.setData(QString::fromLatin1(kvirtualtreeformat),
                   reference(quint32(QCoreApplication::applicationPid()), &notatree));
    EXPECT_EQ(GetTreeFromDataObject(&forged), nullptr);
    EXPECT_EQ(GetTreeFromDataObject(nullptr), nullptr);
    QMimeData plain;
    plain.setText(QStringLiteral("x"));
    EXPECT_EQ(GetTreeFromDataObject(&plain), nullptr);
}

TEST(DragAndDrop, DropTargetTakesAnyFormatUnlessOwnerSaysNo)
{
    QWidget target;
    QMimeData data;
    data.setData(QStringLiteral("application/x-anything"), "1");
    TOmnipotentDropTarget open(&target);
    EXPECT_TRUE(target.acceptDrops());
    EXPECT_TRUE(open.DoGetData(&data));
    EXPECT_TRUE(open.HasValidFormats(&data));
    // The data holds no text, so this predicate refuses what the target without one accepts.
    TOmnipotentDropTarget picky(&target, [](const QMimeData* d) { return d->hasText(); });
    EXPECT_FALSE(picky.HasValidFormats(&data));
}
