#pragma once
// The g-sensor display: the horizontal g-forces of a vehicle as a red ball on a
// target of cross hairs and rings. At rest the ball sits at the centre; it
// moves one ring spacing per g and stops half a ball from the edges, where a
// red bar shows that the value was cut.

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QWidget>

#include <cstdint>

class TGSensorDisplay : public QWidget
{
public:
    explicit TGSensorDisplay(QWidget* owner = nullptr);
    ~TGSensorDisplay() override;

    // Kept and handed on; the drawing does not use it.
    QBrush ArrowBrush() const { return FBrush; }
    void SetBrush(const QBrush& value);
    QBrush BackBrush() const { return BBrush; }
    void SetBBrush(const QBrush& value);
    QPen Pen() const { return FPen; }
    void SetPen(const QPen& value);
    std::uint8_t SphereWidth() const { return fswidth; }
    void Setspheresize(std::uint8_t value);
    bool DrawDottedCircles() const { return fdrawdottedcircle; }
    void Setdottedcircle(bool value);
    bool DrawSolidCircles() const { return fdrawsolidcircle; }
    void Setsolidcircle(bool value);
    double XGForce() const { return fxgforce; }
    void SetXGValue(double value);
    double YGForce() const { return fygforce; }
    void SetYGValue(double value);

    // What a paint of the current size and values draws.
    struct ageometry
    {
        QPoint centre;
        int rx = 0, ry = 0;
        QPoint ball;             // centre of the ball
        bool cutx = false, cuty = false;
    };
    ageometry geometryfor() const;
    // Radii of the solid rings (1, 2, 3 g) and the dotted ones (0.5, 1.5, 2.5 g), horizontal.
    static int solidradius(int i, int perg) { return i * perg; }
    static int dottedradius(int i, int perg);
    // Repaints asked for since creation.
    int repaints() const { return frepaints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSphere();
    void repaintdisplay();

    QBrush FBrush;
    QBrush BBrush;
    QPen FPen;
    std::uint8_t fswidth = 15;
    bool fdrawdottedcircle = true;
    bool fdrawsolidcircle = true;
    double fxgforce = 0;
    double fygforce = 0;
    QImage Smap;
    int frepaints = 0;
};
