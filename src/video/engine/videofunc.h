#pragma once
// The video engine's byte formats: the video server's messages, the own video
// file with its index, GPS frames and the converters of foreign files.

#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_gps.h"
#include "video/engine/videofunc_protocol.h"
