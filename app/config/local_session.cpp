#include "local_session.h"

#include <QRandomGenerator>

#include "services/auth_service.h"

namespace local_session {

namespace {
constexpr const char* kPrefix = "shelf-local-desk-";
constexpr int kDigits = 24;
}  // namespace

QString buildToken() {
    // Random digits rather than the clock: a time-based token can be guessed from the start time.
    QString token = QString::fromLatin1(kPrefix);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < kDigits; ++i) token += QLatin1Char(static_cast<char>('0' + random->bounded(10)));
    return token;
}

QCoro::Task<> save(AuthService& auth) {
    co_await auth.saveUsername(QString::fromLatin1(kUserName));
    co_await auth.saveToken(buildToken());
}

}  // namespace local_session
