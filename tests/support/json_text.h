#pragma once

// JSON objects written inline in tests.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace test_support {

// The object `json` holds; an empty object when it holds none.
inline QJsonObject jsonObject(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// The same, for texts that must parse: a parse error fails the test.
inline QJsonObject parsedJsonObject(const char* json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

}  // namespace test_support
