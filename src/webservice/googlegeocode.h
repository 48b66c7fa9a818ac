#pragma once
// The address of a map position through the service's geocoding request,
// for any caller: it blocks its caller until the reply has arrived, counts no
// usage and is sent whatever the usage lock says.

#include "foundation/GISFunc.h"

#include <QString>

struct amapservicelimits;

struct agooglegeocoderesult
{
    afloatpoint location; // the asked position
    QString placeid;
    QString textlocation; // the formatted address
};

// Fills result for point; on every failure it is logged and result keeps the
// point with no address and no place id. Never raises.
void googlegeocode(const afloatpoint& point, agooglegeocoderesult& result);
void googlegeocode(const afloatpoint& point, agooglegeocoderesult& result, const amapservicelimits& limits);
