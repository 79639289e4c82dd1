/*
 * Writes the whitelisted preferences that have a value as one compact JSON object.
 */
#include "utils/backup_prefs_whitelist.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// QJsonObject sorts its keys; the snapshot keeps the whitelist's order, so it is written by hand.
QByteArray whitelistJsonValue(const QJsonValue& value) {
    QJsonArray wrap;
    wrap.append(value);
    const QByteArray one = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
    // The value was wrapped in an array because QJsonDocument holds only arrays and objects;
    // cutting the brackets turns [true] into true.
    return one.mid(1, one.size() - 2);
}

}  // namespace

QString exportWhitelistedPrefs(const PreferenceReader& read) {
    QByteArray out = "{";
    bool first = true;
    for (const char* key : kWhitelistedPrefKeys) {
        const std::optional<QJsonValue> value = read(QString::fromLatin1(key));
        // A JSON null is still written; only absent and undefined values are skipped.
        if (!value || value->isUndefined()) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        // Written unescaped, so the keys must contain no quotes or backslashes.
        out += key;
        out += "\":";
        out += whitelistJsonValue(*value);
    }
    out += '}';
    return QString::fromUtf8(out);
}
