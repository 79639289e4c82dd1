#pragma once

// Strict readers of JSON fields for the model classes: absent or null reads as nothing, a value
// of the wrong type is refused through the model's own error type.

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Absent or null: what every strict reader takes as nothing.
bool isAbsent(const QJsonValue& v);

class JsonFields final {
public:
    // `fail` throws the model's type error with the message it is given.
    using Fail = void (*)(const QString& message);
    // Constant-initialised, so that a model's readers work during static initialisation too.
    constexpr JsonFields(const char* model, Fail fail) : _model(model), _fail(fail) {}

    [[noreturn]] void typeError(const QString& key, const char* expected) const;
    std::optional<QString> readText(const QJsonObject& json, const QString& key) const;
    QString requireText(const QJsonObject& json, const QString& key) const;
    // A JSON number written without a fraction or exponent, within 32 bits.
    std::optional<int> readInteger(const QJsonObject& json, const QString& key) const;
    std::optional<bool> readBool(const QJsonObject& json, const QString& key) const;
    std::optional<double> readNumber(const QJsonObject& json, const QString& key) const;
    // Any non-null value as its text (7 becomes "7").
    std::optional<QString> readTextForm(const QJsonObject& json, const QString& key) const;

private:
    const char* _model;
    Fail _fail;
};

// The `fail` of models whose readers throw the plain ModelJsonTypeError.
[[noreturn]] void failModelJson(const QString& message);

QJsonValue optJson(const std::optional<QString>& v);
QJsonValue optJson(const std::optional<int>& v);
QJsonValue optJson(const std::optional<double>& v);
