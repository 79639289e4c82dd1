#pragma once

// The application's global redirect: invitation links to the invitation route, the first-run
// set-up and the local auto-login, "/login" to the library and the library to the onboarding
// tour until it has been seen. Where the session comes from a server instead, without a server
// token every location but the invitation leads to "/login", which stays.

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class ThemeProvider;

namespace app_redirect {

using DeviceNameFn = std::function<std::optional<QString>()>;

// Another location, or nothing to stay. `settings` must outlive the redirects it runs.
// `needsSignIn`: the session comes from a server, and only the login screen signs in
// (AccountBackend::needsSignIn).
QCoro::Task<std::optional<QString>> redirect(QUrl uri, ThemeProvider* settings, DeviceNameFn deviceName,
                                             bool needsSignIn = false);

// "/invite?d=" with the value encoded for a query.
QString inviteLocation(const QString& d);

}  // namespace app_redirect
