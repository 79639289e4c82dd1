#pragma once

// What series and author discovery receives from the core. The "set" fields keep the order of
// first occurrence and hold no duplicates.

#include <QList>
#include <QString>
#include <QStringList>

struct DiscoverySeriesLookup {
    QString key;
    QString name;
    QStringList isbns;
    QStringList memberIsbns;            // set
    QStringList memberTitleAuthorKeys;  // set
};

struct DiscoveryAuthorLookup {
    QString name;
    QStringList anchorIsbns;
};

struct DiscoveryLookupInputs {
    QList<DiscoverySeriesLookup> seriesLookups;
    QList<DiscoveryAuthorLookup> authorLookups;
    QStringList ownedIsbns;            // set
    QStringList ownedTitleAuthorKeys;  // set
    QStringList readIsbns;             // set
    QStringList readTitleAuthorKeys;   // set

    // Nothing owned to compare with: the curated-list affinity then ranks nothing.
    bool hasNoIdentity() const { return ownedIsbns.isEmpty() && ownedTitleAuthorKeys.isEmpty(); }
};

// The texts in their order of first occurrence, duplicates dropped.
QStringList toOrderedSet(const QStringList& texts);
