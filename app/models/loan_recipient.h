#pragma once

// The party a book is lent to in the lend dialog: an address-book contact or a paired library.

#include <optional>
#include <variant>

#include <QString>

#include "contact.h"

struct ContactRecipient final {
    Contact contact;
};

struct PeerRecipient final {
    int id = 0;
    QString name;
    std::optional<QString> displayName;  // the peer's caption
};

using LoanRecipient = std::variant<ContactRecipient, PeerRecipient>;
