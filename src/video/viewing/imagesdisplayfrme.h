#pragma once
// The history images of a video panel: the pictures it kept of its recent
// video (at most nine, oldest first), one at a time or as a three-by-three
// sheet, in a small floating window that closes when it loses the focus.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;
class Tvideoframe;

class Timagesdisplayframe : public QWidget
{
public:
    explicit Timagesdisplayframe(QWidget* owner = nullptr);
    ~Timagesdisplayframe() override;

    // Only a video panel is taken; loads its pictures.
    void setvideoparent(QWidget* panel);
    QWidget* VideoParent() const;

    // ---- handlers; x in the frame's pixels, cell 0..8 or -1 for the single view
    void imageClick(int x);
    void imageobjDblClick(int cell, int x);
    void objectMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void clicktimerTimer();
    void pagselectbtnClick();
    void imagepagesChange();
    void replay30secbtnClick();
    void playlivebtnClick();
    void closebtnClick();

    int currentfullimage() const { return fcurrentfullimage; }
    int totalimages() const { return ftotalimages; }
    bool singleview() const;
    // The picture shown in a cell (0..8), null when empty.
    QImage cellimage(int cell) const;
    QImage fullimagepicture() const;

    using amousedownevent =
        std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
    amousedownevent OnMouseDownEvent;
    // Closes the window the viewer sits in (default: the top-level window).
    std::function<void()> fcloseowner;

    QWidget* topinfopanel = nullptr;
    QLabel *channelnopanel = nullptr, *assetnamepanel = nullptr;
    QToolButton *pagselectbtn = nullptr, *replay30secbtn = nullptr, *playlivebtn = nullptr, *VideoMenuBtn = nullptr,
                *closebtn = nullptr;
    QStackedWidget* imagepages = nullptr;
    QWidget *singleimagesheet = nullptr, *multiimagesheet = nullptr, *multimagepanel = nullptr;
    QLabel* fullimage = nullptr;
    QTimer* clicktimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fault(const char* handler, const std::exception& e) const;
    void clearbitmaps();
    void showfull(int index);
    void closeowner();

    bool fstopping = false;
    QWidget* fvideoparent = nullptr;
    int fcurrentfullimage = -1;
    int ftotalimages = -1;
    std::vector<QLabel*> fimagedisplays;
    std::vector<QImage> fpictures;
    struct
    {
        Qt::MouseButton Button = Qt::NoButton;
        Qt::KeyboardModifiers Shift;
        int X = 0, Y = 0;
    } mousedownrecord;
};
