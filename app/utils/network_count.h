#pragma once

// The number of people and libraries in the user's network, as the home dashboard shows it.

#include <QJsonArray>
#include <QList>

#include "models/contact.h"

namespace network_count {

// The active contacts that are not libraries, plus the peers that are not pending requests,
// a library met under several peer entries (one library UUID) counted once.
int countNetworkContacts(const QList<Contact>& contacts, const QJsonArray& peers);

}  // namespace network_count
