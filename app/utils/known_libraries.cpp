/*
 * Picks from the contacts the active libraries whose names are not yet known. Names are trimmed
 * and lower-cased on both sides of the lookup, so the caller's set must come from
 * normalizedNameSet or follow the same form.
 */
#include "utils/known_libraries.h"

#include <algorithm>

namespace known_libraries {

QString normalizeLibraryName(const QString& name) { return name.trimmed().toLower(); }

QSet<QString> normalizedNameSet(const QStringList& names) {
    QSet<QString> set;
    for (const QString& name : names) set.insert(normalizeLibraryName(name));
    return set;
}

QList<Contact> selectUnpairedLibraryContacts(const QList<Contact>& contacts, const QSet<QString>& knownNames) {
    QList<Contact> kept;
    for (const Contact& contact : contacts) {
        if (contact.isActive() && contact.type().toLower() == QLatin1String("library") &&
            !knownNames.contains(normalizeLibraryName(contact.name()))) {
            kept.append(contact);
        }
    }
    // Code-unit order, as QString compares by default.
    std::stable_sort(kept.begin(), kept.end(), [](const Contact& a, const Contact& b) {
        // Contacts whose lower-cased names are equal keep their input order, since the sort is
        // stable.
        return a.name().toLower() < b.name().toLower();
    });
    return kept;
}

}  // namespace known_libraries
