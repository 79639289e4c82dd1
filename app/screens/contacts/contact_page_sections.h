#pragma once

// The sections of a contact's page: the header (avatar, full name, role chip) and the cards of
// its fields with the status last.

#include <QWidget>

#include "utils/translation_lookup.h"

class Contact;

namespace contact_page {

QWidget* header(const Contact& contact, const TranslateFn& translate, QWidget* parent);
QWidget* infoCards(const Contact& contact, const TranslateFn& translate, QWidget* parent);

}  // namespace contact_page
