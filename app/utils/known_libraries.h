#pragma once

// The libraries of the address book that the user knows but is not connected with. Names
// compare without regard to case or surrounding spaces.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "models/contact.h"

namespace known_libraries {

QString normalizeLibraryName(const QString& name);
QSet<QString> normalizedNameSet(const QStringList& names);
// The active contacts of the kind "library" (any case) whose name is not in `knownNames`
// (normalised), sorted by their lower-cased names.
QList<Contact> selectUnpairedLibraryContacts(const QList<Contact>& contacts, const QSet<QString>& knownNames);

}  // namespace known_libraries
