#pragma once

#include <string>

#include "hub_http.h"

namespace hub {

// Registers GET /static/cities/<CC>.json.gz on `server`: the gzip city file of a country (two
// upper-case letters) read from `folder`, 404 when the folder holds none. An empty folder name
// registers nothing.
void registerCityRoutes(http::Server& server, std::string folder);

}  // namespace hub
