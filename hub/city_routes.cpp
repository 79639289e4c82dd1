// The directory's city files: one gzip-compressed JSON array per country, published as static
// files. The country code in the path is matched to two upper-case letters before it names a
// file, so a request never reaches anything else in the folder.

#include "city_routes.h"

#include <fstream>
#include <iterator>

namespace hub {

void registerCityRoutes(http::Server& server, std::string folder) {
    if (folder.empty()) return;
    server.Get("/static/cities/([^/]+)", [folder](const http::Request& req, http::Response& res) {
        const std::string& file = req.matches[1];
        const bool named = file.size() == 10 && file.compare(2, std::string::npos, ".json.gz") == 0 && file[0] >= 'A' &&
                           file[0] <= 'Z' && file[1] >= 'A' && file[1] <= 'Z';
        if (!named) return http::error(res, 404, "not found");
        const std::string code = file.substr(0, 2);
        std::ifstream in(folder + "/" + code + ".json.gz", std::ios::binary);
        if (!in) return http::error(res, 404, "not found");
        res.status = 200;
        res.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        res.contentType = "application/gzip";
    });
}

}  // namespace hub
