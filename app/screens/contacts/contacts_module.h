#pragma once

// Contacts: the address book at "/contacts", the contact form at "/contacts/add" (editing when
// a Contact is handed along), and a contact's page at "/contacts/:id" and
// "/network/contact/:id" (the address book when no Contact is handed along).

#include <functional>

class AppContext;
class QWidget;
class Router;

namespace contacts_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// Opens the own contact card's sheet over a window; empty when the directory is out of reach.
std::function<void(QWidget* window)> contactCardSheetOpener(AppContext& context);

}  // namespace contacts_module
