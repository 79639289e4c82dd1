#pragma once

#include "hub_http.h"

#include "directory_store.h"

namespace hub {

// Registers the directory's routes (directory_routes.cpp tells the protocol) on `server`.
void registerDirectoryRoutes(http::Server& server, DirectoryStore& directory);

}  // namespace hub
