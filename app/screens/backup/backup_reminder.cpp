/*
 * Decides whether an update deserves a reminder to export the catalogue, and shows that reminder.
 * The decision compares the version kept in the preferences with the running one, then lets a
 * recent automatic archive stand in for the export. Acknowledging writes the running version back,
 * which is what keeps the same update from being announced again. The environment's store, version
 * and clock each fall back to the application's own when unset.
 */
#include "screens/backup/backup_reminder.h"

#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/app_version.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

QString reminderVersion(const BackupReminderEnv& env) { return env.version ? env.version() : app_version::name(); }

QDateTime reminderNow(const BackupReminderEnv& env) { return env.now ? env.now() : QDateTime::currentDateTime(); }

PreferencesStore& reminderStore(const BackupReminderEnv& env) {
    return env.preferences ? *env.preferences : PreferencesStore::instance();
}

// Text that is not a whole number counts as 0, so "3" gives 3 but "3-beta" gives 0.
int reminderVersionPart(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

// Escape closes nothing: the reminder is answered with one of its buttons.
class ReminderDialog final : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // QDialog would reject on Escape, which would end the dialog without an acknowledged version;
    // the key is swallowed here and the others pass on.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Refuses a close from outside, such as a window manager's shortcut, until a button has set
    // _answered.
    void closeEvent(QCloseEvent* event) override {
        if (!_answered) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }

public:
    bool _answered = false;
};

}  // namespace

bool BackupReminderService::isSignificantUpdate(const QString& stored, const QString& current) {
    const QStringList from = stored.split(QLatin1Char('.'));
    const QStringList to = current.split(QLatin1Char('.'));
    // A version without a minor part cannot be compared, so "2" against "1.4" gives no reminder.
    if (from.size() < 2 || to.size() < 2) return false;
    const int fromMajor = reminderVersionPart(from[0]), fromMinor = reminderVersionPart(from[1]);
    const int toMajor = reminderVersionPart(to[0]), toMinor = reminderVersionPart(to[1]);
    // From "1.9.4" to "1.10.0" the majors are equal and 10 > 9, so the update counts, where a
    // comparison as text would put "10" before "9". A change of the third part alone, or a
    // downgrade, does not count.
    return toMajor > fromMajor || (toMajor == fromMajor && toMinor > fromMinor);
}

bool BackupReminderService::shouldShowReminder(bool autoBackupEnabled, const std::optional<QDateTime>& lastAutoBackup,
                                               const BackupReminderEnv& env) {
    try {
        PreferencesStore& store = reminderStore(env);
        const QString current = reminderVersion(env);
        const std::optional<QString> stored = store.getString(QLatin1String(kLastVersionKey));
        // A first start has nothing to compare with: the running version becomes the baseline and
        // no reminder is due.
        if (!stored) {
            store.setString(QLatin1String(kLastVersionKey), current);
            return false;
        }
        // The stored version stays as it is here. With "1.2.0" stored, a run of "1.2.5" changes
        // nothing, and a later "1.3.0" is still compared with "1.2.0".
        if (!isSignificantUpdate(*stored, current)) return false;
        // The bound is 604,800 seconds: an archive 6 days and 23 hours old (601,200 seconds) lets
        // the update pass, one exactly 7 days old does not. Passing acknowledges the version, so
        // the reminder does not come up later for the same update once the archive has aged.
        if (autoBackupEnabled && lastAutoBackup && lastAutoBackup->secsTo(reminderNow(env)) < 7LL * 86'400) {
            acknowledgeVersion(env);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("BackupReminderService error: ") + QString::fromUtf8(e.what());
    }
    return false;
}

// Writes the version and the time together. It also runs when a recent archive lets an update
// pass, so the stored time does not prove that a dialog was answered. A failed write is logged and
// not passed on.
void BackupReminderService::acknowledgeVersion(const BackupReminderEnv& env) {
    try {
        PreferencesStore& store = reminderStore(env);
        store.setString(QLatin1String(kLastVersionKey), reminderVersion(env));
        store.setString(QLatin1String(kLastReminderKey), reminderNow(env).toLocalTime().toString(Qt::ISODateWithMs));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Failed to acknowledge version: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> BackupReminderService::showReminderDialog(QWidget* context, TranslateFn tr, BackupReminderEnv env,
                                                        std::function<void(QWidget* context)> exportCatalogue) {
    // The dialog may stay open for long, so the widget it was started from is watched and not
    // assumed to be alive afterwards.
    QPointer<QWidget> owner(context);
    auto* dialogPtr = new ReminderDialog(context ? context->window() : nullptr);
    ReminderDialog& dialog = *dialogPtr;
    dialog.setObjectName(QStringLiteral("backupReminderDialog"));
    dialog.setWindowTitle(tr(QStringLiteral("backup_reminder_title")));
    dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    const QColor orange(0xEF, 0x6C, 0x00);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("backup"), orange, 56, dialog.devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    const auto text = [&](const QString& key, const char* name, int px, bool bold) {
        QLabel* label = text_labels::wrapped(tr(key), &dialog);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignHCenter);
        QFont f = label->font();
        f.setPixelSize(px);
        f.setBold(bold);
        label->setFont(f);
        return label;
    };
    column->addWidget(text(QStringLiteral("backup_reminder_title"), "backupReminderTitle", 20, true));
    column->addWidget(text(QStringLiteral("backup_reminder_message"), "backupReminderMessage", 14, false));
    auto* tip = new QFrame(&dialog);
    tip->setObjectName(QStringLiteral("backupReminderTip"));
    tip->setAttribute(Qt::WA_StyledBackground);
    QColor tint = orange;
    tint.setAlphaF(c.dark ? 0.2 : 0.1);
    tip->setStyleSheet(QStringLiteral("#backupReminderTip { background: %1; border-radius: 8px; }").arg(cssColor(tint)));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(12, 8, 12, 8);
    auto* info = new QLabel(tip);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), orange, 18, dialog.devicePixelRatioF()));
    tipRow->addWidget(info, 0, Qt::AlignTop);
    QLabel* tipText = text_labels::wrapped(tr(QStringLiteral("backup_reminder_tip")), tip);
    tipText->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(cssColor(orange)));
    tipRow->addWidget(tipText, 1);
    column->addWidget(tip);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* later = new QPushButton(tr(QStringLiteral("backup_reminder_later")), &dialog);
    later->setObjectName(QStringLiteral("backupReminderLater"));
    later->setFlat(true);
    auto* exportButton = new QPushButton(tr(QStringLiteral("backup_reminder_export")), &dialog);
    exportButton->setObjectName(QStringLiteral("backupReminderExport"));
    exportButton->setIcon(material_icon::icon(QStringLiteral("download"), c.onPrimary, 18));
    exportButton->setDefault(true);
    buttons->addWidget(later);
    buttons->addWidget(exportButton);
    column->addLayout(buttons);
    QObject::connect(later, &QPushButton::clicked, dialogPtr, [dialogPtr, env] {
        acknowledgeVersion(env);
        // Set before the dialog ends, because Qt may send a close event as part of reject() or
        // accept(), and closeEvent ignores it while this is false.
        dialogPtr->_answered = true;
        dialogPtr->reject();
    });
    QObject::connect(exportButton, &QPushButton::clicked, dialogPtr, [dialogPtr, env] {
        acknowledgeVersion(env);
        dialogPtr->_answered = true;
        dialogPtr->accept();
    });
    dialog.setModal(true);
    dialog.resize(420, dialog.sizeHint().height());
    // The dialog can be destroyed with its parent window during the wait; from here on only this
    // guarded pointer may be used, not the reference above.
    QPointer<ReminderDialog> kept(dialogPtr);
    const int answer = co_await awaitDialog(dialogPtr);
    if (kept) kept->deleteLater();
    // The export needs the original widget as its parent and is skipped when that is gone,
    // although the version has been acknowledged by then.
    if (answer == QDialog::Accepted && exportCatalogue && owner) exportCatalogue(owner);
}
