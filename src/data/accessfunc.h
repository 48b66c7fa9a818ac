#pragma once
// File utilities of the local database. The clean-up of a folder is the one of
// the file helpers: one routine for every caller (two definitions of one name
// would leave the linker to pick either).

#include "foundation/filefunc.h"
