#pragma once

// Translation functions that show the key they were asked for, so a test can tell which text a
// widget or rule picked.

#include <QString>

namespace test_support {

// The key itself.
inline QString echo(const QString& key) { return key; }

// The key in brackets.
inline QString bracketedKey(const QString& key) { return QStringLiteral("[") + key + QStringLiteral("]"); }

// The key after "T:".
inline QString taggedKey(const QString& key) { return QStringLiteral("T:") + key; }

}  // namespace test_support
