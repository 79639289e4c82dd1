#pragma once

// What the contact screens use of the rest of the application; the module fills it from the
// application's context, tests with real repositories over the core and recording stand-ins.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class Contact;
class ContactRepository;
class HubDirectoryProvider;
class QWidget;
class ShellNavigator;
class ThemeProvider;

struct ContactScreenDeps {
    ContactRepository* contacts = nullptr;
    ShellNavigator* navigator = nullptr;
    // The borrowing switch and the library's name.
    const ThemeProvider* theme = nullptr;
    // The own contact card, for the contacts list; unset: the list offers no card.
    HubDirectoryProvider* hub = nullptr;
    TranslateFn translate;
    // The library's id kept with the login, or nothing.
    std::function<QCoro::Task<std::optional<int>>()> libraryId;
    // Records a book borrowed from the contact; true when one was recorded. Unset: the page
    // offers no borrowing.
    std::function<QCoro::Task<bool>(QWidget* context, Contact contact)> borrowFromContact;
};
