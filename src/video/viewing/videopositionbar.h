#pragma once
// The position bar of recorded video: a thin bar with two stacked levels, the
// part of the span received so far (grey) and, over it, the part played
// (blue). The bar reports the mouse entering, moving over, leaving and
// releasing it so that its owner can show the time under the mouse and jump
// there. The video panel and the export form use the same bar.

#include <QColor>
#include <QWidget>

#include <functional>

class avideopositionbar : public QWidget
{
public:
    explicit avideopositionbar(QWidget* parent = nullptr);

    // Received part, 0..100 (the bar's position).
    int Position() const { return fposition; }
    void setPosition(int percent);
    // Played part, 0..100 (the second level).
    int Level1Perc() const { return flevel1; }
    void setLevel1Perc(int percent);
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
    int fposition = 0, flevel1 = 0;
    QColor fbackground = Qt::white;
};
