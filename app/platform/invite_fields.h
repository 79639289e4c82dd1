#pragma once

// An invitation travels in a link anyone can craft: each identity field it carries must be a
// text (or absent, or null) before anything acts on it.

#include <optional>

#include <QString>
#include <QVariantMap>

// Why the payload is refused (naming the field), or nothing when its fields are well typed.
std::optional<QString> inviteFieldError(const QVariantMap& payload);
