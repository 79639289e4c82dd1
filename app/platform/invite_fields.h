#pragma once

// An invitation travels in a link anyone can craft: each identity field it carries must be a
// text (or absent, or null) before anything acts on it, and of the form the core takes from a
// peer: the addresses http(s) base addresses, the mailbox id and write token of their one form
// (corewire/relay_protocol.h), the name of at most 200 characters.

#include <optional>

#include <QString>
#include <QVariantMap>

// Why the payload is refused (naming the field), or nothing when its fields are well formed.
std::optional<QString> inviteFieldError(const QVariantMap& payload);
