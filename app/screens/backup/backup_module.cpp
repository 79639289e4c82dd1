#include "screens/backup/backup_module.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStandardPaths>

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/backup/backup_restore_wizard_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "widgets/shell/shell_navigator.h"

namespace backup_module {

namespace {

QString pickSvbackup(QWidget* parent, const QString& title) {
    return QFileDialog::getOpenFileName(parent ? parent->window() : nullptr, title, QString(),
                                        QStringLiteral("Shelvio backup (*.svbackup)"));
}

}  // namespace

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    module_routes::fullWindow(router.table(), kRestoreWizardRoute, QStringLiteral("wizard_restore_app_bar_title"),
                              [ctx](const RouteMatch& match) -> QWidget* {
                                  ThemeProvider* theme = &ctx->settings();
                                  RestoreWizardDeps deps;
                                  deps.backup = &ctx->backends().backup();
                                  deps.auth = &ctx->auth();
                                  deps.preferences = &PreferencesStore::instance();
                                  deps.theme = theme;
                                  deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
                                  deps.pickArchive = pickSvbackup;
                                  deps.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
                                  // The restored library is read only by a new process.
                                  deps.exitProcess = [](int code) { QCoreApplication::exit(code); };
                                  ShellNavigator* navigator = &ctx->shellNavigator();
                                  deps.close = [navigator] {
                                      if (navigator->canPop()) navigator->pop();
                                  };
                                  std::optional<QString> initial;
                                  if (match.extra.typeId() == QMetaType::QString) initial = match.extra.toString();
                                  return new BackupRestoreWizardScreen(std::move(deps), initial);
                              });
}

}  // namespace backup_module
