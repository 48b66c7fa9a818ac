#pragma once
// The window a player draws into: holds the latest picture under a lock and
// paints it scaled to its size. Players on other threads hand pictures over
// by the surface's id (the window handle the stream and its players carry),
// so a picture for a surface already gone is dropped and re-targeting a
// player is only a change of id. Players may convert pictures straight to
// the surface's size in device pixels, so that drawing them is a plain copy.

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

class avideosurface : public QWidget
{
public:
    explicit avideosurface(QWidget* parent = nullptr);
    ~avideosurface() override;

    quintptr surfaceid() const { return reinterpret_cast<quintptr>(this); }

    // Any thread: stores the picture and queues a repaint.
    void setpicture(const QImage& picture);
    QImage picture() const;
    std::uint64_t picturecount() const { return fcount.load(); }
    void clear();

    // Hands a picture to the surface with that id when it still exists; false
    // when there is none.
    static bool deliver(quintptr id, const QImage& picture);
    static bool exists(quintptr id);
    // The size in device pixels of the surface with that id; empty when there
    // is none or it has not been laid out yet.
    static QSize pixelsize(quintptr id);
    // On the window's thread: repaints that widget together with the
    // surfaces' next pictures, in their next pass, which comes within the
    // pass interval when none is due. A text that changes with the pictures
    // (a time display) then costs the window no pass of its own.
    static void updatewithpictures(QWidget* w);

protected:
    bool event(QEvent* e) override;
    void initPainter(QPainter* painter) const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    mutable std::mutex fpicturelock;
    QImage fpicture;
    std::atomic<std::uint64_t> fcount{0};
    std::atomic<int> fpixelwidth{0}, fpixelheight{0};
};
