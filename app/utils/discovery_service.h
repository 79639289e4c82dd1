#pragma once

// The identity rules of discovery that other screens share: the identity form of a text, and the
// anchors (ISBN-13) that an author lookup starts from.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

class DiscoveryService final {
public:
    DiscoveryService() = delete;

    // At most 3 distinct ISBN-13 in input order; absent and invalid entries are skipped.
    static QStringList anchorIsbnsFrom(const QList<std::optional<QString>>& isbns);
    // The identity form of a title or a name (corewire/identity_forms.h), the core's own.
    static QString normalizeIdentityText(const QString& text);
};
