// The map frame's side of the web page: readiness, failure, extents and the
// objects sent to the page.

#include "gis/mapfrme.h"

void Tmapframe::gmmapisready(QObject* Sender) { (void)Sender; }
void Tmapframe::gmmapfailed(QObject* Sender) { (void)Sender; }
void Tmapframe::gmextentschange(QObject* Sender, const afloatrect& extents)
{
    (void)Sender;
    (void)extents;
}
void Tmapframe::gmmousemove(QObject* Sender, double longitude, double latitude)
{
    (void)Sender;
    (void)longitude;
    (void)latitude;
}
void Tmapframe::gmmouseclick(QObject* Sender) { (void)Sender; }
void Tmapframe::populatepolygongeomerty(const QString& data) { (void)data; }
void Tmapframe::executegmcommand(const QString& command) { (void)command; }
void Tmapframe::populategmmapobjects() {}
void Tmapframe::populategmmapeditobj() {}
void Tmapframe::synceditgeodata(bool fromweb) { (void)fromweb; }
void Tmapframe::syncgmmap() {}
