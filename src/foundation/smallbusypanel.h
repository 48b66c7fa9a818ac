#pragma once
// The small spinner: a 20-pixel picture that shows a still icon, or an
// animated one while active. A change of state takes effect 100 ms later, so
// a state that flips back within that time shows no change.

#include <QLabel>
#include <QPixmap>
#include <QVector>

class QTimer;

enum tspinnerimagetype : std::uint8_t { ssitnoimage = 0, ssitfbb16 = 1, ssitfbb24 = 2, ssitfbw16 = 3, ssitfbw24 = 4 };

class Tsmallspinner : public QLabel
{
public:
    explicit Tsmallspinner(QWidget* parent = nullptr);
    ~Tsmallspinner() override;

    void setimagetype(tspinnerimagetype type);
    void setactive(bool active);
    bool active() const { return factive; }
    // The animation is running (not only asked for).
    bool animating() const;
    tspinnerimagetype imagetype() const { return fimagetype; }
    QTimer* activetimer = nullptr;

private:
    void activetimerTimer();
    void nextframe();

    bool factive = false;
    tspinnerimagetype fimagetype = ssitnoimage;
    QPixmap stopimage;
    QVector<QPixmap> goimage;
    int fframe = 0;
    QTimer* fanimation = nullptr;
};
