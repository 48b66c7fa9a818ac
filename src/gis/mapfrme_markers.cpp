// The map frame's asset markers on both pages.

#include "gis/mapfrme.h"

void Tmapframe::addmultimapasset(std::uint32_t layerid, const QString& assetdata)
{
    (void)layerid;
    (void)assetdata;
}
void Tmapframe::movemultimapasset(std::uint32_t layerid, const QString& assetdata)
{
    (void)layerid;
    (void)assetdata;
}
void Tmapframe::delmultimapasset(std::uint32_t layerid, std::uint32_t assetid)
{
    (void)layerid;
    (void)assetid;
}
void Tmapframe::zoomtomultimapasset(std::uint32_t layerid, std::uint32_t assetid, double viewdistance)
{
    (void)layerid;
    (void)assetid;
    (void)viewdistance;
}
void Tmapframe::gotomultimapasset(std::uint32_t layerid, std::uint32_t assetid, bool keepzoom)
{
    (void)layerid;
    (void)assetid;
    (void)keepzoom;
}
void Tmapframe::setfocusedasset(std::uint32_t assetid) { (void)assetid; }
void Tmapframe::drawassetsymbol(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape)
{
    (void)sender;
    (void)shape;
}
void Tmapframe::drawassetlabel(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape,
                               vo::mapcanvas::labelposition where, QPoint& position, const QRect& area)
{
    (void)sender;
    (void)shape;
    (void)where;
    (void)position;
    (void)area;
}
