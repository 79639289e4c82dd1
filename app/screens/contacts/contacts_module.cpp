/*
 * Connects the contact pages to the application. install registers the routes, and each route
 * builds its page with a fresh set of dependencies from contactDeps, which borrows pointers from
 * the context and owns none of them. A contact travels between pages as the route's extra value,
 * and contactOf takes it out again; the path alone is not enough to show a contact's page.
 */
#include "screens/contacts/contacts_module.h"

#include <QUrl>

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/contacts/add_contact_screen.h"
#include "screens/contacts/contact_card_views.h"
#include "screens/contacts/contact_details_screen.h"
#include "screens/contacts/contacts_screen.h"
#include "screens/module_routes.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"

namespace contacts_module {

namespace {

ContactScreenDeps contactDeps(AppContext& context) {
    ContactScreenDeps deps;
    deps.contacts = &context.contacts();
    deps.navigator = &context.shellNavigator();
    const ThemeProvider* theme = &context.settings();
    deps.theme = theme;
    // The locale is passed as a function instead of a value, so it can be read again after the
    // user changes the language.
    deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    // The directory, and so the card's publishing, is reached through the core in this process.
    if (context.hubDirectory().available()) deps.hub = &context.hubDirectory();
    AuthService* auth = &context.auth();
    deps.libraryId = [auth] { return auth->getLibraryId(); };
    // The borrow book page, pushed with the contact; true when it recorded a copy.
    ShellNavigator* navigator = deps.navigator;
    // The contact comes by value, so the coroutine keeps its own copy while the borrow page is
    // open.
    deps.borrowFromContact = [navigator](QWidget*, Contact contact) -> QCoro::Task<bool> {
        const QString location = QStringLiteral("/contacts/") +
                                 QString::fromUtf8(QUrl::toPercentEncoding(contact.id().value_or(QStringLiteral("new")))) +
                                 QStringLiteral("/borrow");
        const QVariant extra = QVariant::fromValue(contact);
        const QVariant result = co_await navigator->push(location, extra);
        // A page closed without a result yields an empty variant, which differs from true and so
        // counts as not borrowed.
        co_return result == QVariant(true);
    };
    return deps;
}

std::optional<Contact> contactOf(const RouteMatch& match) {
    // The cast below reads raw memory, so the type must match exactly; an empty or foreign extra
    // ends here.
    if (match.extra.metaType() != QMetaType::fromType<Contact>()) return std::nullopt;
    return *static_cast<const Contact*>(match.extra.constData());
}

}  // namespace

// Availability is asked once, when the opener is made. The result may be an empty function, so
// test it before calling.
std::function<void(QWidget* window)> contactCardSheetOpener(AppContext& context) {
    if (!context.hubDirectory().available()) return {};
    HubDirectoryProvider* hub = &context.hubDirectory();
    const ThemeProvider* theme = &context.settings();
    TranslateFn translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    return [hub, translate](QWidget* window) { zone::spawn(contact_card_prompt::showContactCardSheet(window, *hub, translate)); };
}

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    AppContext* ctx = &context;
    RouteTable& table = router.table();
    // Without the contact handed along, the address book, where its rows open the pages.
    auto page = [ctx](const RouteMatch& match) -> QWidget* {
        std::optional<Contact> contact = contactOf(match);
        if (!contact) return new ContactsScreen(contactDeps(*ctx));
        return new ContactDetailsScreen(std::move(*contact), contactDeps(*ctx));
    };
    shell(table, "/network/contact/:id", QStringLiteral("contact_details_title"), {}, page);
    shell(table, "/contacts", QStringLiteral("contacts_title"), {},
          [ctx](const RouteMatch&) -> QWidget* { return new ContactsScreen(contactDeps(*ctx)); });
    // With a contact in the extra the form edits it, without one it starts blank. The path also
    // fits the "/contacts/:id" pattern, which is registered after it.
    shell(table, "/contacts/add", QStringLiteral("add_contact_title"), {},
          [ctx](const RouteMatch& match) -> QWidget* { return new AddContactScreen(contactOf(match), contactDeps(*ctx)); });
    shell(table, "/contacts/:id", QStringLiteral("contact_details_title"), {}, page);
}

}  // namespace contacts_module
