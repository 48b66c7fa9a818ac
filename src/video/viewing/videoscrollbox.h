#pragma once
// A box that shows its items one after the other along one axis (a row or a
// column) and scrolls them with its own bar when they do not all fit. The
// items are the box's own children, each keeping its extent along the axis
// and taking the box's whole extent across it. A scroll area would hold them
// two levels deeper (its viewport and a content widget), and every repaint
// of a live picture walks the levels above the picture, several times, at
// every frame of every channel.

#include <QList>
#include <QWidget>

class QScrollBar;

class tvideoscrollbox : public QWidget
{
public:
    explicit tvideoscrollbox(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The items in order; children of the box that are not items (its bar)
    // are left alone. An item that leaves the box leaves the list.
    void setitems(const QList<QWidget*>& items);
    const QList<QWidget*>& items() const { return fitems; }

    // The box is also the area the items show in, and it has the one bar of
    // its axis: a row's horizontal bar, a column's vertical one.
    QWidget* viewport() { return this; }
    QScrollBar* scrollbar() const { return fbar; }
    QScrollBar* horizontalScrollBar() const { return fbar; }
    QScrollBar* verticalScrollBar() const { return fbar; }

    // The shown items' extent along the axis, all together.
    int contentextent() const;
    // Places the items and the bar now; the box does it by itself when its
    // size, an item's size limits or an item's visibility change.
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool horizontal() const { return forientation == Qt::Horizontal; }
    static bool shown(const QWidget* w);
    int extentof(const QWidget* w) const;
    void ensurevisible(const QWidget* w);

    Qt::Orientation forientation;
    QScrollBar* fbar = nullptr;
    QList<QWidget*> fitems;
    bool flaying = false;
};
