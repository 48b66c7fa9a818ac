#pragma once
// The shared text, number and date routines: tagged text, token lists and text
// utilities, dates and times.

#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
