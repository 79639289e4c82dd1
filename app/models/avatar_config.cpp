/*
 * Holds the description of an avatar, reads and writes it as JSON, and turns it into an image
 * address for the DiceBear service or a local mascot asset. Stored text comes in through tryParse,
 * which relies on fromJson, and the with-methods return altered copies, leaving the object itself
 * as it was. toUrl picks the query parameters that suit the style. The service's base address is
 * shared by the whole process, so changing it affects every address built afterwards.
 */
#include "models/avatar_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QUrl>

#include "models/json_fields.h"
#include "models/json_type_error.h"
#include "utils/bounded_json.h"

namespace {

// The one place the base address lives, created on first use. It returns a reference so that the
// setter can overwrite what the getter reads.
QString& baseUrlSlot() {
    static QString base = QStringLiteral("https://api.dicebear.com");
    return base;
}

// Must throw, as the field reader cannot continue with a refused value; fromJson lets the
// exception out and tryParse turns it into an empty result.
[[noreturn]] void failAvatar(const QString& message) { throw ModelJsonTypeError(message.toStdString()); }

const JsonFields& fields() {
    static const JsonFields f("AvatarConfig", &failAvatar);
    return f;
}

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay.
QString encodeComponent(const QString& text) {
    // toPercentEncoding already keeps letters, digits and - . _ ~, so only the other five are
    // listed. "A & b" becomes "A%20%26%20b"; the result is pure ASCII, which makes fromLatin1
    // lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// These styles are names of the app's own presets; toUrl requests them as "avataaars".
bool isPersonPreset(const QString& style) {
    static const QStringList presets = {"man", "woman", "boy", "girl", "grandfather", "grandmother"};
    return presets.contains(style);
}

// Serialises a JSON value the way QJsonDocument writes a lone value.
QString jsonValueText(const std::optional<QString>& v) {
    if (!v) return QStringLiteral("null");
    // The array does the quoting and escaping, and its brackets are then cut off: hi is written as
    // ["hi"], 6 bytes, and the 4 from index 1 give "hi" with its quotes.
    QJsonArray wrapper{*v};
    const QByteArray array = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

// Not the same as reading an empty JSON object, which gives the style "avataaars" and the seed
// "default".
AvatarConfig AvatarConfig::defaultConfig() {
    AvatarConfig c(QStringLiteral("initials"), QStringLiteral("shelvio"));
    c._eyes = QStringLiteral("default");
    c._eyebrows = QStringLiteral("default");
    return c;
}

AvatarConfig AvatarConfig::fromJson(const QJsonObject& json) {
    const JsonFields& f = fields();
    AvatarConfig c(f.readText(json, "style").value_or(QStringLiteral("avataaars")),
                   f.readText(json, "seed").value_or(QStringLiteral("default")));
    // These stay empty when absent, and toUrl depends on that difference; eyes and eyebrows below
    // fall back to "default" instead.
    c._hairStyle = f.readText(json, "hairStyle");
    c._facialHair = f.readText(json, "facialHair");
    c._facialHairColor = f.readText(json, "facialHairColor");
    c._skinColor = f.readText(json, "skinColor");
    c._hairColor = f.readText(json, "hairColor");
    c._accessories = f.readText(json, "accessories");
    c._clothing = f.readText(json, "clothing");
    c._clothingColor = f.readText(json, "clothingColor");
    c._tomekinColor = f.readText(json, "tomekinColor");
    c._tomekinBackground = f.readText(json, "tomekinBackground");
    c._tomekinExpression = f.readText(json, "tomekinExpression");
    c._mouth = f.readText(json, "mouth");
    c._eyes = f.readText(json, "eyes").value_or(QStringLiteral("default"));
    c._eyebrows = f.readText(json, "eyebrows").value_or(QStringLiteral("default"));
    return c;
}

// Missing or empty text, malformed JSON, a top level that is not an object and a field of the
// wrong type all give an empty result, so callers need no exception handling.
std::optional<AvatarConfig> AvatarConfig::tryParse(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = parseBoundedJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    try {
        return fromJson(doc.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QJsonObject AvatarConfig::toJson() const {
    QJsonObject o;
    o.insert("style", _style);
    o.insert("hairStyle", optJson(_hairStyle));
    o.insert("facialHair", optJson(_facialHair));
    o.insert("facialHairColor", optJson(_facialHairColor));
    o.insert("skinColor", optJson(_skinColor));
    o.insert("hairColor", optJson(_hairColor));
    o.insert("accessories", optJson(_accessories));
    o.insert("clothing", optJson(_clothing));
    o.insert("clothingColor", optJson(_clothingColor));
    o.insert("tomekinColor", optJson(_tomekinColor));
    o.insert("tomekinBackground", optJson(_tomekinBackground));
    o.insert("tomekinExpression", optJson(_tomekinExpression));
    o.insert("mouth", optJson(_mouth));
    o.insert("eyes", optJson(_eyes));
    o.insert("eyebrows", optJson(_eyebrows));
    o.insert("seed", _seed);
    return o;
}

QString AvatarConfig::toJsonText() const {
    // A list rather than toJson's object, because QJsonObject sorts its keys and this text keeps
    // the order written here. All 16 keys appear, with null for an unset value.
    const QList<std::pair<const char*, std::optional<QString>>> ordered = {
        {"style", _style},
        {"hairStyle", _hairStyle},
        {"facialHair", _facialHair},
        {"facialHairColor", _facialHairColor},
        {"skinColor", _skinColor},
        {"hairColor", _hairColor},
        {"accessories", _accessories},
        {"clothing", _clothing},
        {"clothingColor", _clothingColor},
        {"tomekinColor", _tomekinColor},
        {"tomekinBackground", _tomekinBackground},
        {"tomekinExpression", _tomekinExpression},
        {"mouth", _mouth},
        {"eyes", _eyes},
        {"eyebrows", _eyebrows},
        {"seed", _seed},
    };
    QStringList parts;
    for (const auto& [key, value] : ordered) {
        // Both placeholders are filled in one pass, so a percent sign in a value is left alone.
        // The keys are plain literals and need no escaping.
        parts.append(QStringLiteral("\"%1\":%2").arg(QLatin1String(key), jsonValueText(value)));
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// An empty entry in the changes means "keep", so this method cannot clear a field. The clothing
// colour and the tomekin fields are not touched here; they have methods that can clear them.
AvatarConfig AvatarConfig::copyWith(const Changes& ch) const {
    AvatarConfig c = *this;
    if (ch.style) c._style = *ch.style;
    if (ch.hairStyle) c._hairStyle = ch.hairStyle;
    if (ch.facialHair) c._facialHair = ch.facialHair;
    if (ch.facialHairColor) c._facialHairColor = ch.facialHairColor;
    if (ch.skinColor) c._skinColor = ch.skinColor;
    if (ch.hairColor) c._hairColor = ch.hairColor;
    if (ch.accessories) c._accessories = ch.accessories;
    if (ch.clothing) c._clothing = ch.clothing;
    if (ch.mouth) c._mouth = ch.mouth;
    if (ch.eyes) c._eyes = ch.eyes;
    if (ch.eyebrows) c._eyebrows = ch.eyebrows;
    if (ch.seed) c._seed = *ch.seed;
    return c;
}

// An empty value clears the colour, and toUrl then leaves the parameter out.
AvatarConfig AvatarConfig::withClothingColor(std::optional<QString> v) const {
    AvatarConfig c = *this;
    c._clothingColor = std::move(v);
    return c;
}

// Replaces all three values together: to keep one, pass its current value, since an empty argument
// clears it.
AvatarConfig AvatarConfig::withTomekin(std::optional<QString> color, std::optional<QString> background,
                                       std::optional<QString> expression) const {
    AvatarConfig c = *this;
    c._tomekinColor = std::move(color);
    c._tomekinBackground = std::move(background);
    c._tomekinExpression = std::move(expression);
    return c;
}

QString AvatarConfig::serviceBaseUrl() { return baseUrlSlot(); }

// Trailing slashes are dropped because toUrl adds its own: "host//" is stored as "host" and
// continues as "host/7.x/".
void AvatarConfig::setServiceBaseUrl(const QString& baseUrl) {
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    baseUrlSlot() = base;
}

QString AvatarConfig::toUrl(int size) const {
    // The mascot is a local asset, so neither the size nor the service is used.
    if (isTomekin()) return mascotAssetPath();
    // Only the requested style changes: "boy" is fetched as "avataaars" while the stored style
    // remains "boy".
    const QString serviceStyle = isPersonPreset(_style) ? QStringLiteral("avataaars") : _style;
    QList<std::pair<QString, QString>> params;
    params.append({QStringLiteral("seed"), _seed});
    params.append({QStringLiteral("size"), QString::number(size)});
    auto addIfSet = [&params](const char* name, const std::optional<QString>& v) {
        if (v) params.append({QLatin1String(name), *v});
    };
    // Three cases for a part that may be absent from the picture. Unset sends nothing, "none"
    // sends only a probability of 0, and a value such as "x" sends top=x with topProbability=100,
    // so that the chosen part is certain to show.
    auto addWithProbability = [&params](const char* name, const char* probability, const std::optional<QString>& v) {
        if (!v) return;
        if (*v == QLatin1String("none")) {
            params.append({QLatin1String(probability), QStringLiteral("0")});
        } else {
            params.append({QLatin1String(name), *v});
            params.append({QLatin1String(probability), QStringLiteral("100")});
        }
    };
    // Here the hair style travels as "top" and the skin colour as "baseColor"; fields without a
    // counterpart in this branch are not sent.
    if (serviceStyle == QLatin1String("bottts")) {
        addIfSet("top", _hairStyle);
        addIfSet("baseColor", _skinColor);
        addIfSet("mouth", _mouth);
        addIfSet("eyes", _eyes);
    } else if (serviceStyle == QLatin1String("initials")) {
        // The tomekin colour doubles as the background of the initials.
        addIfSet("backgroundColor", _tomekinColor);
    } else {
        addWithProbability("top", "topProbability", _hairStyle);
        addWithProbability("facialHair", "facialHairProbability", _facialHair);
        addIfSet("facialHairColor", _facialHairColor);
        addIfSet("skinColor", _skinColor);
        addIfSet("hairColor", _hairColor);
        // Unlike hair and facial hair, unset accessories count as "none" and are switched off
        // explicitly.
        if (!_accessories || *_accessories == QLatin1String("none")) {
            params.append({QStringLiteral("accessoriesProbability"), QStringLiteral("0")});
        } else {
            params.append({QStringLiteral("accessories"), *_accessories});
            params.append({QStringLiteral("accessoriesProbability"), QStringLiteral("100")});
        }
        addIfSet("clothing", _clothing);
        addIfSet("clothingColor", _clothingColor);
        addIfSet("mouth", _mouth);
        addIfSet("eyes", _eyes);
        addIfSet("eyebrows", _eyebrows);
    }
    QStringList pairs;
    // Names and values are encoded separately before joining, so an & or = inside a seed cannot
    // split the query.
    for (const auto& [name, value] : params) pairs.append(encodeComponent(name) + QLatin1Char('=') + encodeComponent(value));
    // With the style "initials", the seed "shelvio", no colour and size 64, the part after the
    // base is /7.x/initials/png?seed=shelvio&size=64.
    return serviceBaseUrl() + QStringLiteral("/7.x/") + encodeComponent(serviceStyle) + QStringLiteral("/png?") +
           pairs.join(QLatin1Char('&'));
}
