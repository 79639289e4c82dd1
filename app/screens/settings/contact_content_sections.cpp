/*
 * Supplies the descriptors of two settings sections and builds their bodies on request. The
 * contact body shows an introduction and, when a hub is available, the card and audience fields,
 * which get the hub and do the work themselves. The content body shows two tiles: one calls the
 * import callback from the services, the other pushes a route on the shell navigator. Both tiles
 * do nothing when their service is absent.
 */
#include "screens/settings/contact_content_sections.h"

#include <QLabel>
#include <QVBoxLayout>

#include "screens/contacts/contact_card_views.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/settings_tile.h"
#include "widgets/shell/shell_navigator.h"

namespace contact_section {

SettingsSection section() {
    SettingsSection s;
    s.order = 1;
    s.idPrefix = QStringLiteral("contact_details_");
    s.icon = QStringLiteral("contact_mail");
    s.titleKey = QStringLiteral("my_contact_details_title");
    s.searchKeys = [](bool) {
        return QStringList{"my_contact_details_title", "hub_contact_email_label", "hub_contact_phone_label",
                           "contact_audience_title"};
    };
    s.focusNames = {QStringLiteral("contact")};
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        const SettingsSectionServices& services = context.services;
        auto* body = new QWidget(context.parent);
        body->setObjectName(QStringLiteral("contactDetailsSection"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(16, 0, 16, 16);
        column->setSpacing(12);
        QLabel* intro = settings_tile::label(services.translate(QStringLiteral("my_contact_details_intro")), 12, body);
        intro->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant));
        column->addWidget(intro);
        // Without a hub the section still appears, but holds the introduction alone, because both
        // field widgets need a hub reference.
        if (services.hub) {
            column->addWidget(new ContactCardFields(*services.hub, services.translate, body));
            column->addWidget(new ContactAudienceFields(*services.hub, services.translate, body));
        }
        return body;
    };
    return s;
}

}  // namespace contact_section

namespace content_section {

SettingsSection section() {
    SettingsSection s;
    s.order = 2;
    s.idPrefix = QStringLiteral("content_");
    s.icon = QStringLiteral("inventory_2");
    s.titleKey = QStringLiteral("content");
    s.searchKeys = [](bool) {
        return QStringList{"content", "migration_card_csv_title", "migration_card_shelves_title"};
    };
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        const SettingsSectionServices& services = context.services;
        const TranslateFn& tr = services.translate;
        auto* body = new QWidget(context.parent);
        body->setObjectName(QStringLiteral("contentSection"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(8, 0, 8, 16);
        column->setSpacing(4);
        auto* import = new SettingsTile({QStringLiteral("import_contacts"), material_palette::kOrange400,
                                         tr(QStringLiteral("migration_card_csv_title")),
                                         tr(QStringLiteral("migration_card_csv_subtitle")), true, false, 0},
                                        body);
        import->setObjectName(QStringLiteral("contentImportCsv"));
        // The callback is copied because the click comes long after build() has returned; the
        // lambda must not depend on the context that was passed in.
        const auto importCsv = services.importCsv;
        // The body is the context object of the connection, so the lambda cannot run after the
        // body it captures is gone. An empty callback makes the tile do nothing.
        QObject::connect(import, &SettingsTile::activated, body, [importCsv, body] {
            if (importCsv) importCsv(body);
        });
        column->addWidget(import);
        auto* shelves = new SettingsTile({QStringLiteral("folder_special"), material_palette::kBlue400,
                                          tr(QStringLiteral("migration_card_shelves_title")),
                                          tr(QStringLiteral("migration_card_shelves_subtitle")), true, false, 0},
                                         body);
        shelves->setObjectName(QStringLiteral("contentShelves"));
        // A plain pointer is captured and only tested for null, so a navigator that is given must
        // outlive the tile.
        ShellNavigator* navigator = services.navigator;
        QObject::connect(shelves, &SettingsTile::activated, body, [navigator] {
            if (!navigator) return;
            // The navigator is passed as an argument, not captured. Coroutine parameters are
            // copied into the coroutine frame, whereas captures live in the temporary lambda
            // object, which is destroyed at the end of this statement while push() may still be
            // suspended.
            zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> {
                // As a local of the coroutine the route lives until push() has finished, even if
                // push() takes it by reference.
                const QString route = QStringLiteral("/shelves-management");
                co_await nav->push(route);
            }(navigator));
        });
        column->addWidget(shelves);
        return body;
    };
    return s;
}

}  // namespace content_section
