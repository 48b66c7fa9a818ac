/*
 * Draws a text at a position worked out from a step counter, which a timer moves on so that the
 * text crosses the widget. Each tick raises the counter and asks for a repaint; painting turns the
 * counter into a top-left corner and draws from there. The setters change the state that both
 * share, and those that affect the size of the text measure it again before the repaint. At the
 * end of a pass the counter returns to 0 and, unless automatic restart is off, the next pass
 * begins.
 */
#include "foundation/CRLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cmath>

TRunString::TRunString(QWidget* parent)
    : QWidget(parent)
    , FColor(palette().color(QPalette::Button))
    , FFont(QStringLiteral("System"), 10)
{
    resize(105, 20);
    ftimer = new QTimer(this);
    ftimer->setInterval(FSpeed);
    connect(ftimer, &QTimer::timeout, this, [this] { tick(); });
    // Measured here once because the position depends on the text's size, and a label may be
    // painted before any setter has run.
    measure();
}

bool TRunString::running() const { return ftimer->isActive(); }

int TRunString::textwidth(const QString& text) const
{
    try {
        return QFontMetrics(FFont).horizontalAdvance(text);
    } catch (...) {
        return -1;
    }
}

// Adds FDepth on both sides, because the raised and lowered styles draw copies shifted by up to
// twice FDepth.
void TRunString::measure()
{
    const QFontMetrics fm(FFont);
    RTWidth = fm.horizontalAdvance(FRText) + 2 * FDepth;
    RTHeight = fm.height() + 2 * FDepth;
}

// The path is the widget's extent plus the text's, so a pass starts and ends with the text just
// outside. With a width of 105 and RTWidth 95, right to left runs from x = 200 - 95 = 105 at step
// 0 through 5 at half way to -95 at the last step. A text too large for the cross direction starts
// at 0 instead of a negative offset.
QPoint TRunString::textorigin() const
{
    const int cnx = std::max(0, (width() - RTWidth) / 2);
    const int cny = std::max(0, (height() - RTHeight) / 2);
    const double f = double(fdesigning ? FStepToView : CurrentStep) / double(std::max(1, FSteps));
    switch (FRunDirection) {
    case rdRightToLeft: return {int(std::nearbyint((RTWidth + width()) * (1 - f))) - RTWidth, cny};
    case rdLeftToRight: return {int(std::nearbyint((RTWidth + width()) * f)) - RTWidth, cny};
    case rdTopToBottom: return {cnx, int(std::nearbyint((RTHeight + height()) * (1 - f))) - RTHeight};
    case rdBottomToTop: return {cnx, int(std::nearbyint((RTHeight + height()) * f)) - RTHeight};
    default: return {cnx, cny};
    }
}

void TRunString::paintEvent(QPaintEvent*)
{
    QPixmap buffer(size());
    buffer.fill(FColor);
    {
        // The inner block ends this painter before the pixmap is drawn on the widget. drawText
        // takes the baseline, hence the added ascent.
        QPainter p(&buffer);
        p.setFont(FFont);
        const QPoint o = textorigin();
        const int ascent = QFontMetrics(FFont).ascent();
        auto draw = [&](const QColor& c, int dx, int dy) {
            p.setPen(c);
            p.drawText(o.x() + dx, o.y() + dy + ascent, FRText);
        };
        const QColor light = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
        if (FLabelStyle == rlRaised) {
            draw(light, 0, 0);
            draw(shadow, 2 * FDepth, 2 * FDepth);
        } else if (FLabelStyle == rlLowered) {
            draw(shadow, 0, 0);
            draw(light, 2 * FDepth, 2 * FDepth);
        }
        draw(FFontColor, FDepth, FDepth);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TRunString::tick()
{
    try {
        // A pass started at a later step does not call FOnBegin.
        if (CurrentStep == 0 && FOnBegin)
            FOnBegin(this);
        ++CurrentStep;
        // Asked for, not forced: a forced paint waits on the window system
        // at every step, and steps of one pass are drawn in one paint.
        update();
        if (FOnStep)
            FOnStep(this);
        if (CurrentStep >= FSteps) {
            ftimer->stop();
            if (FOnEnd)
                FOnEnd(this);
            // Reset only after FOnEnd, which therefore still sees the final step; a step that
            // FOnEnd sets by calling RLStart is overwritten here.
            CurrentStep = 0;
            if (fautorestart)
                RLStart(0);
        }
    } catch (...) {
    }
}

// Does nothing while the timer runs. A step outside 0 to FSteps, such as -1, keeps the current
// one, so a stopped pass resumes where it stood.
void TRunString::RLStart(int step)
{
    if (ftimer->isActive())
        return;
    if (step >= 0 && step <= FSteps)
        CurrentStep = step;
    ftimer->start();
}

int TRunString::RLStop()
{
    ftimer->stop();
    return CurrentStep;
}

void TRunString::RLReverse()
{
    if (FRunDirection == rdStatic)
        return;
    // Mirrors the step so that the text stays in place when the direction flips: step 20 of 66
    // becomes 46, which gives the same corner in the opposite direction.
    CurrentStep = FSteps - CurrentStep;
    switch (FRunDirection) {
    case rdRightToLeft: FRunDirection = rdLeftToRight; break;
    case rdLeftToRight: FRunDirection = rdRightToLeft; break;
    case rdTopToBottom: FRunDirection = rdBottomToTop; break;
    case rdBottomToTop: FRunDirection = rdTopToBottom; break;
    default: break;
    }
}

void TRunString::autotext(const QString& text, TRunDirection direction)
{
    // Stopped first, since RLStart ignores a running timer.
    RLStop();
    SetRText(text);
    // A text exactly as wide as the label stays still, and so does one that could not be measured
    // (-1).
    if (textwidth(text) > width()) {
        SetDirection(direction);
        CurrentStep = 0;
        RLStart(0);
    } else {
        SetDirection(rdStatic);
        update();
    }
}

void TRunString::SetRText(const QString& text)
{
    if (text == FRText)
        return;
    FRText = text;
    measure();
    update();
}

void TRunString::SetLabelStyle(TRunLabelStyle style)
{
    FLabelStyle = style;
    measure();
    update();
}

void TRunString::SetDirection(TRunDirection direction) { FRunDirection = direction; }

void TRunString::SetSteps(int steps)
{
    FSteps = std::max(1, steps);
    // While designing, the previewed step moves to the middle of the pass, where the text is in
    // view.
    if (fdesigning)
        FStepToView = FSteps / 2;
}

void TRunString::SetSpeed(int ms)
{
    FSpeed = std::clamp(ms, 1, 1000);
    ftimer->setInterval(FSpeed);
}

void TRunString::SetColor(const QColor& colour)
{
    FColor = colour;
    measure();
    update();
}

void TRunString::SetFont(const QFont& font, const QColor& colour)
{
    FFont = font;
    FFontColor = colour;
    measure();
    update();
}

void TRunString::SetStepToView(int step)
{
    if (fdesigning && step >= 0 && step <= FSteps) {
        FStepToView = step;
        update();
    }
}
