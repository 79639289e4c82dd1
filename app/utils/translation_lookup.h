#pragma once

// How pure rules reach translated texts without depending on the translation service: callers
// hand in a lookup, so the rules stay testable with a plain table.

#include <functional>

#include <QString>

// The translation of a key in the current UI language.
using TranslateFn = std::function<QString(const QString& key)>;

// The translation of a key in the given UI language: that language's table, else the English
// table, else the key itself.
using TranslateByLocaleFn = std::function<QString(const QString& language, const QString& key)>;
