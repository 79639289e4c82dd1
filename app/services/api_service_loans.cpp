// ApiService: borrow requests to and from peers.

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"

namespace {

using api_parts::jsonRequest;

bool belowThreeHundredOr409(int status) { return status < 300 || status == 409; }

}  // namespace

QCoro::Task<HttpResponse> ApiService::offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                                      std::optional<QString> bookIsbn) {
    QJsonObject body;
    if (bookId) body.insert(QStringLiteral("book_id"), *bookId);
    if (bookIsbn) body.insert(QStringLiteral("book_isbn"), *bookIsbn);
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/%1/offer-loan").arg(peerId), body);
    request.acceptStatus = belowThreeHundredOr409;
    // The local server talks to the peer in both modes.
    co_return co_await _sendPlainLocal(std::move(request));
}

QCoro::Task<HttpResponse> ApiService::requestBookByUrl(QString peerUrl, QString isbn, QString title) {
    qInfo().noquote() << QStringLiteral("📡 Sending loan request via local backend for peer ") + peerUrl;
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/request_by_url"),
                                      QJsonObject{{QStringLiteral("peer_url"), peerUrl},
                                                  {QStringLiteral("book_isbn"), isbn},
                                                  {QStringLiteral("book_title"), title}});
    request.acceptStatus = belowThreeHundredOr409;
    const HttpResponse response = co_await _sendLocalOrMain(std::move(request));
    const QString message = response.body && response.body->isObject()
                                ? response.body->toObject().value(QStringLiteral("message")).toString()
                                : QString();
    qInfo().noquote() << QStringLiteral("📡 Loan request result (%1): ").arg(response.statusCode) + message;
    co_return response;
}

QCoro::Task<bool> ApiService::returnBorrowedBook(QString copyId) {
    HttpRequest request = jsonRequest("POST", QStringLiteral("/api/peers/return_book"),
                                      QJsonObject{{QStringLiteral("copy_id"), copyId}});
    const HttpResponse response = co_await _sendLocalOrMain(std::move(request));
    co_return response.body && response.body->isObject() &&
        response.body->toObject().value(QStringLiteral("lender_notified")) == QJsonValue(true);
}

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
