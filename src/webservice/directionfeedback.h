#pragma once
// The web map page's feedback on drawn routes (the operator dragged a line or
// an end marker, clicked a line or a via point, or the page's own directions
// request failed): read from its tagged text into a list of actions, and the
// change each makes to a route record. The text comes from the page, so it is
// outside input: an element that does not read is dropped with a debug-log
// line and changes nothing.

#include "foundation/GISFunc.h"

#include <QString>

#include <cstdint>
#include <vector>

class arouterecordobject;

enum adirectionfeedbackkind : std::uint8_t {
    dfkrtchange = 0,  // a route line dragged: line point, new point
    dfkrtsechange = 1, // a start or end marker moved: marker, old point, new point
    dfkclick = 2,     // a route line clicked: route index
    dfkclickdel = 3,  // a via point's marker clicked: request point index
    dfkerror = 4      // the page's directions request failed: its status
};

struct adirectionfeedback
{
    adirectionfeedbackkind kind = dfkerror;
    std::int32_t index = -1; // marker, route or request point
    afloatpoint from;        // the line point, or the marker's old point
    afloatpoint to;          // the new point
    QString text;            // the element's value as sent
};

// The elements of the text, in order; element names without regard to case.
std::vector<adirectionfeedback> readdirectionfeedback(const QString& text);

enum adirectionfeedbackoutcome : std::uint8_t {
    dfonone = 0,      // nothing to do
    dforerequest = 1, // the request changed: ask the page for directions again
    dfoselect = 2,    // select the route `index`
    dfoerror = 3      // show `text`
};

struct adirectionfeedbackresult
{
    adirectionfeedbackoutcome outcome = dfonone;
    std::int32_t index = -1;
    QString text;
};

// Applies one action's change to the record's request (main thread, where
// the record lives). An index that names no route or via point changes
// nothing and is logged.
adirectionfeedbackresult applydirectionfeedback(arouterecordobject& record, const adirectionfeedback& action);
