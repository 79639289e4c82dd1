/*
 * Asks the local server for its book list over HTTP and packs the parsed books into a snapshot
 * together with the server's base URL. The URL stays with the books because a cover may be a bare
 * server path that can't be loaded without it. The server is awaited before its port is read for
 * the address.
 */
#include "peer_view_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include "api_service.h"
#include "platform/http_client.h"

using namespace std::chrono_literals;

std::optional<QString> PeerViewSnapshot::coverUrlFor(const Book& book) const {
    const std::optional<QString>& cover = book.coverUrl();
    if (!cover || cover->isEmpty()) return std::nullopt;
    // "/covers/7.jpg" becomes the base URL with that path appended; a cover that doesn't start
    // with a slash is returned unchanged.
    if (cover->startsWith(QLatin1Char('/'))) return _baseUrl + *cover;
    return *cover;
}

QCoro::Task<PeerViewSnapshot> PeerViewService::fetch() {
    co_await ApiService::ensureServerRunning();
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(ApiService::httpPort());
    HttpClient client(HttpClient::Options{baseUrl, 5s, 15s});
    HttpRequest request;
    request.path = QStringLiteral("/api/books");
    // The peers' form of the read: as the owner, the plain list would include the private and
    // wished-for books that no other library is given.
    request.query = {{QStringLiteral("owned_only"), QStringLiteral("true")}};
    const HttpResponse reply = co_await client.send(std::move(request));
    if (!reply.body || !reply.body->isObject()) throw std::runtime_error("The book list is not a JSON object");
    QList<Book> books;
    const QJsonValue list = reply.body->toObject().value(QStringLiteral("books"));
    // A missing or non-array "books" value gives an empty snapshot rather than a failure, and
    // entries that aren't objects are skipped.
    if (list.isArray()) {
        const QJsonArray items = list.toArray();
        books.reserve(items.size());
        for (const QJsonValue& v : items) {
            if (v.isObject()) books.append(Book::fromJson(v.toObject()));
        }
    }
    co_return PeerViewSnapshot(std::move(books), baseUrl);
}
