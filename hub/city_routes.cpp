// The directory's city files: one gzip-compressed JSON array per country, published as static
// files. The country code in the path is matched to two upper-case letters before it names a
// file, so a request never reaches anything else in the folder.

#include "city_routes.h"

#include <fstream>
#include <iterator>

namespace hub {

void registerCityRoutes(http::Server& server, std::string folder) {
    if (folder.empty()) return;
    server.Get("/static/cities/([A-Za-z0-9_-]+).json.gz", [folder](const http::Request& req, http::Response& res) {
        const std::string& code = req.matches[1];
        if (code.size() != 2 || code[0] < 'A' || code[0] > 'Z' || code[1] < 'A' || code[1] > 'Z') {
            return http::error(res, 404, "not found");
        }
        std::ifstream in(folder + "/" + code + ".json.gz", std::ios::binary);
        if (!in) return http::error(res, 404, "not found");
        res.status = 200;
        res.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        res.contentType = "application/gzip";
    });
}

}  // namespace hub
