// The application's reading of outside JSON: the depth is refused on the raw bytes, with Qt's
// own error, and the readers of texts a peer sends give nothing instead of failing.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "models/avatar_config.h"
#include "utils/bounded_json.h"

namespace {

// `levels` objects, one inside the other.
QByteArray nestedObjects(int levels) {
    QByteArray s;
    for (int i = 0; i < levels; ++i) s += "{\"a\":";
    return s + "1" + QByteArray(levels, '}');
}

TEST(BoundedJsonDocument, RefusesPastTheDepthAndSizeCaps) {
    const int cap = static_cast<int>(corewire::kJsonMaxDepth);
    const struct {
        const char* name;
        QByteArray text;
        corewire::JsonLimits limits;
        QJsonParseError::ParseError error;
    } cases[] = {
        {"at the cap", nestedObjects(cap), {}, QJsonParseError::NoError},
        {"one past the cap", nestedObjects(cap + 1), {}, QJsonParseError::DeepNesting},
        {"100,000 levels", nestedObjects(100000), {}, QJsonParseError::DeepNesting},
        {"brackets inside a text", R"(["[[[[{{{{\"[[[["])", {.maxDepth = 1}, QJsonParseError::NoError},
        {"past the size cap", R"({"a": 1})", {.maxBytes = 7}, QJsonParseError::DocumentTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonParseError error{};
        const QJsonDocument doc = parseBoundedJson(c.text, &error, c.limits);
        EXPECT_EQ(error.error, c.error) << error.errorString().toStdString();
        EXPECT_EQ(doc.isNull(), c.error != QJsonParseError::NoError);
    }
    QJsonParseError error{};
    parseBoundedJson(nestedObjects(100000), &error);
    EXPECT_EQ(error.errorString(), QStringLiteral("too deeply nested document"));
}

TEST(BoundedJsonDocument, AnAvatarConfigNested100000LevelsDeepIsNone) {
    const QByteArray deep = R"({"style": )" + nestedObjects(100000) + '}';
    EXPECT_FALSE(AvatarConfig::tryParse(QString::fromLatin1(deep)).has_value());
    EXPECT_TRUE(AvatarConfig::tryParse(QStringLiteral(R"({"style": "pixel"})")).has_value());
}

}  // namespace
