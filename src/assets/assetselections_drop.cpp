/*
 * Passes the drag events of watched widgets to the shared tree-drop handler, with the panel's two
 * callbacks to judge the data and take the source.
 */
#include "assets/assetselections_drop.h"

#include "foundation/DnDfunc.h"

#include <QEvent>
#include <QWidget>

tassetdropfilter::tassetdropfilter(QObject* context, std::function<bool(const QMimeData*, bool)> accepts,
                                   std::function<void(QObject*)> ondrop)
    : QObject(context), fcontext(context), faccepts(std::move(accepts)), fondrop(std::move(ondrop))
{
}

void tassetdropfilter::watch(QWidget* widget)
{
    if (!widget)
        return;
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool tassetdropfilter::eventFilter(QObject* watched, QEvent* event)
{
    // True ends the event here; the widget's own handlers do not see it.
    if (handletreedrop(event, fcontext, faccepts, fondrop))
        return true;
    return QObject::eventFilter(watched, event);
}
