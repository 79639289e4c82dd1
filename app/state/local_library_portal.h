#pragma once

// The user-defined link type lives with the portal rules; this name is kept for its readers.

#include "utils/library_portals.h"
