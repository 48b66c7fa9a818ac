/*
 * Hosts one widget in a frameless pop-up. showbeside and showfrom work out a global point and hand
 * it to showat; the show event then passes the focus on and calls fonshow. Escape, a focus move
 * out of the pop-up and closecontainer all end in hide(), whose event calls fonclose.
 */
#include "foundation/flyingcontainer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPoint>
#include <QTimer>
#include <QVBoxLayout>

tflyingcontainer::tflyingcontainer(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("flyingcontainer"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 1, 1);
    connect(qApp, &QApplication::focusChanged, this, &tflyingcontainer::focuschanged);
    hide();
}

tflyingcontainer::~tflyingcontainer()
{
    // No callback runs into an owner that is tearing the container down.
    fonshow = nullptr;
    fonclose = nullptr;
    // The base class's teardown frees the content, which moves the focus: the
    // application's focus signal must no longer reach a member of this class.
    if (qApp)
        disconnect(qApp, nullptr, this, nullptr);
}

void tflyingcontainer::setcontrol(QWidget* control)
{
    if (fcontrol == control)
        return;
    // This only ends the layout's hold on the former content, which remains a child of the
    // container.
    if (fcontrol)
        layout()->removeWidget(fcontrol);
    fcontrol = control;
    if (control) {
        control->setParent(this);
        layout()->addWidget(control);
        control->show();
        adjustSize();
    }
}

void tflyingcontainer::showat(const QPoint& globalpos)
{
    adjustSize();
    move(globalpos);
    show();
}

void tflyingcontainer::showbeside(QWidget* ctrl, tflyingside side, const QPoint& offset)
{
    if (!ctrl) {
        showat(offset);
        return;
    }
    // The size has to be settled first, since the above and left cases subtract it: for a control
    // at (100, 200) and a container 80 high, above gives (100, 120).
    adjustSize();
    const QPoint tl = ctrl->mapToGlobal(QPoint(0, 0));
    QPoint at = tl;
    switch (side) {
    case tflyingside::fsbelow: at = tl + QPoint(0, ctrl->height()); break;
    case tflyingside::fsabove: at = tl - QPoint(0, height()); break;
    case tflyingside::fsleft: at = tl - QPoint(width(), 0); break;
    case tflyingside::fsright: at = tl + QPoint(ctrl->width(), 0); break;
    }
    showat(at + offset);
}

void tflyingcontainer::showfrom(QWidget* ctrl, const QPoint& offset)
{
    showat((ctrl ? ctrl->mapToGlobal(QPoint(0, 0)) : QPoint()) + offset);
}

void tflyingcontainer::closecontainer()
{
    if (isVisible())
        hide();
}

void tflyingcontainer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Set before hide(), because fonclose runs from the hide event and may ask escapeclosed().
        fescapeclosed = true;
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void tflyingcontainer::showEvent(QShowEvent* event)
{
    fescapeclosed = false;
    QWidget::showEvent(event);
    // The timer is bound to this, so a container deleted in the meantime gets no call, and
    // givefocus checks that it is still visible.
    if (fdelayedfocus)
        QTimer::singleShot(0, this, [this] { givefocus(); });
    else
        givefocus();
    if (fonshow)
        fonshow();
}

void tflyingcontainer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (fonclose)
        fonclose();
}

void tflyingcontainer::givefocus()
{
    if (!isVisible())
        return;
    // When the content takes no focus the container does, so that Escape still reaches
    // keyPressEvent.
    if (fcontrol && fcontrol->focusPolicy() != Qt::NoFocus)
        fcontrol->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void tflyingcontainer::focuschanged(QWidget* old, QWidget* now)
{
    Q_UNUSED(old);
    // A null now means that no widget of the application has the focus; the container stays open
    // then.
    if (!fcloseonexit || !isVisible() || !now)
        return;
    if (now == this || isAncestorOf(now))
        return;
    hide();
}
