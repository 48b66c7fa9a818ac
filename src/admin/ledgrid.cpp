/*
 * Draws a row of small lights from a list of states and turns a left click into a column number.
 * The state list is what paintEvent draws from, and setstate and clearall ask for a repaint after
 * changing it. Painting, sizing and hit testing each work out the layout from the same two
 * constants, so a change of layout has to be made in all three.
 */
#include "admin/ledgrid.h"

#include <QMouseEvent>
#include <QPainter>

tledgrid::tledgrid(QWidget* parent, int columns) : QWidget(parent), fstates(qMax(columns, 0), 0)
{
    setFixedSize(sizeHint());
}

int tledgrid::state(int column) const
{
    return (column >= 0 && column < fstates.size()) ? fstates.at(column) : 0;
}

void tledgrid::setstate(int column, int state)
{
    if (column < 0 || column >= fstates.size())
        return;
    if (state < 0 || state > 3)
        state = 0;
    if (fstates.at(column) == state)
        return;
    fstates[column] = state;
    update();
}

void tledgrid::clearall()
{
    fstates.fill(0);
    update();
}

QSize tledgrid::sizeHint() const
{
    // Each light brings its own gap and one more closes the row: 48 columns give 48 * 11 + 1 = 529
    // pixels by 12.
    return QSize(columns() * (kLedSize + kSpacing) + kSpacing, kLedSize + 2 * kSpacing);
}

int tledgrid::columnat(const QPoint& at) const
{
    if (at.y() < kSpacing || at.y() >= kSpacing + kLedSize || at.x() < kSpacing)
        return -1;
    const int step = kLedSize + kSpacing;
    // With a step of 11, x = 12 gives 11 / 11 = column 1, while x = 11 leaves remainder 10 and so
    // lies in the gap after column 0.
    const int column = (at.x() - kSpacing) / step;
    if (column >= columns() || (at.x() - kSpacing) % step >= kLedSize)
        return -1;
    return column;
}

QColor tledgrid::statecolour(int state)
{
    switch (state) {
    case 1:
        return QColor(0x00, 0xFF, 0x00); // lime
    case 2:
        return QColor(0xFF, 0xFF, 0x00); // yellow
    case 3:
        return QColor(0x00, 0x00, 0xFF); // blue
    default:
        return QColor(0xC0, 0xC0, 0xC0); // silver
    }
}

void tledgrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QColor(0x80, 0x80, 0x80));
    for (int c = 0; c < columns(); ++c) {
        // A one pixel pen draws the outline one pixel beyond the rectangle's size, so 9 here makes
        // a light of 10.
        const QRect r(kSpacing + c * (kLedSize + kSpacing), kSpacing, kLedSize - 1, kLedSize - 1);
        p.setBrush(statecolour(fstates.at(c)));
        p.drawRect(r);
    }
}

void tledgrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int column = columnat(e->position().toPoint());
    if (column >= 0 && onclick)
        onclick(column);
}
