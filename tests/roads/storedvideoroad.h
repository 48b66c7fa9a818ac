#pragma once
// The stored-video roads' common way: the organisation's catalogue opened
// from the top bar, the last minute of a vehicle's channel 2 asked for from
// its live picture, the request found in the catalogue and its picker opened,
// until its channel shows the play button.

#include "roadworld.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QToolButton;
class QTreeView;
class Tassetdisplayframe;
class Tstoredvideodisplayframe;
class Tvideoliveframe;

namespace roads {

struct tstoredminute
{
    QString comment;
    QTreeView* tree = nullptr;
    Tvideoliveframe* view = nullptr;
    // The request's picker: the open one, or opened again by a double click
    // on the request's row (a dialog of its menus takes its pop-up away).
    std::function<Tstoredvideodisplayframe*()> picker;
    QPointer<Tstoredvideodisplayframe> shown;
    // The play button its channel came to, and the texts shown before it.
    QToolButton* play = nullptr;
    QStringList progress;
};

// The row under parent of the catalogue's tree whose text starts with text.
QModelIndex treerow(QTreeView* tree, const QModelIndex& parent, const QString& text);

// The road from the tile of the vehicle up to the play button of the
// request's channel, the request commented with comment.
void requeststoredminute(Tassetdisplayframe* tile, const QString& comment, tstoredminute& out);

} // namespace roads
