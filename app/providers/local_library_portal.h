#pragma once

// A user-defined library catalogue or bookshop search link.

#include <optional>

#include <QString>

class QJsonObject;
class QJsonValue;

struct LocalLibraryPortal final {
    QString name;
    QString urlTemplate;

    bool operator==(const LocalLibraryPortal&) const = default;

    // Absent unless the value is an object with a non-blank "name" and a safe https
    // "url_template" holding "{ean13}" or "{title}".
    static std::optional<LocalLibraryPortal> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    // Whether this entry would be accepted by fromJson.
    bool isValid() const;
};
