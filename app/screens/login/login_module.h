#pragma once

// The login screen at "/login" (full-window); in HTTP mode a session that the server refuses
// (401) leads back to it.

#include <functional>

#include "platform/http_client.h"

class AppContext;
class Router;

namespace login_module {

// Adds the login route and, when the context's API client runs in HTTP mode, watches its main
// client for refused sessions. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// Calls `onRefused` when the server refuses the session of a request to its own origin; the
// sign-in requests, which answer a refusal themselves, are left out. The failure goes on.
class SessionRefusedInterceptor final : public HttpInterceptor {
public:
    explicit SessionRefusedInterceptor(std::function<void()> onRefused) : _onRefused(std::move(onRefused)) {}

    QCoro::Task<HttpResponse> onError(HttpError error, HttpClient& client) override;

    static bool refusesSession(const HttpError& error);

private:
    std::function<void()> _onRefused;
};

}  // namespace login_module
