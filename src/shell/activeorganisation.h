#pragma once
// The organisation of the asset list (map design) or grid (asset design) whose
// tab is active, as the launchers that act for "the organisation in view" read it.

#include <QString>

#include <cstdint>

class Tmainform;

struct aactiveorganisation
{
    bool found = false;
    std::uint32_t orgid = 0;
    QString caption;
};

// With shifttest, nothing while Shift is held; a fault is logged under faulttext.
aactiveorganisation getactiveorganisation(Tmainform* form, bool shifttest, const char* faulttext);
