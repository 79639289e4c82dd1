#include "local_session.h"

#include "services/auth_service.h"
#include "utils/random_digits.h"

namespace local_session {

namespace {
constexpr const char* kPrefix = "shelf-local-desk-";
constexpr int kDigits = 24;
}  // namespace

QString buildToken() {
    // Random digits rather than the clock: a time-based token can be guessed from the start time.
    return QString::fromLatin1(kPrefix) + randomDigits(kDigits);
}

bool isLocalToken(const QString& token) { return token.startsWith(QLatin1String(kPrefix)); }

QCoro::Task<> save(AuthService& auth) {
    co_await auth.saveUsername(QString::fromLatin1(kUserName));
    co_await auth.saveToken(buildToken());
}

}  // namespace local_session
