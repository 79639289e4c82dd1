/*
 * Turns a JSON value into compact text by walking it recursively: orderedJson writes the brackets,
 * commas and key order itself and leaves the quoting and escaping of scalars and key names to
 * QJsonDocument.
 */
#include "api_service_account_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

namespace api_service_json {

namespace {

QByteArray scalarJson(const QJsonValue& v) {
    // QJsonDocument takes an array or an object, so the scalar is wrapped in an array and the
    // brackets are cut off again: ["a"] becomes "a".
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

QByteArray orderedJson(const QJsonValue& value, const KeyOrder* order) {
    if (value.isArray()) {
        QByteArray out = "[";
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            out += orderedJson(items.at(i), order ? order->element : nullptr);
        }
        return out + ']';
    }
    if (!value.isObject()) return scalarJson(value);
    const QJsonObject object = value.toObject();
    QByteArray out = "{";
    QSet<QString> written;
    const auto member = [&](const QString& key, const KeyOrder* child) {
        if (written.size()) out += ',';
        written.insert(key);
        out += scalarJson(key) + ':' + orderedJson(object.value(key), child);
    };
    if (order) {
        for (const auto& [key, child] : order->keys) {
            const QString name = QString::fromLatin1(key);
            if (object.contains(name)) member(name, child);
        }
    }
    // Unlisted keys follow in the object's sorted order, and their values get no order either.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!written.contains(it.key())) member(it.key(), nullptr);
    }
    return out + '}';
}

}  // namespace api_service_json
