#pragma once
// Closing a report panel's busy window from a request channel's thread: the
// hand-over goes to the panel on the main thread and is dropped when the panel
// or its busy window is gone.

#include "foundation/busywindowfrm.h"

#include <QMetaObject>
#include <QPointer>

template <class Panel>
void reportendbusy(Panel* panel, bool ok)
{
    QPointer<Panel> self(panel);
    QMetaObject::invokeMethod(panel, [self, ok] {
        if (!self || !self->fbusywindow)
            return;
        if (ok)
            self->fbusywindow->setmodalresult(mrOk);
        else
            self->fbusywindow->terminate();
    }, Qt::QueuedConnection);
}
