#pragma once

// The quote of the day as the local cache keeps it (camel-case keys, the application's own).

#include <optional>

#include <QDateTime>
#include <QString>

class QJsonObject;

class Quote final {
public:
    struct Fields {
        QString text;
        QString author;
        QString source;
        std::optional<QString> coverUrl;
        std::optional<QString> locale;
        std::optional<QDateTime> cachedAt;
    };

    explicit Quote(Fields fields) : _f(std::move(fields)) {}

    // Throws ModelJsonTypeError when "cachedAt" is present but no text.
    static Quote fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    const QString& text() const { return _f.text; }
    const QString& author() const { return _f.author; }
    const QString& source() const { return _f.source; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    const std::optional<QString>& locale() const { return _f.locale; }
    const std::optional<QDateTime>& cachedAt() const { return _f.cachedAt; }

    // Never cached, or cached 24 whole hours or more before `now`.
    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;

private:
    Fields _f;
};
