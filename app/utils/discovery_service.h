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
    // Lower case, accented Latin letters folded to their base letter, combining marks dropped,
    // the words of letters and digits joined by single spaces.
    static QString normalizeIdentityText(const QString& text);
};
