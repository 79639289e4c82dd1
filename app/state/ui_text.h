#pragma once

// Texts of the frame's own pages: the translation of a key in the UI language, else English,
// else the given English text (for keys the shipped translation files do not carry yet).

#include <QLocale>
#include <QString>

namespace ui_text {

// The language pages of the frame use; "en" until the root sets the store's language.
void setLanguage(const QString& languageTag);
QString language();
// The locale of that language, for dates and numbers.
QLocale locale();

QString translated(const char* key, const char* english);
QString translatedIn(const QString& languageTag, const char* key, const char* english);

}  // namespace ui_text
