#pragma once

// The standalone core server of HTTP mode for the login and failed-load tests: a fresh
// database with one user, stopped and started again on the same port when a test asks, and a
// signed-in client of its own for what a test prepares on it (books, the second factor).

#include <memory>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class HttpClient;

namespace test_support {

class LoginTestServer final {
public:
    static constexpr const char* kUser = "reader";
    static constexpr const char* kPassword = "correct horse battery";

    // Also isolates the secure store, preferences and local ports of the process.
    LoginTestServer();
    ~LoginTestServer();
    LoginTestServer(const LoginTestServer&) = delete;
    LoginTestServer& operator=(const LoginTestServer&) = delete;

    QString baseUrl() const;
    int port() const { return _port; }

    void stop();
    // On the port it had before, over the same database.
    void restart();

    // A session token of the test user, from the login route.
    QString signIn();
    void addBooks(const QStringList& titles);
    // Turns the second factor on for the test user; gives the base32 secret.
    QString enableTotp();

    // The authenticator's code for `secret` at the step `stepOffset` steps from now.
    static QString totpCode(const QString& secret, int stepOffset = 0);

private:
    void start(int port, bool addUser);

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    int _port = 0;
    QString _token;
};

}  // namespace test_support
