#include "webpanel/googlemapfuncfrme.h"

#include "gis/mapfrme_services.h"
#include "webservice/googlegeocode.h"

void registergooglemapfuncframe()
{
    mapframeservices().googlegeocode = [](const afloatpoint& point, QString& address, QString& placeid) {
        agooglegeocoderesult result;
        googlegeocode(point, result);
        address = result.textlocation;
        placeid = result.placeid;
    };
}
