#include "video/recorded/snapshotviewfrme.h"

void registersnapshotscan() {}
