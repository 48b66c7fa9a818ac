#pragma once
// What the map frame asks of the layers above it: the main window's map-edit
// frames and received reports, the map report builder and the web address
// look-up. Each is a function the higher layer sets at start; while one is not
// set the frame does nothing where it would call it.

#include "foundation/GISFunc.h"

#include <QString>

#include <cstdint>
#include <functional>

class QImage;
class QWidget;

struct amapframeservices
{
    // True when the main window has a map-edit frame for the organisation.
    std::function<bool(std::uint32_t orgid)> haseditmap;
    // Starts a new point of interest at the point on that organisation's map-edit frame.
    std::function<void(std::uint32_t orgid, const afloatpoint& point)> addeditmappoi;
    // Opens a built report file as a received report.
    std::function<void(const QString& filename)> openreceivedreports;
    // Builds a map report of the picture: the report file's path, a text
    // starting with "ERROR", or empty when the operator cancelled.
    std::function<QString(QWidget* owner, const QImage& picture, const QString& description, bool templ)>
        buildmapreport;
    // The web service's address and place id for the point (both empty when
    // nothing was found). Blocking: called off the main thread.
    std::function<void(const afloatpoint& point, QString& address, QString& placeid)> googlegeocode;
};

// The services the program registered (all empty until then).
amapframeservices& mapframeservices();
