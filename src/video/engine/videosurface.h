#pragma once
// The window a player draws into: holds the latest picture under a lock and
// paints it scaled to its size. Players on other threads hand pictures over
// by the surface's id (the window handle the stream and its players carry),
// so a picture for a surface already gone is dropped and re-targeting a
// player is only a change of id.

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

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    mutable std::mutex fpicturelock;
    QImage fpicture;
    std::atomic<std::uint64_t> fcount{0};
};
