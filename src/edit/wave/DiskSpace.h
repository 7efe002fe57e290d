// The free-space check before a new wave file is written: how many bytes a request
// needs on its drive, and the question to the user when they are not there.
#pragma once
#include <cstdint>
#include "engine/Records.h"

// Bytes the request's wave files need (markers and ranges of `project` included when given).
int64_t GetRequestDiskSize(ProjektInfo* project, ProjektRequest* req);
// 1 enough space (or no drive to check), 2 not enough (without `ask`, or the user chose
// "Other Directory"), 0 the user cancelled. `factor` multiplies the need.
int CheckDiskSpace(ProjektInfo* project, ProjektRequest* req, int factor, int ask);
// The check as the project life cycle asks it (asking the user).
int CheckDiskSpaceForRequest(ProjektRequest* req);
