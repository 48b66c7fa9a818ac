#pragma once
// The running label: a text label that scrolls its text across itself step
// by step on a timer; autotext scrolls only texts that do not fit.

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QTimer;

enum TRunLabelStyle : std::uint8_t { rlNormal = 0, rlRaised = 1, rlLowered = 2 };
enum TRunDirection : std::uint8_t { rdStatic = 0, rdRightToLeft = 1, rdLeftToRight = 2, rdTopToBottom = 3, rdBottomToTop = 4 };

class TRunString : public QWidget
{
public:
    using anotify = std::function<void(TRunString* sender)>;
    explicit TRunString(QWidget* parent = nullptr);

    void RLStart(int step);
    int RLStop();
    void RLReverse();
    int GetCurrentStep() const { return CurrentStep; }
    void autotext(const QString& text, TRunDirection direction);
    // Width of the text in the label's font, -1 when it cannot be measured.
    int textwidth(const QString& text) const;

    void SetRText(const QString& text);
    void SetLabelStyle(TRunLabelStyle style);
    void SetDirection(TRunDirection direction);
    virtual void SetSteps(int steps);
    void SetSpeed(int ms);
    void SetColor(const QColor& colour);
    void SetFont(const QFont& font, const QColor& colour = Qt::black);
    void SetStepToView(int step);
    void setdesigning(bool designing) { fdesigning = designing; }

    QString RText() const { return FRText; }
    TRunDirection Direction() const { return FRunDirection; }
    int Steps() const { return FSteps; }
    int Speed() const { return FSpeed; }
    bool running() const;
    // Top-left corner of the text for the step shown now.
    QPoint textorigin() const;

    bool fautorestart = true;
    anotify FOnBegin, FOnStep, FOnEnd;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void measure();
    void tick();

    TRunLabelStyle FLabelStyle = rlNormal;
    TRunDirection FRunDirection = rdRightToLeft;
    QString FRText = QStringLiteral("Running label");
    int FSteps = 66;
    int FSpeed = 200;
    QColor FColor;
    QFont FFont;
    QColor FFontColor{Qt::black};
    int FDepth = 1;
    int FStepToView = 33;
    int CurrentStep = 0;
    int RTWidth = 0, RTHeight = 0;
    bool fdesigning = false;
    QTimer* ftimer = nullptr;
};

// The published form of the running label.
class TRunLabel : public TRunString
{
public:
    using TRunString::TRunString;
};
