/*
 * Builds the parts of an API request: the loopback address, escaped path segments, JSON requests
 * and values that may be null.
 */
#include "api_request_parts.h"

#include <QUrl>

namespace api_parts {

QString loopback(int port) { return QString::fromUtf8("http://127.0.0.1:%1").arg(port); }

// Percent-encoding covers the slash too, so "a/b" becomes "a%2Fb". The result is pure ASCII, so
// Latin-1 loses nothing.
QString segment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

HttpRequest jsonRequest(const char* method, QString path, std::optional<QJsonValue> body) {
    HttpRequest r;
    r.method = method;
    r.path = std::move(path);
    r.jsonBody = std::move(body);
    return r;
}

QJsonValue nullable(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullable(const std::optional<std::string>& value) {
    return value ? QJsonValue(QString::fromStdString(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullable(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

}  // namespace api_parts
