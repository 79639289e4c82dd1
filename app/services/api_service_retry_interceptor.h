#pragma once

// The main client's port discovery: when its own backend on this machine stops answering, look
// for the same library on another local port and report it; the configured server is never
// replaced, nor the failed request sent elsewhere, without the user choosing it.

#include "platform/http_client.h"

class ApiService;

class RetryInterceptor final : public HttpInterceptor {
public:
    RetryInterceptor(HttpClient& mainClient, ApiService& api) : _client(mainClient), _api(api) {}

    QCoro::Task<HttpResponse> onError(HttpError error, HttpClient& client) override;

private:
    // One scan at a time, across every ApiService.
    static inline bool _isDiscovering = false;

    HttpClient& _client;
    ApiService& _api;
};

// Adds "Authorization: Bearer <token>" to requests for the main client's own origin only.
class TokenInterceptor final : public HttpInterceptor {
public:
    explicit TokenInterceptor(std::function<QCoro::Task<std::optional<QString>>()> tokenSource)
        : _tokenSource(std::move(tokenSource)) {}

    QCoro::Task<> onRequest(HttpRequest& request) override;

private:
    std::function<QCoro::Task<std::optional<QString>>()> _tokenSource;
};

// Whether a health reply says that the server is a backend of this product.
bool isShelvioHealth(const HttpResponse& response);
// The library UUID that a health reply of this product names, or nothing.
std::optional<QString> healthLibraryUuid(const HttpResponse& response);
