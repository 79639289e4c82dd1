#pragma once

// The local user's session: the user name "admin" and a token made at run time, never built in.

#include <QString>
#include <qcoro/qcorotask.h>

class AuthService;

namespace local_session {

inline constexpr const char* kUserName = "admin";

// A fixed 17-character prefix followed by decimal digits from the system's random source.
QString buildToken();
// Whether `token` was made by buildToken (it never came from a server).
bool isLocalToken(const QString& token);
// Saves the user name, then a new token.
QCoro::Task<> save(AuthService& auth);

}  // namespace local_session
