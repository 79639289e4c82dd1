#pragma once

// The avatar editor's option tables: the styles, the presets and, per style, the option ids the
// rendering service knows with their labels (English and French; the style names also in
// Spanish and German). The ids are the stored values.

#include <optional>

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include "models/avatar_config.h"

struct AvatarOption {
    QString id;
    QString label;
};

namespace avatar_options {

// Human styles are drawn by one service style; "nonBinary" is one of them but not offered.
bool isHuman(const QString& style);
bool isRobot(const QString& style);

// By language code; any language without its own labels gets English.
QList<AvatarOption> styles(const QString& language);
QList<AvatarOption> hairStyles(const QString& language);
QList<AvatarOption> facialHairStyles(const QString& language);
QList<AvatarOption> eyebrowStyles(const QString& language);
QList<AvatarOption> mouths(const QString& language);
QList<AvatarOption> skinColors(const QString& language);
QList<AvatarOption> accessories(const QString& language);
QList<AvatarOption> clothing(const QString& language);
// The same labels in every language.
QList<AvatarOption> hairColors();
QList<AvatarOption> robotBaseColors();
QList<AvatarOption> robotTops(const QString& language);
QList<AvatarOption> robotEyes(const QString& language);
QList<AvatarOption> robotMouths(const QString& language);

// The preset of a listed style (every style but "initials").
std::optional<AvatarConfig> preset(const QString& style);
// A chosen style: its preset keeping the current seed (the preset's own when there is none),
// else the current configuration with only the style changed.
AvatarConfig chooseStyle(const AvatarConfig& current, const QString& style);

// Six hexadecimal digits RRGGBB as an opaque colour; none for anything else.
std::optional<QColor> colourOfKey(const QString& key);
// The mascot's background: "FF" and six hex digits of `background`, the default amber when it
// is absent or malformed.
QColor mascotBackground(const std::optional<QString>& background);

}  // namespace avatar_options
