/*
 * Keeps the first occurrence of each text, using a set for lookups beside the ordered list.
 */
#include "discovery_lookup_inputs.h"

#include <QSet>

QStringList toOrderedSet(const QStringList& texts) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& t : texts) {
        if (!seen.contains(t)) {
            seen.insert(t);
            out.append(t);
        }
    }
    return out;
}
