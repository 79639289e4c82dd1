#pragma once

// How a library's avatar is drawn: the mascot picture, an initials badge, a robot or a drawn
// person, described by the avatar-rendering service's own option names. Immutable.

#include <optional>

#include <QJsonObject>
#include <QString>

class AvatarConfig final {
public:
    // The twelve fields copyWith may change; an absent member keeps the old value.
    struct Changes {
        std::optional<QString> style, hairStyle, facialHair, facialHairColor, skinColor, hairColor, accessories,
            clothing, mouth, eyes, eyebrows, seed;
    };

    AvatarConfig(QString style, QString seed) : _style(std::move(style)), _seed(std::move(seed)) {}

    static AvatarConfig defaultConfig();
    // Reads the sixteen camelCase keys; a value that is not a text throws ModelJsonTypeError.
    static AvatarConfig fromJson(const QJsonObject& json);
    // None for an absent or empty text and for any failure.
    static std::optional<AvatarConfig> tryParse(const std::optional<QString>& text);
    QJsonObject toJson() const;
    // The JSON text with the keys in their fixed order, unset fields as null.
    QString toJsonText() const;

    AvatarConfig copyWith(const Changes& changes) const;
    bool isTomekin() const { return _style == QLatin1String("tomekin"); }
    // The mascot's asset path, else the rendering service's URL for a picture of `size` pixels.
    QString toUrl(int size) const;

    // The rendering service's origin (a setting; no trailing slash).
    static QString serviceBaseUrl();
    static void setServiceBaseUrl(const QString& baseUrl);
    static QString mascotAssetPath() { return QStringLiteral("assets/tomekin_mascot.jpg"); }

    const QString& style() const { return _style; }
    const std::optional<QString>& hairStyle() const { return _hairStyle; }
    const std::optional<QString>& facialHair() const { return _facialHair; }
    const std::optional<QString>& facialHairColor() const { return _facialHairColor; }
    const std::optional<QString>& skinColor() const { return _skinColor; }
    const std::optional<QString>& hairColor() const { return _hairColor; }
    const std::optional<QString>& accessories() const { return _accessories; }
    const std::optional<QString>& clothing() const { return _clothing; }
    const std::optional<QString>& clothingColor() const { return _clothingColor; }
    const std::optional<QString>& mouth() const { return _mouth; }
    const std::optional<QString>& eyes() const { return _eyes; }
    const std::optional<QString>& eyebrows() const { return _eyebrows; }
    const std::optional<QString>& tomekinColor() const { return _tomekinColor; }
    const std::optional<QString>& tomekinBackground() const { return _tomekinBackground; }
    const std::optional<QString>& tomekinExpression() const { return _tomekinExpression; }
    const QString& seed() const { return _seed; }

    // Builders for the optional fields (a new value each time).
    AvatarConfig withClothingColor(std::optional<QString> v) const;
    AvatarConfig withTomekin(std::optional<QString> color, std::optional<QString> background,
                             std::optional<QString> expression) const;

private:
    QString _style;
    std::optional<QString> _hairStyle, _facialHair, _facialHairColor, _skinColor, _hairColor, _accessories, _clothing,
        _clothingColor, _mouth, _eyes, _eyebrows, _tomekinColor, _tomekinBackground, _tomekinExpression;
    QString _seed;
};
