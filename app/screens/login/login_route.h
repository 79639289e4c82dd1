#pragma once

// Where the login screen meets the application: it takes the place of the "/login" route's
// plain page, and in HTTP mode a session that the server refuses (401) leads back to it.

#include <functional>

#include "platform/http_client.h"

class ApiService;
class AuthService;
class Router;
class ThemeProvider;

namespace login_route {

// Registers the screen and, when `api` runs in HTTP mode, watches its main client for refused
// sessions. Router, services and settings outlive what they are given to.
void install(Router& router, ApiService& api, AuthService& auth, const ThemeProvider& settings);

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

}  // namespace login_route
