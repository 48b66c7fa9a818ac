#pragma once
// What the web page's full sync takes from the asset markers (mapfrme_markers.cpp).

#include <QString>

#include <cstdint>

class Tmapframe;
class agmenginebase;

// "addmoveassetmarker(" for every shown shape of the active asset layer inside
// the live extents (alignment decided before removing empty lines); returns
// how many shapes were counted, those without a position included.
int Tmapframe_sendassetmarkers(Tmapframe& frame, agmenginebase& gm);
// "addassetx(" for the shapes of "ASSETS" and "addmoveasset(" for those of "REPLAY".
void Tmapframe_sendworklayers(Tmapframe& frame, agmenginebase& gm);
// The label text colour of a status colour as a script string literal.
QString gmlabelcolour(std::uint32_t statuscolor);
