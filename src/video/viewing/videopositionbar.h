#pragma once
// The position bar of recorded video: a thin bar with two stacked levels, the
// part of the span received so far (grey) and, over it, the part played
// (blue). As a span bar the blue level runs from Level1Perc to Level2Perc
// instead, so that it can start anywhere in the file (the export span). The
// bar reports the mouse entering, moving over, leaving and releasing it so
// that its owner can show the time under the mouse and jump there. The video
// panel and the export form use the same bar.

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>

class avideopositionbar : public QWidget
{
public:
    explicit avideopositionbar(QWidget* parent = nullptr);

    // Received part, 0..100 (the bar's position).
    int Position() const { return fposition; }
    void setPosition(int percent);
    // Played part, 0..100 (the second level); the start of the span of a span bar.
    int Level1Perc() const { return flevel1; }
    void setLevel1Perc(int percent);
    // The end of the span of a span bar, 0..100.
    int Level2Perc() const { return flevel2; }
    void setLevel2Perc(int percent);
    bool spanbar() const { return fspan; }
    void setspanbar(bool value);
    // The colour of the played part and of the bar's background.
    static QColor playedcolor();
    void setbackground(const QColor& colour);
    QColor background() const { return fbackground; }

    // Mouse reports; x in the bar's own pixels.
    std::function<void()> onenter, onleave;
    std::function<void(int x)> onmove;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x)> onmouseup;

    QSize sizeHint() const override { return {200, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int fposition = 0, flevel1 = 0, flevel2 = 100;
    bool fspan = false;
    QColor fbackground = Qt::white;
};

// When the owner of a bar works the time under the mouse out, so that a
// quick pass over the bar does not flicker the time display: the owner's
// hover timer (timerms, single shot) starts on entering and works it out
// once; a move works it out when it comes spacingms or more from the mark
// (a move with no mark only sets it reentryms ahead); entering again within
// reentryms of leaving sets the mark well back, so the next move shows the
// time at once. The hovered time shows for displayms. Times in ms of the
// owner's clock.
struct avideopositionhover
{
    static constexpr int timerms = 600, reentryms = 1000, spacingms = 500, displayms = 2000;
    std::int64_t mark = 0;     // 0: not armed
    std::int64_t exittime = 0; // when the mouse last left; 0: none

    // The owner then (re)starts its hover timer.
    void enter(std::int64_t now);
    // True when the time under the mouse is to be worked out now.
    bool move(std::int64_t now);
    // The owner then stops its timers and restores its time display.
    void leave(std::int64_t now);
    // A click took the hovered time.
    void end() { mark = 0; }
};
