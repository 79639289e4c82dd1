#pragma once

// Contacts: the address book at "/contacts", the contact form at "/contacts/add" (editing when
// a Contact is handed along), and a contact's page at "/contacts/:id" and
// "/network/contact/:id" (the address book when no Contact is handed along).

class AppContext;
class Router;

namespace contacts_module {

// Adds the module's routes to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

}  // namespace contacts_module
