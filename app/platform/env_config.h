#pragma once

// The optional environment file (.env): key=value lines read once at start-up. Without it
// every key reads as absent and callers use their defaults.

#include <optional>

#include <QHash>
#include <QString>

namespace env_config {

// Replaces what was loaded. False, after logging "No .env file found, using default
// configuration", when the file cannot be read or is empty.
bool load(const QString& path = QStringLiteral(".env"));
// The key's value; absent when no file was loaded or it lacks the key.
std::optional<QString> value(const QString& key);
// Every loaded key and value; empty when no file was loaded.
QHash<QString, QString> all();
// Forgets every value, as if no file had been loaded.
void clear();

}  // namespace env_config
