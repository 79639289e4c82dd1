#pragma once

// Small pieces every ApiService family builds its requests from.

#include <optional>
#include <string>

#include <QJsonValue>
#include <QString>

#include "platform/http_types.h"

namespace api_parts {

// The base address of the local server on `port`.
QString loopback(int port);

// An id or ISBN inside a path stays one segment, whatever characters it holds.
QString segment(const QString& value);

HttpRequest jsonRequest(const char* method, QString path, std::optional<QJsonValue> body = std::nullopt);

// The value, or JSON null when there is none.
QJsonValue nullable(const std::optional<QString>& value);
QJsonValue nullable(const std::optional<std::string>& value);
QJsonValue nullable(const std::optional<double>& value);

}  // namespace api_parts
