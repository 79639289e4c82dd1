/*
 * Supplies the contents of three flash cards and registers five messages together with the
 * conditions that decide when each one shows. registerFlashMessages() wraps the widget
 * constructors in builders, so a widget exists only once a card is made for it, and each keeps its
 * own copy of the services. The name editor saves at most once, on Enter or when its card closes,
 * and dismisses itself before storing anything, so the rest of that coroutine works from copies
 * alone. The preset selector rebuilds its choices when its width crosses a limit, and the
 * re-import prompt follows the count held by the metadata host.
 */
#include "widgets/messages/flash_editors.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "state/flash_hosts.h"
#include "state/flash_message_provider.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

namespace {

// The key does several jobs: it is the value handed to applyPreset(), and with "preset_" in front
// it names the button and its label text, so "reader" also needs the translations "preset_reader"
// and "preset_reader_legend".
struct Preset {
    QRgb color;
    const char* icon;
    const char* key;
};

constexpr Preset kPresets[] = {
    {0xFF4CAF50, "auto_stories", "reader"},
    {0xFF5C6BC0, "account_balance", "librarian"},
    {0xFFFF8F00, "storefront", "bookseller"},
};

// In a dark theme each channel moves a fifth of its way to full. Red 0x4C is 76 of 255, so it
// becomes 76 + 179 * 0.2, about 112; a channel already at 255 stays there.
QColor accentFor(const Preset& preset, bool dark) {
    const QColor c = QColor::fromRgba(preset.color);
    if (!dark) return c;
    // 20 % towards white.
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * 0.2, c.greenF() + (1 - c.greenF()) * 0.2,
                            c.blueF() + (1 - c.blueF()) * 0.2);
}

// Swallows every failure and ends normally, so save() goes on to the hub even when both tries
// fail. The arguments are taken by value because the coroutine frame must own them across its
// suspensions.
QCoro::Task<> renameInCore(std::function<QCoro::Task<>(QString)> update,
                           std::function<QCoro::Task<>(std::chrono::milliseconds)> wait, QString name) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            co_await update(name);
            co_return;
        } catch (...) {
            logLine(QStringLiteral("FFI library name update attempt %1 failed: ").arg(attempt) +
                errorText(std::current_exception()));
        }
        // The pause stands after the handler because C++ does not allow co_await inside a catch
        // block. A second failure skips it and leaves the loop at once.
        if (attempt == 1) {
            const std::chrono::milliseconds pause{500};
            co_await wait(pause);
        }
    }
    // Reached only when both tries threw; a try that works leaves through co_return.
    logLine(QStringLiteral("FFI library name kept in preferences but not in the core database"));
}

// Used when the services carry no wait of their own. The timer lives in the coroutine frame, so it
// stays alive while the task is suspended.
QCoro::Task<> defaultWait(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

}  // namespace

// The library-name editor.

FlashLibraryNameEditor::FlashLibraryNameEditor(FlashEditorServices services, std::function<void()> onDone, QWidget* parent)
    : FlashContent(parent), _services(std::move(services)), _onDone(std::move(onDone)), _field(new QLineEdit(this)) {
    setObjectName(QStringLiteral("flashLibraryNameEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(flash_parts::iconBadge(QStringLiteral("edit_outlined"), this));
    auto* title = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("flash_customize_library_name")), this);
    title->setWordWrap(true);
    title->setStyleSheet(style_sheets::semiboldInk(ThemeData::current().colors.onSurface.name()));
    header->addWidget(title, 1);
    column->addLayout(header);
    _field->setObjectName(QStringLiteral("flashLibraryNameField"));
    // The limit also applies to setText() below, so a longer stored name appears cut to its first
    // 30 characters.
    _field->setMaxLength(kMaxLength);
    _field->setPlaceholderText(flash_parts::text(*_services.settings, QStringLiteral("flash_library_name_hint")));
    _field->addAction(material_icon::icon(QStringLiteral("book"), ThemeData::current().colors.onSurfaceVariant, 18),
                      QLineEdit::LeadingPosition);
    _field->setInputMethodHints(Qt::ImhNoPredictiveText);
    _field->setText(currentName());
    column->addWidget(_field);
    // Connected after the field is filled, so that the initial text does not run onChanged() and
    // the editor starts clean.
    connect(_field, &QLineEdit::textChanged, this, &FlashLibraryNameEditor::onChanged);
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        // Enter on an unchanged or blank name does nothing and leaves the card open. This path
        // saves without asking for the confirmation.
        if (_dirty) zone::spawn(save());
    });
}

QString FlashLibraryNameEditor::currentName() const {
    // libraryName() already falls back to the default name when none is stored.
    return _services.settings->libraryName();
}

// Compares the trimmed text with the name in force now. With "Home" stored, "Home " and an empty
// field are not dirty, "Home 2" is, and typing back to "Home" clears the flag again.
void FlashLibraryNameEditor::onChanged() {
    const QString trimmed = _field->text().trimmed();
    const bool dirty = !trimmed.isEmpty() && trimmed != currentName();
    if (dirty == _dirty) return;
    _dirty = dirty;
    update();
}

void FlashLibraryNameEditor::showEvent(QShowEvent* event) {
    FlashContent::showEvent(event);
    // Kept so the confirmation can show after the editor has left the screen.
    _messenger = SnackBarMessenger::of(this);
}

void FlashLibraryNameEditor::aboutToClose() {
    // The editor is still whole here, and a QCoro task runs at once up to its first suspension, so
    // save() reads the field before the card is removed. After a save by Enter the flag is still
    // set, but the second call ends at _saved.
    if (_dirty) zone::spawn(save(true));
}

QCoro::Task<> FlashLibraryNameEditor::save(bool showFeedback) {
    // A blank name returns before _saved is set, so a later call can still save.
    if (_saved) co_return;
    const QString name = _field->text().trimmed();
    if (name.isEmpty()) co_return;
    // Must be set before onDone() runs: the dismissal can close the card, whose hook calls save()
    // again while this call is still under way.
    _saved = true;
    // Everything the steps need, copied: the dismissal below removes the editor.
    const FlashEditorServices s = _services;
    const QPointer<SnackBarMessenger> messenger = _messenger;
    // Called through a local copy, since the member would be destroyed in the middle of its own
    // call if the dismissal removed the editor. After it no member may be touched, only the locals
    // above.
    const std::function<void()> onDone = _onDone;
    onDone();
    try {
        s.settings->setLibraryName(name, false);
        s.settings->markLibraryNameCustomized();
        if (s.preferences) s.preferences->setString(QStringLiteral("ffi_library_name"), name);
        // An unset function skips the core rename, and an unset wait falls back to defaultWait().
        if (s.updateLibraryName) {
            auto wait = s.wait ? s.wait : std::function<QCoro::Task<>(std::chrono::milliseconds)>(defaultWait);
            co_await renameInCore(s.updateLibraryName, wait, name);
        }
        if (s.hub) {
            // Caught on its own so that a hub failure is logged as such and kept apart from
            // failures of the settings steps, which end in the outer handler.
            try {
                co_await s.hub->syncDisplayName(name);
            } catch (...) {
                logLine(QStringLiteral("Hub name update failed: ") + errorText(std::current_exception()));
            }
        }
    } catch (...) {
        logLine(QStringLiteral("Flash name save failed: ") + errorText(std::current_exception()));
    }
    // Runs after all the awaits, so both the messenger and its window may be gone by now; the
    // QPointer then reads as null and nothing is shown.
    if (showFeedback && messenger && messenger->window()) {
        const QString text = TranslationService::translateByLocale(s.settings->locale().languageCode(),
                                                                   QStringLiteral("flash_library_name_saved"));
        AppSnackBar::success(messenger->window(), text);
    }
}

// The preset selector.

FlashPresetSelector::FlashPresetSelector(FlashEditorServices services, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("flashPresetSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("flash_discover_presets")), this);
    title->setWordWrap(true);
    title->setStyleSheet(style_sheets::semiboldInk(ThemeData::current().colors.onSurface.name()));
    column->addWidget(title);
    // The width is not known yet, so the choices start as rows; a resize to more than 400 turns
    // them into cards.
    build(false);
}

void FlashPresetSelector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The limit itself still gives rows: 400 is rows, 401 is cards.
    const bool cards = event->size().width() > kCardsAbove;
    if (cards != _cards) build(cards);
}

void FlashPresetSelector::build(bool cards) {
    // _cards starts false, the same as the first request, so without _built the constructor's
    // build(false) would return here and leave the selector empty.
    if (_built && cards == _cards) return;
    _built = true;
    _cards = cards;
    // Hidden at once so that the old and new choices never show together. Deletion waits for the
    // event loop because build() can run inside a resize event that is still being handled.
    if (_choices) {
        _choices->hide();
        _choices->deleteLater();
    }
    _choices = new QWidget(this);
    _choices->setObjectName(cards ? QStringLiteral("presetCards") : QStringLiteral("presetRows"));
    // The cast gives both branches a common type; pointers to the two layout classes do not
    // convert to each other.
    QBoxLayout* layout = cards ? static_cast<QBoxLayout*>(new QHBoxLayout(_choices)) : new QVBoxLayout(_choices);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const ThemeData& theme = ThemeData::current();
    const bool dark = theme.colors.dark;
    for (const Preset& preset : kPresets) {
        const QString key = QString::fromLatin1(preset.key);
        const QColor accent = accentFor(preset, dark);
        QColor tint = accent;
        tint.setAlphaF(dark ? 0.22 : 0.12);
        auto* choice = new QPushButton(_choices);
        choice->setObjectName(QStringLiteral("preset_") + key);
        choice->setCursor(Qt::PointingHandCursor);
        // HexArgb keeps the alpha of the tint; the plain name() used for the border leaves alpha
        // out.
        choice->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                  .arg(tint.name(QColor::HexArgb), accent.name()));
        auto* inner = cards ? static_cast<QBoxLayout*>(new QVBoxLayout(choice)) : new QHBoxLayout(choice);
        inner->setContentsMargins(10, 10, 10, 10);
        inner->setSpacing(cards ? 4 : 10);
        auto* icon = new QLabel(choice);
        icon->setPixmap(material_icon::pixmap(QString::fromLatin1(preset.icon), accent, cards ? 24 : 20, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("preset_") + key), choice);
        label->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(theme.colors.onSurface.name()));
        auto* legend = new QLabel(flash_parts::text(*_services.settings, QStringLiteral("preset_%1_legend").arg(key)), choice);
        legend->setStyleSheet(style_sheets::smallInk(theme.colors.onSurfaceVariant.name()));
        // The labels lie over the button, so they let the mouse through and the whole surface acts
        // as one button.
        for (QLabel* l : {icon, label, legend}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (cards) {
            label->setAlignment(Qt::AlignCenter);
            legend->setAlignment(Qt::AlignCenter);
            legend->setWordWrap(true);
            // Room for two lines: with a line spacing of 16 the legend gets at most 32 pixels.
            legend->setMaximumHeight(legend->fontMetrics().lineSpacing() * 2);
            inner->addWidget(icon);
            inner->addWidget(label);
            inner->addWidget(legend);
            // QPushButton takes its size hint from its own text and icon, not from a layout placed
            // inside it, so the height for the labels has to be set by hand.
            choice->setMinimumHeight(100);
        } else {
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(label);
            texts->addWidget(legend);
            inner->addWidget(icon);
            inner->addLayout(texts, 1);
            auto* chevron = new QLabel(choice);
            chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
            chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), accent, 20, devicePixelRatioF()));
            inner->addWidget(chevron);
            choice->setMinimumHeight(52);
        }
        // The key is captured by value because the loop's locals are gone by the time of a click.
        connect(choice, &QPushButton::clicked, this, [this, key] { zone::spawn(apply(key)); });
        layout->addWidget(choice, 1);
    }
    // The cast holds because the constructor gives the selector a QVBoxLayout. The choices go
    // below the title.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(_choices);
}

QCoro::Task<> FlashPresetSelector::apply(QString key) {
    // The selector may be deleted or hidden while the preset is applied. In that case the message
    // and the dismissal are left out, but the preset stays applied.
    QPointer<FlashPresetSelector> self(this);
    ThemeProvider* settings = _services.settings;
    const PresetOutcome outcome = co_await settings->applyPreset(key);
    if (!self || !self->isVisible()) co_return;
    const QString kept = outcome.describe([settings](const QString& k) { return flash_parts::text(*settings, k); });
    QString message = flash_parts::text(*settings, QStringLiteral("preset_applied"));
    SnackBarOptions options;
    // An empty description leaves the options at their defaults; otherwise the longer message
    // stays for 6 seconds.
    if (!kept.isEmpty()) {
        message += QLatin1Char(' ') + kept;
        options.duration = std::chrono::milliseconds(6000);
    }
    AppSnackBar::success(self, message, options);
    // The snack bar comes first because it needs the live selector as its context. The callback is
    // copied since it may remove the selector that holds it.
    const std::function<void()> onDone = self->_onDone;
    onDone();
}

// The re-import prompt.

FlashReimportToComplete::FlashReimportToComplete(FlashEditorServices services, QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _text(new QLabel(this)) {
    setObjectName(QStringLiteral("flashReimportToComplete"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _text->setObjectName(QStringLiteral("flashReimportText"));
    _text->setWordWrap(true);
    _text->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurface.name()));
    column->addWidget(_text);
    auto complete = _services.completeFromFile;
    auto* action = flash_parts::textButton(flash_parts::text(*_services.settings, QStringLiteral("reimport_action")),
                                           [this, complete] {
                                               if (complete) complete(this);
                                           },
                                           this);
    action->setObjectName(QStringLiteral("flashReimportAction"));
    column->addWidget(action, 0, Qt::AlignLeft);
    if (_services.metadataFill) {
        connect(_services.metadataFill, &MetadataFillFlashHost::changed, this, &FlashReimportToComplete::refresh);
    }
    // The signal reports only later changes, so the first text is set here; without a metadata
    // host this is the only time it is set.
    refresh();
}

// Gives 0 both when there is no metadata host and when the host has no count yet.
int FlashReimportToComplete::count() const {
    return _services.metadataFill ? _services.metadataFill->noIsbnClusterCount().value_or(0) : 0;
}

void FlashReimportToComplete::refresh() {
    _text->setText(flash_parts::text(*_services.settings, QStringLiteral("flash_reimport_to_complete"),
                                     {{QStringLiteral("count"), QString::number(count())}}));
}

// Registration.

namespace flash_messages {

// The conditions hold plain pointers to the provider, the settings and the hosts, so these must
// outlive the registered definitions. They are evaluated later, each time with the state of that
// moment.
void registerFlashMessages(FlashMessageProvider& flashes, FlashHosts& hosts, FlashEditorServices services) {
    ThemeProvider* settings = services.settings;
    FlashMessageProvider* provider = &flashes;
    HouseholdFlashHost* household = hosts.household.get();
    MetadataFillFlashHost* metadata = hosts.metadataFill.get();
    const QStringList settingsRoutes{QStringLiteral("/settings"), QStringLiteral("/onboarding"), QStringLiteral("/profile")};

    FlashMessageDefinition name;
    name.id = QStringLiteral("flash_customize_library_name");
    name.titleKey = name.id;
    name.builder = [services](QWidget* context, std::function<void()> dismiss) -> QWidget* {
        return new FlashLibraryNameEditor(services, std::move(dismiss), context);
    };
    name.shouldShow = [provider, settings](QWidget*) { return provider->hasBooks() && !settings->libraryNameCustomized(); };
    name.excludedRoutes = settingsRoutes;
    name.icon = QStringLiteral("edit_outlined");
    // With customLayout the bar adds no badge and no title, so the content brings its own.
    name.customLayout = true;
    name.persistDismissal = true;
    flashes.registerMessage(std::move(name));

    FlashMessageDefinition presets;
    presets.id = QStringLiteral("flash_discover_presets");
    presets.titleKey = presets.id;
    presets.builder = [services](QWidget* context, std::function<void()> dismiss) -> QWidget* {
        return new FlashPresetSelector(services, std::move(dismiss), context);
    };
    // Waits for the name message to be settled. With books present, an untouched name message
    // holds this one back; dismissing it or customizing the name releases it. The id written here
    // must match the one above.
    presets.shouldShow = [provider, settings](QWidget*) {
        return provider->hasBooks() && (provider->isDismissed(QStringLiteral("flash_customize_library_name")) ||
                                        settings->libraryNameCustomized());
    };
    presets.excludedRoutes = settingsRoutes;
    presets.icon = QStringLiteral("tune");
    presets.customLayout = true;
    presets.persistDismissal = true;
    flashes.registerMessage(std::move(presets));

    // Without a builder the bar makes the content from the title and the action. The action's own
    // route is excluded, so the card does not show on the page it leads to.
    FlashMessageDefinition reader;
    reader.id = QStringLiteral("flash_household_pick_reader");
    reader.titleKey = QStringLiteral("household_pick_reader_banner");
    reader.actionKey = QStringLiteral("household_pick_reader_action");
    reader.actionRoute = QStringLiteral("/account-sync");
    reader.shouldShow = [household](QWidget*) { return household && household->needsReaderChoice(); };
    reader.excludedRoutes = {QStringLiteral("/account-sync"), QStringLiteral("/onboarding")};
    reader.icon = QStringLiteral("people_outline");
    flashes.registerMessage(std::move(reader));

    FlashMessageDefinition port;
    port.id = QStringLiteral("flash_port_conflict");
    port.titleKey = port.id;
    port.shouldShow = [settings](QWidget*) {
        // A conflict alone is not enough: one of the two network features must be on as well.
        return ApiService::shouldWarnAboutPortConflict() &&
               (settings->networkDiscoveryEnabled() || settings->remoteReachableEnabled());
    };
    port.excludedRoutes = {QStringLiteral("/onboarding")};
    port.icon = QStringLiteral("lan_outlined");
    flashes.registerMessage(std::move(port));

    FlashMessageDefinition reimport;
    reimport.id = QStringLiteral("flash_reimport_to_complete");
    reimport.titleKey = reimport.id;
    // The dismiss callback is not passed on, so the prompt has no way to close its own card; the
    // card's close button does that.
    reimport.builder = [services](QWidget* context, std::function<void()>) -> QWidget* {
        return new FlashReimportToComplete(services, context);
    };
    reimport.shouldShow = [metadata](QWidget*) { return metadata && metadata->suggestsFailedImport(); };
    reimport.excludedRoutes = {QStringLiteral("/onboarding"), QStringLiteral("/settings"),
                               QStringLiteral("/library-completeness")};
    reimport.icon = QStringLiteral("rule_folder_outlined");
    reimport.customLayout = true;
    reimport.persistDismissal = true;
    flashes.registerMessage(std::move(reimport));

    // Started without waiting, so this function can return before the flags and signals have been
    // read.
    zone::spawn(flashes.loadDismissedFlags());
    if (metadata) zone::spawn(metadata->loadImportSignals());
    if (hosts.pendingPeers) {
        HubDirectoryFlashHost* hub = hosts.hub.get();
        QPointer<FlashMessageProvider> guarded(provider);
        hosts.pendingPeers->setNewPeerCallback([guarded, hub](const QJsonObject& peer) {
            // The callback can outlive the provider, hence the QPointer. Without a hub the second
            // argument is false.
            if (!guarded) return;
            guarded->addEphemeralPeer(FlashMessageProvider::peerFlashFromJson(peer), hub && hub->shouldInviteContactCard());
        });
    }
}

}  // namespace flash_messages
