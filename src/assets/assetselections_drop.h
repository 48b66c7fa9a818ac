#pragma once
// The drop side of the asset panels: the drag events of the widgets a panel
// takes drops on, tested while the drag goes on and handed over on a drop,
// after the drop has returned, with the in-process source (a tree, a grid).

#include <QObject>

#include <functional>

class QMimeData;
class QWidget;

class tassetdropfilter : public QObject
{
public:
    // accepts(data, drop) decides; ondrop(source) runs on context's thread
    // after the drop (source none once it is gone).
    tassetdropfilter(QObject* context, std::function<bool(const QMimeData* data, bool drop)> accepts,
                     std::function<void(QObject* source)> ondrop);
    // Takes the drops of the widget.
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* fcontext;
    std::function<bool(const QMimeData*, bool)> faccepts;
    std::function<void(QObject*)> fondrop;
};
