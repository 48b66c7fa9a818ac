#pragma once
// The message popup: a borderless, semi-transparent, stay-on-top window that
// shows a short HTML text with a kind icon for a few seconds without taking
// the focus. showmsgwindow places one over a control; opennotifypanel shows
// the single notification popup at the main window's bottom right.

#include "foundation/universal.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>

class QLabel;
class QTimer;
class Tnotifypanelform;

using anotifycloseproc = std::function<void(Tnotifypanelform* popup)>;

class Tnotifypanelform : public QWidget
{
public:
    explicit Tnotifypanelform(QWidget* mainwindow);
    ~Tnotifypanelform() override;

    void setownercontrol(QWidget* control);
    void setkind(anotifycontroltypes kind);
    void settext(const QString& text);
    // Centres the popup on its owner control, kept 5 px inside the work area.
    void calculateposition();
    // Shows it without activating it and starts the close timer.
    void showpopup();
    void closepopup();

    QString htmltext() const;
    int closetime() const { return fclosetime; }
    void setclosetime(int ms) { fclosetime = ms; }

    bool fstopping = false;
    anotifycloseproc fcloseproc;
    QPointer<QWidget> fownercontrol;
    bool ffreecontrol = false;
    QPointer<QWidget> fparentform;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* ficon = nullptr;
    QLabel* flabel = nullptr;
    QTimer* fclosetimer = nullptr;
    int fclosetime = 5000;
    // The parent form as the move notifications name it, for the notifier's
    // thread; 0: none.
    std::atomic<quintptr> fparentid{0};
    int fmovelistener = 0;
};

void showmsgwindow(QWidget* ownercontrol, anotifycontroltypes kind, const QString& text, anotifycloseproc closeproc);
// The popups show markup: a text from outside (a service's status, a hub's
// message) goes through this first, so that it shows as the text it is.
QString msgwindowplaintext(const QString& text);
bool opennotifypanel(anotifycontroltypes kind, const QString& text, anotifycloseproc closeproc);
// The notification popup that is showing, or none.
Tnotifypanelform* notifypanel();
