#pragma once

// The failure of a repository operation whose answer was refused: "Failed to create book
// (status: 500)" and the like.

#include <stdexcept>

#include <QString>

class RepositoryError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // `what` + " (status: " + status + ")".
    static RepositoryError withStatus(const char* what, int status) {
        return RepositoryError(QStringLiteral("%1 (status: %2)").arg(QLatin1String(what)).arg(status).toStdString());
    }
};
