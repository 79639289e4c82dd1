// ApiService: requests that carry credentials.

#include <QUrl>

#include "api_service.h"
#include "platform/http_client.h"

void ApiService::_checkCredentialTransport(const HttpRequest& r) const {
    // The check runs on a copy set to the client's base URL, because url() must show the scheme
    // and host that the request will really use.
    HttpRequest located = r;
    located.baseUrl = _client->baseUrl();
    const QUrl url = located.url();
    // Either condition is enough: plain http to localhost passes, plain http elsewhere throws.
    if (url.scheme() == QLatin1String("https") || isLoopbackHost(url.host())) return;
    throw HttpError(HttpErrorKind::Unknown, located,
                    QStringLiteral("Refusing to send credentials to %1 without https").arg(url.host()));
}

QCoro::Task<HttpResponse> ApiService::sendCredentials(HttpRequest request) {
    _checkCredentialTransport(request);
    request.carriesCredentials = true;
    co_return co_await _client->send(std::move(request));
}
