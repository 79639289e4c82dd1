// The cover proxy: the application shows another library's covers through its own core, which
// fetches them from the peer.
//
//   GET /api/peers/cover-proxy?peer_url=<a peer's base address>&book_id=<id>
//       The image of GET <peer_url>/api/books/<id>/cover, with the peer's image content type.
//       Only for a peer this library knows (404 otherwise), for an id of letters, digits and
//       hyphens (400 otherwise); 502 when the peer does not answer with an image.
//
// Callers on this machine only: the route must not become a way to fetch what a caller names.

#include <string>

#include "caller_rule.h"
#include "core/db/peers_store.h"
#include "core/net/peer_client.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {
namespace {

constexpr size_t kMaxCoverBytes = 10 * 1024 * 1024;

bool isPlainId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

void coverProxy(Runtime& rt, const Request& req, Response& res) {
    const auto peerUrl = req.param("peer_url");
    const auto bookId = req.param("book_id");
    if (!peerUrl || !bookId) throw badRequest("peer_url and book_id are required");
    if (!isPlainId(*bookId)) throw badRequest("invalid book_id");
    const auto target = net::parsePeerUrl(*peerUrl);
    if (!target) throw badRequest("invalid peer_url: expected an http base address");
    // Only the base address of a known peer, scheme, host and port alike.
    const bool known = readingStore<PeersStore>(rt, [&](PeersStore& s) {
        for (const PeerRecord& p : s.list()) {
            const auto at = net::parsePeerUrl(p.url);
            if (at && at->origin() == target->origin()) return true;
        }
        return false;
    });
    if (!known) throw notFound("peer not found");
    const net::PeerReply reply =
        net::peerGet(*target, "/api/books/" + *bookId + "/cover", net::PeerLimits{.maxBodyBytes = kMaxCoverBytes});
    if (!reply.answered) {
        sendError(res, 502, "peer unreachable");
        return;
    }
    if (reply.status != 200) {
        sendError(res, reply.status == 404 ? 404 : 502, reply.status == 404 ? "cover not found" : "peer refused the cover");
        return;
    }
    const auto type = reply.headers.find("content-type");
    if (type == reply.headers.end() || type->second.rfind("image/", 0) != 0) {
        sendError(res, 502, "peer sent no image");
        return;
    }
    res.status = 200;
    res.contentType = type->second;
    res.body = reply.body;
}

}  // namespace

void registerCoverProxyRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/peers/cover-proxy", Exposure::LoopbackOnly, guarded<coverProxy>);
}

}  // namespace core::http
