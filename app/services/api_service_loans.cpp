// ApiService: a direct borrow request to a peer.

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"

namespace {

using api_parts::jsonRequest;

}  // namespace

// Posts the peer id and the book's ISBN and title over the shared _client and passes the reply on
// unread. With _useFfi set nothing is sent: the caller gets a locally made 200 holding only a
// message, so the status alone does not prove that a peer was asked.
QCoro::Task<HttpResponse> ApiService::requestBook(int peerId, QString isbn, QString title) {
    const QString path = QStringLiteral("/api/peers/request");
    if (_useFfi) {
        co_return HttpResponse::made(200, path,
                                     QJsonObject{{QStringLiteral("message"), QStringLiteral("Request not available in offline mode")}});
    }
    HttpRequest request = jsonRequest("POST", path,
                                      QJsonObject{{QStringLiteral("peer_id"), peerId},
                                                  {QStringLiteral("book_isbn"), isbn},
                                                  {QStringLiteral("book_title"), title}});
    co_return co_await _client->send(std::move(request));
}
