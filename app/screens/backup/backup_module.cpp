/*
 * Registers the restore wizard's full-window route and supplies the function that ends the process
 * after a restore. When the route opens, the factory in install gathers the wizard's services from
 * the application context, with a file dialog for choosing the archive and processEnd for leaving.
 * The context is held by pointer, so it must outlive both the route table and the function that
 * processEnd returns.
 */
#include "screens/backup/backup_module.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDialog>
#include <QStandardPaths>

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/backup/backup_restore_wizard_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"

namespace backup_module {

namespace {

QString pickSvbackup(QWidget* parent, const QString& title) {
    // An empty text means the dialog was cancelled; the wizard's pickFile then leaves its state as
    // it was.
    return QFileDialog::getOpenFileName(parent ? parent->window() : nullptr, title, QString(),
                                        QStringLiteral("Shelvio backup (*.svbackup)"));
}

}  // namespace

std::function<void(int)> processEnd(AppContext& context) {
    Backends* backends = &context.backends();
    return [backends](int code) {
        // The lambda captures nothing and takes its values as parameters: these are copied into
        // the coroutine's frame, while captures would die with the temporary lambda at the first
        // wait.
        zone::spawn([](Backends* running, int exitCode) -> QCoro::Task<> {
            try {
                QCoro::Task<> closing = running->shutDownCore();
                co_await closing;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Backend shutdown before restart failed: ") + errorText(std::current_exception());
            }
            // Placed after the try block, so the process ends with the given code even when the
            // shutdown threw.
            QCoreApplication::exit(exitCode);
        }(backends, code));
    };
}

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
                                  deps.exitProcess = processEnd(*ctx);
                                  ShellNavigator* navigator = &ctx->shellNavigator();
                                  deps.close = [navigator] {
                                      if (navigator->canPop()) navigator->pop();
                                  };
                                  std::optional<QString> initial;
                                  // An extra of another type counts as none, and the wizard then
                                  // starts by asking for an archive.
                                  if (match.extra.typeId() == QMetaType::QString) initial = match.extra.toString();
                                  return new BackupRestoreWizardScreen(std::move(deps), initial);
                              });
}

}  // namespace backup_module
