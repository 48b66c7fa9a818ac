#pragma once
// Drives a modal dialog that an action opens: the script gets the dialog of
// type T once it shows, from inside the dialog's own event loop.

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

// True when the script ran.
template <class T>
bool withmodaldialog(QObject* context, const std::function<void()>& action, const std::function<void(T*)>& script)
{
    bool ran = false;
    std::function<void()> poll;
    poll = [&] {
        auto* d = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) {
            QTimer::singleShot(5, context, poll);
            return;
        }
        ran = true;
        script(d);
    };
    QTimer::singleShot(0, context, poll);
    action();
    return ran;
}
