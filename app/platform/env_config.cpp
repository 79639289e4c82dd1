/*
 * Reads key=value lines from a file into one process-wide map that the lookups then query. Each
 * load starts by emptying that map, so a failed load leaves no earlier values behind.
 */
#include "env_config.h"

#include <QDebug>
#include <QFile>
#include <QHash>

namespace env_config {

namespace {

QHash<QString, QString>& values() {
    static QHash<QString, QString> map;
    return map;
}

// Strips one pair of matching quotes: "a b" gives a b, while a lone quote or a mixed pair stays as
// it is.
QString unquote(QString text) {
    if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
        text.back() == text.front()) {
        return text.mid(1, text.size() - 2);
    }
    return text;
}

}  // namespace

bool load(const QString& path) {
    values().clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() == 0) {
        qInfo().noquote() << QStringLiteral("No .env file found, using default configuration");
        return false;
    }
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1String("export "))) line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips a line without '=' or with nothing before it; a repeated key keeps its last value.
        if (eq <= 0) continue;
        values().insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1).trimmed()));
    }
    return true;
}

std::optional<QString> value(const QString& key) {
    const auto it = values().constFind(key);
    if (it == values().constEnd()) return std::nullopt;
    return *it;
}

QHash<QString, QString> all() { return values(); }

void clear() { values().clear(); }

}  // namespace env_config
