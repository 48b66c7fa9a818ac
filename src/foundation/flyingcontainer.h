#pragma once
// A pop-up host of one widget, shown at a point or beside a control. It closes
// when the focus leaves it (unless close-on-exit is switched off, as while a
// picker of its own content is open) and tells whether Escape closed it.

#include <QPointer>
#include <QWidget>

#include <functional>

class QPoint;

enum class tflyingside { fsbelow, fsabove, fsleft, fsright };

class tflyingcontainer : public QWidget
{
public:
    explicit tflyingcontainer(QWidget* owner = nullptr);
    ~tflyingcontainer() override;

    // Takes the widget as the content (the container becomes its parent).
    void setcontrol(QWidget* control);
    QWidget* control() const { return fcontrol; }

    // Shows the container with its top left at the point (global coordinates).
    void showat(const QPoint& globalpos);
    // Shows the container beside the control: below, above, left or right of it,
    // moved by the offset.
    void showbeside(QWidget* ctrl, tflyingside side, const QPoint& offset = QPoint());
    // Shows the container with its top left at the control's top left moved by the offset.
    void showfrom(QWidget* ctrl, const QPoint& offset);
    void closecontainer();

    // True when the last close came from Escape.
    bool escapeclosed() const { return fescapeclosed; }
    // While off, the focus may move elsewhere (into a picker) and the container stays open.
    bool closeonexit() const { return fcloseonexit; }
    void setcloseonexit(bool on) { fcloseonexit = on; }
    // With delayed focus the content takes the focus in a later event-loop turn.
    bool delayedfocus() const { return fdelayedfocus; }
    void setdelayedfocus(bool on) { fdelayedfocus = on; }

    std::function<void()> fonshow;
    std::function<void()> fonclose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void focuschanged(QWidget* old, QWidget* now);
    void givefocus();

    QPointer<QWidget> fcontrol;
    bool fescapeclosed = false;
    bool fcloseonexit = true;
    bool fdelayedfocus = false;
};
