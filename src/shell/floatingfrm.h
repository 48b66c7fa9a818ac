#pragma once
// A captionless tool window, above the main window, that hosts one panel
// outside the dock layout: a narrow caption strip with a close button, drag
// by the strip or by the hosted frame, picture proportions kept for video and
// image content, the size saved under a named parameter, close on losing the
// activation, and a forced close five minutes after being flagged.

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

// What a hosted frame with a picture offers the window; the video panels
// implement it.
class afloatcontent
{
public:
    enum akind { fckvideo, fcklive, fckliveholder, fckimages };
    virtual ~afloatcontent() = default;
    virtual akind floatkind() const = 0;
    // Height of the frame that is not picture (video), or frame height minus
    // the picture sheet's client height (images).
    virtual int fheightdiff() const { return 0; }
    virtual void pause() {}
    virtual void restart() {}
    // Video: stop; live view: stop all its videos.
    virtual void stop() {}
    // The frame's mouse-down callback, used to drag the window.
    virtual void setmousedownevent(std::function<void()> proc) { (void)proc; }
    // Live holder: its main menu.
    virtual QMenu* mainmenu() { return nullptr; }
    // Told that it floats (hides its float button and the like).
    virtual void setfloatingform(bool value) { (void)value; }
    // Live holder: called when its window closes; rebinds its live panels.
    virtual void OnOwnerClose() {}
    virtual void resetpanels() {}
};

class Tfloatingform : public QWidget
{
public:
    explicit Tfloatingform(QWidget* owner);
    ~Tfloatingform() override;

    // Hit codes of the borders, as the window's sizing grips report them.
    enum ahit { htnowhere = 0, htclient = 1, htleft = 10, htright = 11, httop = 12, httopleft = 13, httopright = 14,
                htbottom = 15, htbottomleft = 16, htbottomright = 17 };

    bool WidthLimit = false;
    bool HeightLimit = false;
    bool CloseOnDeactivate = false;
    QString SizeSaveID;
    std::function<void(Tfloatingform*)> OnShowProc;
    std::function<void(Tfloatingform*)> OnFormClosed;

    QWidget* PrimaryControl() const { return fprimarycontrol; }
    void setprimarycontrol(QWidget* value);
    void setcaptionpanel(bool visible);
    void setcaptiontext(const QString& text);
    void setforceclosedflag(bool flag);
    bool ForceClose() const { return fforceflag; }
    int HeightDifference() const { return fheightdiff; }
    void setmousemovepanel(QWidget* frame);
    void precloseform();
    void closebtnClick();
    void menubtnClick();
    void captionpanelMouseDown();

    // The border under a point of the window, after the size locks.
    int hittest(const QPoint& pos) const;
    // End of a size or move: keeps the picture proportions and saves the size.
    void endsizemove();
    // Client size of the window (the hosted area beside the caption strip).
    QSize clientsize() const;
    void setclientsize(int w, int h);

    // Times: the forced close (5 minutes) and the pause that ends a size or move (200 ms).
    void setforcecloseinterval(int ms);
    void setsizemovedelay(int ms);
    // Saves a named size parameter (default: the options object).
    std::function<void(const QString& name, const QString& value)> fsaveparameter;

    QWidget* captionpanel = nullptr;
    QToolButton* closebtn = nullptr;
    QToolButton* menubtn = nullptr;
    QLabel* captionlabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forcedcloseproc();
    void log(const char* where, const std::exception& e) const;
    afloatcontent* content() const;

    QWidget* fprimarycontrol = nullptr;
    QSize lastsizeval;
    int fheightdiff = 0;
    bool fforceflag = false;
    bool fclosed = false;
    QTimer* forceclosetimer = nullptr;
    QTimer* sizemovetimer = nullptr;
};
