#pragma once
// A painted row of lights: one column per light, 10 x 10 pixels each with a grey
// outline, each light in one of four states (0 silver, 1 lime, 2 yellow, 3 blue).
// A left click reports the light under the pointer.

#include <QVector>
#include <QWidget>

#include <functional>

class tledgrid : public QWidget
{
public:
    explicit tledgrid(QWidget* parent = nullptr, int columns = 48);

    int columns() const { return static_cast<int>(fstates.size()); }
    // State of light `column`; out of range reads 0.
    int state(int column) const;
    // States outside 0..3 are taken as 0.
    void setstate(int column, int state);
    void clearall();

    // The light at a point of the control; -1 between or beside the lights.
    int columnat(const QPoint& at) const;

    static constexpr int kLedSize = 10;
    static constexpr int kSpacing = 1;
    // The colour of a state.
    static QColor statecolour(int state);

    // Called with the clicked light's column.
    std::function<void(int column)> onclick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QVector<int> fstates;
};
