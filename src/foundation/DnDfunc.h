#pragma once
// Drag and drop: a drop target that takes data in any format, and the
// recognition of a drag that started in a tree of this same process.

#include <QObject>

#include <functional>

class QEvent;
class QMimeData;
class QWidget;

// The format under which a tree puts a reference to itself on a drag.
inline constexpr const char* kvirtualtreeformat = "Virtual Tree Reference";

class TOmnipotentDropTarget : public QObject
{
public:
    using avalidformatsfunc = std::function<bool(const QMimeData* data)>;
    // Accepts drags and drops on target (whose dropEvent stays its own).
    TOmnipotentDropTarget(QWidget* target, avalidformatsfunc validformats = {});

    bool DoGetData(const QMimeData* data) const;
    bool HasValidFormats(const QMimeData* data) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    avalidformatsfunc fonvalidformats;
};

// Puts a reference to tree (32-bit process id, then the tree) on data, for a
// drag that starts in it. Only trees that stay alive are recognised.
void settreereference(QMimeData* data, QObject* tree);
// The tree of this process from which the drag started, or none.
QObject* GetTreeFromDataObject(const QMimeData* data);

// The drag and drop events of a panel that takes drops from a tree of this
// process: a drag goes on while accepts(data, false) holds; an accepted drop
// (accepts(data, true)) hands the tree it came from, or none once that tree is
// gone, to ondrop on context's thread after the drop has returned. True when
// the event was one of these, which the caller's filter then has handled.
bool handletreedrop(QEvent* event, QObject* context, const std::function<bool(const QMimeData*, bool drop)>& accepts,
                    const std::function<void(QObject* tree)>& ondrop);
