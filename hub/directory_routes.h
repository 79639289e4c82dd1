#pragma once

#include <httplib.h>

#include "directory_store.h"

namespace hub {

// Registers the directory's routes (directory_routes.cpp tells the protocol) on `server`.
void registerDirectoryRoutes(httplib::Server& server, DirectoryStore& directory);

}  // namespace hub
