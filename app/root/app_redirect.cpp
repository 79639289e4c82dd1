/*
 * Decides whether a navigation goes elsewhere and prepares the settings and session it needs on
 * the way. redirect() first rewrites invitation links, then purges the old password once per
 * process, then takes one of two paths: serverSessionRedirect() where a server signs in, or its
 * own body where the session is made locally. Both run firstRunSetUp() while the set-up is
 * incomplete. Storage errors end in a fallback: the server path leads to the login screen, the
 * local one saves the session again, in memory if need be.
 */
#include "app_redirect.h"

#include <memory>

#include <QDebug>
#include <QUrlQuery>

#include "config/local_session.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "utils/errors.h"
#include "utils/log_line.h"

namespace app_redirect {

namespace {

// One flag for the whole process, handed out by reference so that redirect() can both test and set
// it.
bool& legacyPasswordPurged() {
    static bool purged = false;
    return purged;
}

QCoro::Task<> firstRunSetUp(ThemeProvider& settings, AuthService& auth, const DeviceNameFn& deviceName,
                            bool localSession) {
    settings.initializeDefaults();
    if (!settings.libraryNameCustomized()) {
        try {
            // With no lookup function, no name or an empty one, the library name stays as the
            // defaults left it. A lookup that throws is only logged, so it can't stop the set-up.
            const std::optional<QString> device = deviceName ? deviceName() : std::nullopt;
            if (device && !device->isEmpty()) settings.setLibraryName(settings.buildDefaultLibraryName(device));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Redirect device name fallback: ") + errorText(std::current_exception());
        }
    }
    if (!localSession) {
        logLine(QStringLiteral("✅ Redirect: auto-initialized"));
        co_return;
    }
    co_await local_session::save(auth);
    logLine(QStringLiteral("✅ Redirect: auto-initialized and logged in"));
}

// A token that a server handed out: the local session's is made on this machine and means
// nothing to a server.
QCoro::Task<bool> holdsServerToken(AuthService& auth) {
    const std::optional<QString> token = co_await auth.getToken();
    co_return token && !token->isEmpty() && !local_session::isLocalToken(*token);
}

// The server signs the user in, through the login screen.
QCoro::Task<std::optional<QString>> serverSessionRedirect(const QString& path, ThemeProvider& settings,
                                                          AuthService& auth, const DeviceNameFn& deviceName) {
    const bool isLogin = path == QLatin1String("/login");
    std::optional<QString> failure;
    try {
        if (!settings.isSetupComplete()) co_await firstRunSetUp(settings, auth, deviceName, false);
        // Tested after the set-up but before the token: without a token, /login would otherwise
        // redirect to itself.
        if (isLogin) co_return std::nullopt;
        if (!co_await holdsServerToken(auth)) {
            logLine(QStringLiteral("🔒 Redirect: no server session, to the login screen"));
            co_return QStringLiteral("/login");
        }
        if (path == QLatin1String("/books") && !WizardService::hasSeenOnboardingTour()) {
            co_return QStringLiteral("/onboarding");
        }
        co_return std::nullopt;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("⚠️ Redirect: secure storage error (") + *failure +
                                QStringLiteral("), signing in again");
    if (isLogin) co_return std::nullopt;
    co_return QStringLiteral("/login");
}

}  // namespace

QString inviteLocation(const QString& d) {
    // Encoding keeps separators inside the value: a&b gives /invite?d=a%26b, still a single query
    // item.
    return QStringLiteral("/invite?d=") + QString::fromLatin1(QUrl::toPercentEncoding(d));
}

QCoro::Task<std::optional<QString>> redirect(QUrl uri, ThemeProvider* settings, DeviceNameFn deviceName,
                                             bool needsSignIn) {
    const QUrlQuery query(uri);
    // Presence is kept apart from the value, because "d=" with nothing after it still counts as an
    // invitation.
    const bool hasD = query.hasQueryItem(QStringLiteral("d"));
    const QString d = query.queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded);
    if (uri.scheme() == QLatin1String("shelvio") && uri.host() == QLatin1String("invite")) {
        logLine(QStringLiteral("Router redirect: intercepted custom-scheme invitation (d ") +
            (hasD ? QStringLiteral("present") : QStringLiteral("missing")) + QLatin1Char(')'));
        co_return hasD ? inviteLocation(d) : QStringLiteral("/books");
    }
    const QString path = uri.path();
    if (path.isEmpty() && hasD) co_return inviteLocation(d);

    const bool isLogin = path == QLatin1String("/login");
    const bool isInvite = path == QLatin1String("/invite");
    AuthService auth;
    if (!legacyPasswordPurged()) {
        // Set before the wait, so a navigation arriving meanwhile doesn't purge again. A failed
        // purge isn't retried in this process.
        legacyPasswordPurged() = true;
        try {
            co_await auth.purgeLegacyLocalPassword();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Redirect: legacy password purge failed (ignored): ") +
                                        errorText(std::current_exception());
        }
    }
    // Invitations leave before the set-up and the session, so they open even when neither exists.
    if (isInvite || !settings) co_return std::nullopt;
    if (needsSignIn) co_return co_await serverSessionRedirect(path, *settings, auth, deviceName);

    // C++ allows no co_await inside a catch handler, so the error text is carried out and the
    // recovery runs after the block.
    std::optional<QString> failure;
    try {
        if (!settings->isSetupComplete()) co_await firstRunSetUp(*settings, auth, deviceName, true);
        // After a first run the session has just been saved, so this saves one only when a set-up
        // device has lost its own.
        if (!co_await auth.isLoggedIn()) {
            co_await local_session::save(auth);
            logLine(QStringLiteral("✅ Redirect: auto-logged in"));
        }
        if (isLogin) co_return QStringLiteral("/books");
        if (path == QLatin1String("/books") && !WizardService::hasSeenOnboardingTour()) {
            co_return QStringLiteral("/onboarding");
        }
        co_return std::nullopt;
    } catch (...) {
        failure = errorText(std::current_exception());
    }

    qWarning().noquote() << QStringLiteral("⚠️ Redirect: secure storage error (") + *failure +
                                QStringLiteral("), performing auto-login");
    std::optional<QString> second;
    try {
        co_await local_session::save(auth);
        logLine(QStringLiteral("✅ Redirect: recovery auto-login succeeded"));
    } catch (...) {
        second = errorText(std::current_exception());
    }
    if (second) {
        qWarning().noquote() << QStringLiteral("⚠️ Redirect: recovery auto-login also failed (") + *second +
                                    QStringLiteral(")");
        // A store that keeps failing would otherwise fail every later navigation too: the session
        // lives in memory for the rest of the run.
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        // The last attempt, now against the in-memory store. If it throws as well, the navigation
        // still goes ahead, without a session.
        try {
            co_await local_session::save(auth);
            qWarning().noquote() << QStringLiteral("⚠️ Redirect: session kept in memory for this run");
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Redirect: session could not be kept: ") +
                                        errorText(std::current_exception());
        }
    }
    // Where the user asked to go, rather than the library for every location.
    co_return std::nullopt;
}

}  // namespace app_redirect
