#pragma once
// The content of the main window's "Videos" dock panel: a column of video
// panels, each as high as its width asks. The list only holds and sizes the
// panels (the main window sets them up and starts them); its width stays
// within limits and is remembered.

#include "shell/shellpanels.h"

#include <QList>
#include <QWidget>

class QScrollArea;
class QTimer;
class QVBoxLayout;
class Tvideoframe;

class Tvideoholdframe : public QWidget, public avideoholdpanel
{
public:
    explicit Tvideoholdframe(QWidget* owner = nullptr);
    ~Tvideoholdframe() override;

    QWidget* widget() override { return this; }
    avideopanel* addvideo() override;
    void removevideo(avideopanel* panel) override;
    void clearvideolist(int from);
    void resizetimerTimer();

    int Originalwidth() const { return foriginalwidth; }
    // An item's height for the list's width.
    static int itemheight(int width);
    int count() const { return int(fitems.size()); }
    Tvideoframe* video(int index) const;

    QScrollArea* videolist = nullptr;
    QTimer* resizetimer = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct aitem
    {
        QWidget* item = nullptr;
        Tvideoframe* video = nullptr;
    };
    void removeitem(int index, bool freevideo);
    void sizeitems();

    bool stopping = false;
    QWidget* fcontent = nullptr;
    QVBoxLayout* fcolumn = nullptr;
    QList<aitem> fitems;
};
