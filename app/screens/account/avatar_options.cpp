/*
 * Supplies the avatar editor's choices as lists of ids with labels, and builds the configurations
 * that follow from choosing a style. The option lists are built afresh on each call from constant
 * rows, mostly through two small helpers that copy the literals into QStrings. Choosing a style
 * goes through the preset table first and falls back to changing the style alone when the table
 * has no entry. Colour ids are bare hex digits, which the colour functions at the end turn into
 * QColor values. Nothing here keeps mutable state, so calls need no particular order.
 */
#include "screens/account/avatar_options.h"

namespace avatar_options {

namespace {

// One option with its two labels, held as pointers to string literals until pick() copies them.
struct Row {
    const char* id;
    const char* en;
    const char* fr;
};

// An exact match: "fr" is French, while a code with a region such as "fr_CA" is not and gets the
// English labels.
bool french(const QString& language) { return language == QLatin1String("fr"); }

// Keeps the rows in the order written, so the order in a table is the order of the returned list.
// Only two languages exist here: "es" and "de" get English from this helper even though styles()
// has labels for them.
QList<AvatarOption> pick(std::initializer_list<Row> rows, const QString& language) {
    QList<AvatarOption> out;
    const bool fr = french(language);
    // fromUtf8 matters for the labels, since accented ones such as "Rasé" take more than one byte
    // per letter. It also copies the text, so the result doesn't depend on the temporary row list.
    for (const Row& r : rows) out.append({QString::fromUtf8(r.id), QString::fromUtf8(fr ? r.fr : r.en)});
    return out;
}

// For tables whose labels don't depend on the language: each pair is an id and its single label.
QList<AvatarOption> same(std::initializer_list<std::pair<const char*, const char*>> rows) {
    QList<AvatarOption> out;
    for (const auto& [id, label] : rows) out.append({QString::fromUtf8(id), QString::fromUtf8(label)});
    return out;
}

// The length test comes first, so a short form such as "fff" or one with a leading "#" is refused.
// Letters may be in either case.
bool isHex6(const QString& key) {
    if (key.size() != 6) return false;
    for (const QChar c : key)
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return false;
    return true;
}

}  // namespace

// The comparison is case-sensitive. "initials" and "bottts" are outside the list, so a style that
// isn't human is not necessarily a robot. "nonBinary" counts as human here, although styles()
// doesn't list it and preset() has no row for it.
bool isHuman(const QString& style) {
    static const QStringList human{"man", "woman", "boy", "girl", "grandfather", "grandmother", "nonBinary"};
    return human.contains(style);
}

bool isRobot(const QString& style) { return style == QLatin1String("bottts"); }

QList<AvatarOption> styles(const QString& language) {
    struct StyleRow {
        const char *id, *en, *fr, *es, *de;
    };
    // These rows carry four labels each, so they can't go through pick(). A style added here also
    // needs a row in preset() if choosing it should reset the features, and an entry in isHuman()
    // if it is human.
    static const StyleRow rows[] = {
        {"initials", "Initials (Neutral)", "Initiales (Neutre)", "Iniciales (Neutro)", "Initialen (Neutral)"},
        {"man", "Man", "Homme", "Hombre", "Mann"},
        {"woman", "Woman", "Femme", "Mujer", "Frau"},
        {"boy", "Boy", "Garçon", "Niño", "Junge"},
        {"girl", "Girl", "Fille", "Niña", "Mädchen"},
        {"grandfather", "Grandfather", "Grand-père", "Abuelo", "Großvater"},
        {"grandmother", "Grandmother", "Grand-mère", "Abuela", "Großmutter"},
        {"bottts", "Robot", "Robot", "Robot", "Roboter"},
    };
    QList<AvatarOption> out;
    for (const StyleRow& r : rows) {
        // The chain ends in English, which therefore serves an empty or unknown language code too.
        const char* label = language == QLatin1String("fr")   ? r.fr
                            : language == QLatin1String("es") ? r.es
                            : language == QLatin1String("de") ? r.de
                                                              : r.en;
        out.append({QString::fromUtf8(r.id), QString::fromUtf8(label)});
    }
    return out;
}

// Hats and head coverings share this list with the haircuts because a configuration holds one
// hairStyle id: picking "turban" replaces "bun" rather than adding to it. "none" is an ordinary
// id, distinct from an unset field.
QList<AvatarOption> hairStyles(const QString& language) {
    return pick({{"none", "Bald", "Chauve"},
                 {"shortFlat", "Short", "Courts"},
                 {"shortCurly", "Short Curly", "Courts bouclés"},
                 {"longButNotTooLong", "Long", "Longs"},
                 {"bun", "Bun", "Chignon"},
                 {"hijab", "Hijab", "Hijab"},
                 {"turban", "Turban", "Turban"},
                 {"winterHat1", "Winter Hat (Dots)", "Bonnet (Pois)"},
                 {"winterHat02", "Winter Hat", "Bonnet"},
                 {"winterHat03", "Winter Hat (Stripes)", "Bonnet (Rayures)"},
                 {"winterHat04", "Winter Hat (Red)", "Bonnet (Rouge)"},
                 {"hat", "Hat", "Chapeau"}},
                language);
}

QList<AvatarOption> facialHairStyles(const QString& language) {
    return pick({{"none", "Shaved", "Rasé"},
                 {"moustacheFancy", "Moustache", "Moustache"},
                 {"beardLight", "Light Beard", "Barbe légère"},
                 {"beardMedium", "Medium Beard", "Barbe moyenne"},
                 {"beardMajestic", "Full Beard", "Barbe complète"}},
                language);
}

// Ids are unique only within their own table: "default" is an eyebrow here and also a mouth in
// mouths(). A label can be looked up only when the field is known as well.
QList<AvatarOption> eyebrowStyles(const QString& language) {
    return pick({{"default", "Natural", "Naturel"},
                 {"defaultNatural", "Natural (Soft)", "Naturel (Doux)"},
                 {"upDown", "Expressive", "Expressif"},
                 {"upDownNatural", "Expressive (Natural)", "Expressif (Naturel)"},
                 {"flatNatural", "Flat / Calm", "Plat / Calme"},
                 {"raisedExcited", "Happy / Surprised", "Joyeux / Surpris"},
                 {"raisedExcitedNatural", "Happy (Natural)", "Joyeux (Naturel)"},
                 {"sadConcerned", "Sad / Concerned", "Triste / Inquiet"},
                 {"sadConcernedNatural", "Sad (Natural)", "Triste (Naturel)"},
                 {"angry", "Angry", "Fâché"},
                 {"angryNatural", "Angry (Natural)", "Fâché (Naturel)"}},
                language);
}

QList<AvatarOption> mouths(const QString& language) {
    return pick({{"twinkle", "Smile", "Sourire"},
                 {"smile", "Slight Smile", "Sourire léger"},
                 {"default", "Neutral", "Neutre"},
                 {"tongue", "Tongue Out", "Tirer la langue"},
                 {"grimace", "Grimace", "Grimace"},
                 {"serious", "Serious", "Sérieux"}},
                language);
}

// The ids double as the colour itself, six hex digits without "#", the form colourOfKey() accepts.
QList<AvatarOption> skinColors(const QString& language) {
    return pick({{"ffdbb4", "Light", "Clair"},
                 {"d08b5b", "Medium", "Medium"},
                 {"ae5d29", "Dark", "Foncé"},
                 {"f4c2be", "Pale", "Pâle"},
                 {"614335", "Very Dark", "Très foncé"}},
                language);
}

QList<AvatarOption> accessories(const QString& language) {
    return pick({{"none", "None", "Aucun"},
                 {"prescription01", "Glasses", "Lunettes"},
                 {"prescription02", "Round Glasses", "Lunettes rondes"},
                 {"round", "Stylish Glasses", "Lunettes style"},
                 {"sunglasses", "Sunglasses", "Lunettes de soleil"},
                 {"wayfarers", "Wayfarers", "Lunettes larges"}},
                language);
}

QList<AvatarOption> clothing(const QString& language) {
    return pick({{"hoodie", "Hoodie", "Sweat à capuche"},
                 {"shirtCrewNeck", "Shirt", "Chemise"},
                 {"overall", "Overalls", "Salopette"},
                 {"blazerAndShirt", "Blazer", "Veste"}},
                language);
}

QList<AvatarOption> hairColors() {
    return same({{"000000", "Noir"},
                 {"3e2723", "Brun"},
                 {"795548", "Châtain"},
                 {"a0522d", "Roux"},
                 {"e6cea8", "Blond"},
                 {"9e9e9e", "Gris"},
                 {"ffffff", "Blanc"}});
}

// Some ids also occur in hairColors() under another label: "795548" is "Marron" here and "Châtain"
// there.
QList<AvatarOption> robotBaseColors() {
    return same({{"ffc107", "Ambre"},      {"2196f3", "Bleu"},         {"607d8b", "Bleu Gris"},
                 {"795548", "Marron"},     {"00bcd4", "Cyan"},         {"ff5722", "Orange Foncé"},
                 {"673ab7", "Violet Foncé"}, {"4caf50", "Vert"},       {"9e9e9e", "Gris"},
                 {"3f51b5", "Indigo"},     {"03a9f4", "Bleu Clair"},   {"8bc34a", "Vert Clair"},
                 {"cddc39", "Citron"},     {"ff9800", "Orange"},       {"e91e63", "Rose"},
                 {"9c27b0", "Violet"},     {"f44336", "Rouge"},        {"009688", "Sarcelle"},
                 {"ffeb3b", "Jaune"}});
}

QList<AvatarOption> robotTops(const QString& language) {
    return pick({{"antenna", "Antenna", "Antenne"},
                 {"antennaCrooked", "Crooked Antenna", "Antenne tordue"},
                 {"bulb01", "Bulb", "Ampoule"},
                 {"glowingBulb01", "Glowing Bulb", "Ampoule allumée"},
                 {"horns", "Horns", "Cornes"},
                 {"lights", "Lights", "Lumières"},
                 {"pyramid", "Pyramid", "Pyramide"},
                 {"radar", "Radar", "Radar"}},
                language);
}

QList<AvatarOption> robotEyes(const QString& language) {
    return pick({{"eva", "Eva", "Eva"},
                 {"frame1", "Screen 1", "Ecran 1"},
                 {"frame2", "Screen 2", "Ecran 2"},
                 {"glow", "Glow", "Lueur"},
                 {"happy", "Happy", "Joyeux"},
                 {"hearts", "Hearts", "Coeurs"},
                 {"round", "Round", "Ronds"},
                 {"sensor", "Sensor", "Capteur"},
                 {"shade01", "Sunglass", "Lunettes de soleil"}},
                language);
}

QList<AvatarOption> robotMouths(const QString& language) {
    return pick({{"bite", "Bite", "Morsure"},
                 {"diagram", "Diagram", "Graphique"},
                 {"grill01", "Grill 1", "Grille 1"},
                 {"grill02", "Grill 2", "Grille 2"},
                 {"smile01", "Smile 1", "Sourire 1"},
                 {"smile02", "Smile 2", "Sourire 2"},
                 {"square01", "Square 1", "Carré 1"},
                 {"square02", "Square 2", "Carré 2"}},
                language);
}

// Returns nothing for "initials", "nonBinary" and any unknown style, which chooseStyle() takes as
// the sign to keep the current features.
std::optional<AvatarConfig> preset(const QString& style) {
    struct PresetRow {
        const char *style, *hair, *facial, *skin, *hairColor, *accessories, *clothing, *seed;
    };
    static const PresetRow rows[] = {
        {"man", "shortFlat", "none", "ffdbb4", nullptr, nullptr, "hoodie", "man"},
        {"woman", "longButNotTooLong", "none", "ffdbb4", nullptr, nullptr, "shirtCrewNeck", "woman"},
        {"boy", "shortCurly", "none", "ffdbb4", nullptr, nullptr, "hoodie", "boy"},
        {"girl", "curvy", "none", "ffdbb4", nullptr, nullptr, "overall", "girl"},
        {"grandfather", "none", "beardMajestic", "ffdbb4", "e8e1e1", "prescription01", "blazerAndShirt", "grandpa"},
        {"grandmother", "bun", "none", "ffdbb4", "e8e1e1", "prescription01", "blazerAndShirt", "grandma"},
    };
    // Turns a null table entry into an unset change, which differs from the id "none". For "man"
    // the hair colour and accessories stay unset, while facial hair is explicitly "none".
    const auto text = [](const char* v) { return v ? std::optional<QString>(QString::fromLatin1(v)) : std::nullopt; };
    // The robot is answered before the table because it sets no human features, only its style and
    // a fixed seed.
    if (style == QLatin1String("bottts")) return AvatarConfig(style, QStringLiteral("shelviobot"));
    for (const PresetRow& r : rows) {
        if (style != QLatin1String(r.style)) continue;
        AvatarConfig::Changes c;
        c.hairStyle = text(r.hair);
        c.facialHair = text(r.facial);
        c.skinColor = text(r.skin);
        c.hairColor = text(r.hairColor);
        c.accessories = text(r.accessories);
        c.clothing = text(r.clothing);
        // The face is the same for all six human presets, so it is set here rather than repeated
        // in each row.
        c.mouth = QStringLiteral("smile");
        c.eyes = QStringLiteral("default");
        c.eyebrows = QStringLiteral("default");
        return AvatarConfig(style, QString::fromLatin1(r.seed)).copyWith(c);
    }
    return std::nullopt;
}

// Starts from the preset and not from `current`, so earlier choices of hair or clothing are
// dropped. With seed "abc", going from "man" to "grandfather" gives the beard, glasses and blazer
// of the preset, and "abc" replaces its seed "grandpa".
AvatarConfig chooseStyle(const AvatarConfig& current, const QString& style) {
    if (std::optional<AvatarConfig> p = preset(style)) {
        if (current.seed().isEmpty()) return *p;
        AvatarConfig::Changes seed;
        seed.seed = current.seed();
        return p->copyWith(seed);
    }
    // Without a preset only the style changes, so switching to "initials" keeps the other fields.
    AvatarConfig::Changes change;
    change.style = style;
    return current.copyWith(change);
}

std::optional<QColor> colourOfKey(const QString& key) {
    if (!isHex6(key)) return std::nullopt;
    // Base 16 reads the pairs as red, green and blue: "ffc107" becomes 255, 193, 7. fromRgb
    // ignores the alpha bits, which are zero in a six-digit value, so the colour comes out opaque.
    return QColor::fromRgb(key.toUInt(nullptr, 16));
}

QColor mascotBackground(const std::optional<QString>& background) {
    const std::optional<QColor> c = background ? colourOfKey(*background) : std::nullopt;
    // An absent and a malformed background end in the same amber, 251, 191, 36. fromRgba does read
    // the alpha byte, hence the leading FF in the constant.
    return c.value_or(QColor::fromRgba(0xFFFBBF24));
}

}  // namespace avatar_options
