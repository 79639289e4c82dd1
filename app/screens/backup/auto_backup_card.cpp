/*
 * Shows the age of the last automatic archive as a coloured card and opens a sheet that switches
 * the schedule, runs it at once, and restores, undoes or clears archives. Card and sheet take
 * their state from the scheduler service and redraw on its changed signal. The card hands the
 * sheet a copy of its dependencies and starts refresh(), which reads the archive folder and the
 * available undo point; until that finishes the sheet shows a placeholder. The sheet's actions are
 * coroutines during which it may be closed and destroyed, so they copy what they need beforehand
 * and test a QPointer before touching members again.
 */
#include "screens/backup/auto_backup_card.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "platform/preferences_store.h"
#include "state/app_context.h"
#include "state/backup_scheduler_service.h"
#include "state/theme_provider.h"
#include "state/ui_text.h"
#include "screens/backup/auto_backup_activation_sheet.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/backup_module.h"
#include "screens/backup/restore_wizard_rules.h"
#include "screens/loans/loans_confirm_dialog.h"
#include "services/translation_service.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/plain_text_label.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using auto_backup::Badge;

// An empty subtitleKey tells the card to hide its second line. Of the two shades one serves as
// ink: shade900 on a light theme, shade200 on a dark one, while main is thinned out for the
// background.
struct AutoBackupBadgeLook {
    QString icon;
    QColor main, shade200, shade900;
    QString subtitleKey;
};

// Here `enabled` matters to the never badge alone, where it picks between the two subtitles for
// "switched on but nothing made yet" and "switched off". Green is the one badge without a
// subtitle.
AutoBackupBadgeLook autoBackupLook(Badge badge, bool enabled) {
    const QColor green(0x4C, 0xAF, 0x50), green200(0xA5, 0xD6, 0xA7), green900(0x1B, 0x5E, 0x20);
    const QColor orange(0xFF, 0x98, 0x00), orange200(0xFF, 0xCC, 0x80), orange900(0xE6, 0x51, 0x00);
    const QColor red(0xF4, 0x43, 0x36), red200(0xEF, 0x9A, 0x9A), red900(0xB7, 0x1C, 0x1C);
    switch (badge) {
    case Badge::green: return {QStringLiteral("check_circle_outline"), green, green200, green900, {}};
    case Badge::amber: return {QStringLiteral("warning"), orange, orange200, orange900, QStringLiteral("auto_backup_status_subtitle_amber")};
    case Badge::red: return {QStringLiteral("error_outline"), red, red200, red900, QStringLiteral("auto_backup_status_subtitle_red")};
    case Badge::never:
        return {QStringLiteral("error_outline"), red, red200, red900,
                enabled ? QStringLiteral("auto_backup_status_subtitle_never_enabled") : QStringLiteral("auto_backup_status_subtitle_disabled")};
    }
    // Reached only for a value that none of the cases names; the empty look then gives no subtitle
    // and invalid colours.
    return {};
}

// The one colour is used for the label, the icon and the focus border, so a destructive button
// needs nothing but the error colour. With no icon name the button is text only.
QPushButton* autoBackupTextButton(const QString& text, const char* name, const QColor& color, QWidget* parent, const QString& icon = {}) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty()) button->setIcon(material_icon::icon(icon, color, 18));
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px; font-weight: 600; }"
                                         "QPushButton:focus { border: 1px solid %1; border-radius: 6px; }")
                              .arg(cssColor(color)));
    return button;
}

// Takes the clock from the dependencies when one is set, so the badge and age can be computed for
// a chosen moment; otherwise local system time.
QDateTime autoBackupNow(const AutoBackupUiDeps& deps) { return deps.now ? deps.now() : QDateTime::currentDateTime(); }

}  // namespace

// The result holds plain pointers into the context, also inside its lambdas, and owns none of
// them: the context must outlive every card and sheet built from it.
AutoBackupUiDeps AutoBackupUiDeps::fromContext(AppContext& context) {
    AutoBackupUiDeps deps;
    // The cast gives null when the context's scheduler is of another type. Card and sheet accept
    // that: the card has no timestamp to show and the run button is disabled.
    deps.service = dynamic_cast<BackupSchedulerService*>(context.backupScheduler());
    deps.backup = &context.backends().backup();
    deps.auth = &context.auth();
    ThemeProvider* theme = &context.settings();
    // Passes a getter instead of the locale of this moment, so the lookup can ask the theme
    // provider for the current language.
    deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.archivesFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("backups"));
    deps.liveDbPath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("shelvio.db"));
    ShellNavigator* navigator = &context.shellNavigator();
    deps.openRestoreWizard = [navigator](QString path) -> QCoro::Task<> {
        // Both arguments are named locals, so they live in the coroutine's frame for as long as
        // the push is awaited.
        const QString route = QString::fromLatin1(backup_module::kRestoreWizardRoute);
        const QVariant extra(path);
        co_await navigator->push(route, extra);
    };
    AppContext* ctx = &context;
    deps.runFullBackup = [ctx](QWidget* where) { zone::spawn(BackupActions::runFullBackup(where, BackupActions::servicesOf(*ctx))); };
    deps.exitProcess = backup_module::processEnd(context);
    return deps;
}

// ---- The card

AutoBackupStatusCard::AutoBackupStatusCard(AutoBackupUiDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("autoBackupStatusCard"));
    // Without a translator the keys themselves become the texts, which lets the rest of the class
    // call translate without testing it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(12);
    _icon = new QLabel(this);
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = plainTextLabel(QString(), "autoBackupCardTitle", this, 15);
    QFont f = _title->font();
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    texts->addWidget(_title);
    _subtitle = plainTextLabel(QString(), "autoBackupCardSubtitle", this, 12);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _chevron = new QLabel(this);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    // With `this` as the context object, Qt drops the connection when the card is destroyed, so
    // the lambda cannot run on a dead card.
    if (_deps.service) connect(_deps.service, &BackupSchedulerService::changed, this, [this] { rebuild(); });
    rebuild();
}

QString AutoBackupStatusCard::titleText() const { return _title->text(); }

// Recomputes everything that depends on the service, the clock or the theme. It needs the labels
// made in the constructor, which is why the first call comes last there.
void AutoBackupStatusCard::rebuild() {
    const std::optional<QDateTime> last = _deps.service ? _deps.service->lastBackupTimestamp() : std::nullopt;
    const bool enabled = _deps.service && _deps.service->isEnabled();
    // Read once, so that the badge and the age in the title are worked out from the same moment.
    const QDateTime now = autoBackupNow(_deps);
    _badge = auto_backup::badgeOf(last, now);
    const AutoBackupBadgeLook look = autoBackupLook(_badge, enabled);
    const bool dark = ThemeData::current().colors.dark;
    const QColor ink = dark ? look.shade200 : look.shade900;
    _background = look.main;
    const bool redOrNever = _badge == Badge::red || _badge == Badge::never;
    // The tint is a little stronger on dark themes and for the more urgent badges: red gets 0.22
    // on dark and 0.1 on light, amber 0.2 and 0.12, green 0.2 and 0.1.
    _background.setAlphaF(dark ? (redOrNever ? 0.22 : 0.2) : (_badge == Badge::amber ? 0.12 : 0.1));
    _icon->setPixmap(material_icon::pixmap(look.icon, ink, 28, devicePixelRatioF()));
    _chevron->setPixmap(material_icon::pixmap(QStringLiteral("expand_more"), ink, 22, devicePixelRatioF()));
    // Dereferencing `last` in the second branch relies on badgeOf answering never whenever there
    // is no timestamp. A change to badgeOf has to keep that rule.
    const QString title = _badge == Badge::never
                              ? _deps.translate(QStringLiteral("auto_backup_status_title_never"))
                              : restore_wizard::fill(_deps.translate(QStringLiteral("auto_backup_status_title_with_age")),
                                                     {{QStringLiteral("age"), auto_backup::formatAge(_deps.translate, *last, now)}});
    _title->setText(title);
    _title->setStyleSheet(style_sheets::ink(ink));
    _subtitle->setVisible(!look.subtitleKey.isEmpty());
    // With no key the hidden label keeps its earlier text, so the accessible name below tests the
    // key and not the label; otherwise a screen reader could announce an outdated subtitle.
    if (!look.subtitleKey.isEmpty()) _subtitle->setText(_deps.translate(look.subtitleKey));
    _subtitle->setStyleSheet(style_sheets::ink(ink));
    setAccessibleName(title + (look.subtitleKey.isEmpty() ? QString() : QStringLiteral(". ") + _subtitle->text()));
    // The background is drawn by paintEvent from _background and belongs to no child widget, so a
    // change of colour needs a repaint asked for here.
    update();
}

// Fills the rounded shape with the translucent tint from rebuild(), then outlines the same path
// when the card has keyboard focus. The half-pixel inset keeps the antialiased edge within the
// widget.
void AutoBackupStatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, _background);
    if (hasFocus()) {
        p.setPen(QPen(ThemeData::current().colors.primary, 2));
        p.drawPath(path);
    }
}

void AutoBackupStatusCard::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Qt sends the release to the widget that got the press, even when the pointer has left it.
    // Testing the position lets the user cancel by dragging off the card.
    if (rect().contains(event->position().toPoint())) zone::spawn(openSheet());
}

// Gives the keyboard the same way in as the mouse. Other keys go to the base class so that they
// can travel on to the parent.
void AutoBackupStatusCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        zone::spawn(openSheet());
        return;
    }
    QWidget::keyPressEvent(event);
}

// The sheet belongs to the window and deletes itself on closing. Its refresh is spawned, not
// awaited, so a slow lookup does not hold up the dialog. Nothing of the card is used after the
// await, so the card may go away while the sheet is open.
QCoro::Task<> AutoBackupStatusCard::openSheet() {
    auto* sheet = new AutoBackupSheet(_deps, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    zone::spawn(sheet->refresh());
    co_await awaitDialog(sheet);
}

// ---- The sheet

AutoBackupSheet::AutoBackupSheet(AutoBackupUiDeps deps, QWidget* parent) : WindowSheet(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("autoBackupSheet"));
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    // The id selector limits the background to the sheet itself; a bare declaration would spread
    // to its child widgets.
    setStyleSheet(QStringLiteral("#autoBackupSheet { background: %1; }").arg(cssColor(ThemeData::current().colors.surface)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 16);
    column->setSpacing(8);
    addDragHandle(column);
    column->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_sheet_title")), "autoBackupSheetTitle", this, 20, true));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* inner = new QWidget(scroll);
    // This layout stays for the life of the sheet and holds the content widget that rebuild()
    // replaces, so the scroll area around it is never recreated.
    _host = new QVBoxLayout(inner);
    _host->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    if (_deps.service) connect(_deps.service, &BackupSchedulerService::changed, this, [this] { rebuild(); });
    rebuild();
}

QSize AutoBackupSheet::sizeHint() const { return {560, 620}; }

// Points at the switch of the latest rebuild, since each rebuild makes a new one.
QWidget* AutoBackupSheet::initialFocus() const { return _firstFocus; }

// Builds the whole content anew from the service and from _loading, _running, _archives and
// _rollback. Actions therefore change those members and call this, instead of adjusting single
// widgets.
void AutoBackupSheet::rebuild() {
    // A rebuild can be set off by a signal from one of the widgets being replaced, such as the
    // switch, so deleting them on the spot would destroy a sender still in its handler. Hiding
    // first keeps the old content from showing beside the new until the event loop deletes it.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    const ColorSchemeSpec& c = ThemeData::current().colors;
    auto* content = new QWidget;
    _content = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The switch.
    auto* toggleRow = new QHBoxLayout;
    auto* toggleTexts = new QVBoxLayout;
    toggleTexts->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_sheet_toggle_label")), "autoBackupToggleLabel", content, 15, true));
    QLabel* toggleSub = plainTextLabel(tr(QStringLiteral("auto_backup_sheet_toggle_subtitle")), "autoBackupToggleSubtitle", content, 12);
    toggleSub->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
    toggleTexts->addWidget(toggleSub);
    toggleRow->addLayout(toggleTexts, 1);
    auto* toggleSwitch = new ToggleSwitch(content);
    toggleSwitch->setObjectName(QStringLiteral("autoBackupToggle"));
    // Set before toggled is connected, so that showing the service's state does not itself start
    // toggle().
    toggleSwitch->setChecked(_deps.service && _deps.service->isEnabled());
    toggleSwitch->setAccessibleName(tr(QStringLiteral("auto_backup_sheet_toggle_label")));
    connect(toggleSwitch, &ToggleSwitch::toggled, this, [this](bool on) { zone::spawn(toggle(on)); });
    toggleRow->addWidget(toggleSwitch, 0, Qt::AlignVCenter);
    column->addLayout(toggleRow);
    _firstFocus = toggleSwitch;

    // The nudge towards a full archive with the identity.
    if (_deps.service && _deps.service->shouldShowCloneExportNudge()) {
        auto* nudge = new QFrame(content);
        nudge->setObjectName(QStringLiteral("autoBackupCloneNudge"));
        nudge->setAttribute(Qt::WA_StyledBackground);
        nudge->setStyleSheet(QStringLiteral("#autoBackupCloneNudge { background: %1; border-radius: 10px; }")
                                 .arg(cssColor(c.secondaryContainer.value_or(c.outlineVariant))));
        auto* nudgeColumn = new QVBoxLayout(nudge);
        nudgeColumn->setContentsMargins(12, 10, 12, 8);
        nudgeColumn->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_clone_nudge_title")), "autoBackupNudgeTitle", nudge, 14, true));
        nudgeColumn->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_clone_nudge_body")), "autoBackupNudgeBody", nudge, 12));
        auto* nudgeButtons = new QHBoxLayout;
        nudgeButtons->addStretch(1);
        QPushButton* snooze = autoBackupTextButton(tr(QStringLiteral("auto_backup_clone_nudge_snooze")), "autoBackupNudgeSnooze", c.primary, nudge);
        // Captures the service pointer by itself, so the snooze does not depend on the sheet once
        // started. The pointer is not null here, because the nudge is built only when there is a
        // service.
        connect(snooze, &QPushButton::clicked, this, [service = _deps.service] { zone::spawn(service->snoozeCloneExportNudge()); });
        nudgeButtons->addWidget(snooze);
        if (_deps.runFullBackup) {
            QPushButton* exportNow = autoBackupTextButton(tr(QStringLiteral("auto_backup_clone_nudge_export")), "autoBackupNudgeExport", c.primary, nudge,
                                                QStringLiteral("shield"));
            connect(exportNow, &QPushButton::clicked, this, [this] {
                // The parent window and the callback are copied before done(), because closing may
                // delete the sheet and the captured `this` with it. The backup then runs over the
                // window beneath, not over a sheet that is going away.
                QWidget* context = parentWidget();
                const auto run = _deps.runFullBackup;
                done(QDialog::Accepted);
                if (run) run(context);
            });
            nudgeButtons->addWidget(exportNow);
        }
        nudgeColumn->addLayout(nudgeButtons);
        column->addWidget(nudge);
    }

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* runNowButton = new QPushButton(tr(QStringLiteral("auto_backup_sheet_run_now")), content);
    runNowButton->setObjectName(QStringLiteral("autoBackupRunNow"));
    runNowButton->setMinimumHeight(40);
    runNowButton->setIcon(material_icon::icon(_running ? QStringLiteral("hourglass_empty") : QStringLiteral("bolt"), c.onPrimary, 18));
    // The disabled button mirrors the test at the top of runNow(): no second run while one is
    // going, and none without a service.
    runNowButton->setEnabled(!_running && _deps.service);
    runNowButton->setStyleSheet(style_sheets::filledButton(c.primary, c.onPrimary, {.radius = 20, .weight = 600})
                              + style_sheets::disabledFill(c.outlineVariant)
                              + style_sheets::focusRing(c.onSurface));
    connect(runNowButton, &QPushButton::clicked, this, [this] { zone::spawn(runNow()); });
    column->addWidget(runNowButton);

    column->addWidget(plainTextLabel(tr(QStringLiteral("auto_backup_sheet_section_archives")), "autoBackupArchivesTitle", content, 15, true));
    // Once refresh() has cleared _loading nothing here raises it again, so later refreshes leave
    // the old list up until the new one is ready.
    if (_loading) {
        column->addWidget(plainTextLabel(QStringLiteral("…"), "autoBackupLoading", content));
    } else if (_archives.empty()) {
        QLabel* none = plainTextLabel(tr(QStringLiteral("auto_backup_sheet_no_archives")), "autoBackupNoArchives", content);
        none->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
        column->addWidget(none);
    } else {
        for (const auto_backup::ArchiveEntry& a : _archives) {
            auto* row = new QHBoxLayout;
            auto* shield = new QLabel(content);
            shield->setPixmap(material_icon::pixmap(QStringLiteral("shield"), c.primary, 20, devicePixelRatioF()));
            row->addWidget(shield);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(plainTextLabel(auto_backup::formatTime(a.modified, ui_text::locale()), "autoBackupArchiveTime", content, 14));
            QLabel* size = plainTextLabel(auto_backup::formatBytes(a.size, _deps.translate), "autoBackupArchiveSize", content, 12);
            size->setStyleSheet(style_sheets::ink(c.onSurfaceVariant));
            texts->addWidget(size);
            row->addLayout(texts, 1);
            QPushButton* restore = autoBackupTextButton(tr(QStringLiteral("auto_backup_sheet_restore_archive")), "autoBackupRestoreArchive", c.primary, content);
            // The path is copied into the closure because `a` refers to an element of _archives,
            // which refresh() replaces.
            connect(restore, &QPushButton::clicked, this, [this, path = a.path] { zone::spawn(restoreArchive(path)); });
            row->addWidget(restore);
            column->addLayout(row);
        }
    }

    if (_rollback) {
        auto* line = new QFrame(content);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        auto* row = new QHBoxLayout;
        auto* history = new QLabel(content);
        history->setPixmap(material_icon::pixmap(QStringLiteral("history"), c.onSurface, 20, devicePixelRatioF()));
        row->addWidget(history);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(plainTextLabel(tr(QStringLiteral("backup_rollback_title")), "autoBackupRollbackTitle", content, 14, true));
        // The hours come from the age recorded when refresh() looked the undo point up, so they do
        // not count down while the sheet stays open without a refresh.
        texts->addWidget(plainTextLabel(restore_wizard::fill(tr(QStringLiteral("auto_backup_sheet_rollback_subtitle_hours_left")),
                                                        {{QStringLiteral("hours"), QString::number(auto_backup::rollbackHoursLeft(_rollback->ageSeconds))}}),
                                   "autoBackupRollbackSubtitle", content, 12));
        row->addLayout(texts, 1);
        QPushButton* undo = autoBackupTextButton(tr(QStringLiteral("backup_rollback_button_undo")), "autoBackupUndoRestore", c.primary, content);
        connect(undo, &QPushButton::clicked, this, [this] { zone::spawn(undoLastRestore()); });
        row->addWidget(undo);
        column->addLayout(row);
    }

    // While the first refresh is pending the list is still empty, so the button to delete
    // everything appears only along with the archives it would delete.
    if (!_archives.empty()) {
        auto* line = new QFrame(content);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        QPushButton* clear = autoBackupTextButton(tr(QStringLiteral("auto_backup_sheet_clear_all")), "autoBackupClearAll", c.error, content,
                                        QStringLiteral("delete"));
        connect(clear, &QPushButton::clicked, this, [this] { zone::spawn(clearAll()); });
        column->addWidget(clear, 0, Qt::AlignLeft);
    }
    column->addStretch(1);
    // Until now the content had no parent; adding it to the layout gives it to the scroll area's
    // inner widget, which then owns it.
    _host->addWidget(content);
    // Qt does not show a child at once when it is added to a parent that is already on screen,
    // which is the case for each rebuild after the sheet has opened.
    content->show();
}

// Gathers both results in locals and puts them into the members together at the end, so no rebuild
// in between sees a new archive list with an old undo point.
QCoro::Task<> AutoBackupSheet::refresh() {
    QPointer<AutoBackupSheet> self(this);
    std::vector<auto_backup::ArchiveEntry> archives;
    try {
        // If the scan throws, the list stays empty and the sheet reports no archives; the undo
        // point is still looked up.
        archives = auto_backup::scanArchives(_deps.archivesFolder);
    } catch (...) {
    }
    std::optional<corewire::CoreRollbackInfo> rollback;
    if (_deps.backup && !_deps.liveDbPath.isEmpty()) {
        // The backend and path are copied to the frame so that the awaited call does not lean on a
        // sheet that may be closed meanwhile.
        BackupBackend* backup = _deps.backup;
        const QString live = _deps.liveDbPath;
        try {
            const std::vector<corewire::CoreRollbackInfo> found = co_await backup->listAvailableRollbacks(live);
            // Only the first entry is offered. An empty answer or a failed lookup leaves no undo
            // point, and the row is left out.
            if (!found.empty()) rollback = found.front();
        } catch (...) {
        }
    }
    // From here on members are written, so this test has to follow the last await.
    if (!self) co_return;
    _archives = std::move(archives);
    _rollback = rollback;
    _loading = false;
    rebuild();
}

// The switch has already moved when this runs. Turning off goes straight to the service; turning
// on counts only once the activation sheet has answered true, and a refusal or an error rebuilds
// so that the switch shows the service's state again.
QCoro::Task<> AutoBackupSheet::toggle(bool on) {
    QPointer<AutoBackupSheet> self(this);
    BackupSchedulerService* service = _deps.service;
    if (!service) co_return;
    try {
        if (!on) {
            co_await service->setEnabled(false);
            co_return;
        }
        bool activated = false;
        // Over the window beneath, as this sheet is.
        QWidget* over = parentWidget() ? parentWidget() : this;
        // A supplied activate callback takes the place of the activation sheet; it gets the same
        // window and its answer is treated the same way.
        if (_deps.activate) {
            activated = co_await _deps.activate(over);
        } else {
            // The empty last member leaves copyText unset, which means the application's
            // clipboard.
            AutoBackupActivationDeps deps{_deps.auth, service, _deps.translate, {}};
            activated = co_await showAutoBackupActivationSheet(over, std::move(deps));
        }
        if (!self) co_return;
        if (!activated) {
            rebuild();  // the switch goes back to what the service says
            co_return;
        }
        // The first archive; its outcome is the service's to report.
        zone::spawn([](BackupSchedulerService* s) -> QCoro::Task<> {
            // The service comes in as a parameter because parameters are copied into the
            // coroutine's frame, while a capture would vanish with the temporary lambda at the
            // first suspension. Being spawned, the run does not keep toggle() waiting.
            try {
                co_await s->forceRun();
            } catch (...) {
            }
        }(service));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AutoBackupSheet toggle error: ") + errorText(std::current_exception());
        if (self) rebuild();
    }
}

// Raises _running and rebuilds before the await, which disables the button; the flag also turns
// away a call that arrives by another way while the run is going.
QCoro::Task<> AutoBackupSheet::runNow() {
    if (_running || !_deps.service) co_return;
    QPointer<AutoBackupSheet> self(this);
    BackupSchedulerService* service = _deps.service;
    _running = true;
    rebuild();
    // Stays empty when forceRun() throws. An empty optional equals none of the outcomes compared
    // below, so an exception ends in the general failure message.
    std::optional<BackupRunOutcome> outcome;
    try {
        outcome = co_await service->forceRun();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AutoBackupSheet runNow error: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    // Cleared before refresh(), whose rebuild at the end would otherwise draw the button as still
    // running. That rebuild is also why the successful path returns without one of its own.
    _running = false;
    if (outcome == BackupRunOutcome::ok) {
        co_await refresh();
        co_return;
    }
    // Starts from the general failure and is replaced only for the three outcomes that have a text
    // of their own; a value such as disabled thus gives auto_backup_run_disabled.
    QString key = QStringLiteral("auto_backup_run_failed");
    if (outcome == BackupRunOutcome::skippedUnchanged) key = QStringLiteral("auto_backup_run_skipped_unchanged");
    if (outcome == BackupRunOutcome::disabled) key = QStringLiteral("auto_backup_run_disabled");
    if (outcome == BackupRunOutcome::noSecret) key = QStringLiteral("auto_backup_run_no_secret");
    AppSnackBar::info(parentWidget() ? parentWidget() : this, tr(key));
    rebuild();
}

// The callback is copied before done() because the sheet may be deleted once it closes; after that
// only `open` and `path`, both in the coroutine's frame, are used. The wizard is opened after the
// sheet has been told to close, so the two are not stacked.
QCoro::Task<> AutoBackupSheet::restoreArchive(QString path) {
    const auto open = _deps.openRestoreWizard;
    done(QDialog::Accepted);
    if (open) co_await open(path);
}

// Callers pass translation keys, and the texts are looked up here for either way of asking. The
// answer may arrive after the sheet is gone, so callers must test their own QPointer before using
// it.
QCoro::Task<bool> AutoBackupSheet::ask(QString titleKey, QString textKey, QString confirmKey, bool destructive) {
    if (_deps.ask) {
        const QString title = tr(titleKey), text = tr(textKey), confirm = tr(confirmKey);
        const bool yes = co_await _deps.ask(this, title, text, confirm, destructive);
        co_return yes;
    }
    loans_confirm::Question question{tr(titleKey), tr(textKey), tr(QStringLiteral("wizard_restore_button_cancel")), tr(confirmKey), destructive};
    const bool yes = co_await loans_confirm::ask(this, std::move(question));
    co_return yes;
}

// Asks first, then puts the undo point back over the live database and ends the process on
// success. Without an undo point or a backend it does nothing.
QCoro::Task<> AutoBackupSheet::undoLastRestore() {
    if (!_rollback || !_deps.backup) co_return;
    QPointer<AutoBackupSheet> self(this);
    // Named before the await: GCC 12 mishandles temporaries inside an awaited call.
    const QString title = QStringLiteral("backup_rollback_dialog_title");
    const QString message = QStringLiteral("backup_rollback_dialog_message");
    const QString confirm = QStringLiteral("backup_rollback_dialog_confirm");
    const bool yes = co_await ask(title, message, confirm, false);
    // The undo point is tested a second time because a refresh that finished while the question
    // was open may have cleared it.
    if (!self || !yes || !_rollback) co_return;
    BackupBackend* backup = _deps.backup;
    // Copied along with the paths so that the restore and the exit can complete even if the sheet
    // is destroyed during the await.
    const auto exitProcess = _deps.exitProcess;
    const QString rollbackPath = QString::fromStdString(_rollback->path);
    const QString live = _deps.liveDbPath;
    std::optional<QString> failure;
    try {
        // The undo point first, the live database second: the other way round would overwrite it.
        co_await backup->restoreFromRollback(rollbackPath, live);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure) {
        // Stands before the test of `self`, so the process ends after a successful restore even
        // when the sheet has closed. Moving it below would leave the program running on a database
        // replaced beneath it.
        if (exitProcess) exitProcess(0);
        co_return;
    }
    if (!self) co_return;
    AppSnackBar::error(this, restore_wizard::fill(tr(QStringLiteral("backup_rollback_error")), {{QStringLiteral("error"), *failure}}));
}

// Deletes after a confirmation marked destructive, then tells the service, then reads the folder
// again. The service is told only after the deletion.
QCoro::Task<> AutoBackupSheet::clearAll() {
    if (_archives.empty()) co_return;
    QPointer<AutoBackupSheet> self(this);
    const QString title = QStringLiteral("auto_backup_sheet_clear_confirm_title");
    const QString message = QStringLiteral("auto_backup_sheet_clear_confirm_message");
    const QString confirm = QStringLiteral("auto_backup_sheet_clear_all");
    const bool yes = co_await ask(title, message, confirm, true);
    if (!self || !yes) co_return;
    // Works on the list as the latest refresh left it, so an archive written since then is not
    // part of it.
    auto_backup::deleteArchives(_archives);
    BackupSchedulerService* service = _deps.service;
    try {
        // A failure here is only logged, because the files have already been dealt with and the
        // list still has to be brought up to date.
        if (service) co_await service->markArchivesCleared();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AutoBackupSheet clearAll error: ") + errorText(std::current_exception());
    }
    // Scans the folder instead of just emptying the list, so an archive that could not be deleted
    // shows up again.
    if (self) co_await refresh();
}
