/*
 * Builds the settings section where book search sources are switched on and off and a Google Books
 * key is entered. SettingsPageState is the shared store: preferences, key and the fold of the
 * advanced part live there, and refresh() redraws the widgets from it. A click on a switch changes
 * the state first and is taken back if saving fails, whereas a new key enters the state after a
 * successful save. Both saves are coroutines that the widget may not survive, so they test a
 * QPointer after waiting. When the state reports searchSourcesLoaded, field and switches are
 * filled again.
 */
#include "screens/settings/search_sources_section.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/settings_backend.h"
#include "platform/url_opener.h"
#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"

namespace search_sources_section {

namespace {

// The same id is spelled out again in kSourceRows, refresh() and saveGoogleBooksApiKey(), so the
// spellings have to change together.
const QString kGoogleBooks = QStringLiteral("google_books");

// One value for the whole process, created on first use. The reference returned is what lets
// setKeyHelpSite() replace it.
QString& keyHelpSiteSetting() {
    static QString site = QStringLiteral("https://support.google.com");
    return site;
}

// descriptionKey and tagKey are translation keys, while title is shown as it stands. A null tagKey
// means the row has no tag.
struct SourceRow {
    const char* id;
    const char* title;
    const char* descriptionKey;
    const char* icon;
    const char* tagKey;
};

// The page shows the rows in this order. sourceIds() repeats the ids in a list of its own, so a
// new source belongs in both.
constexpr SourceRow kSourceRows[] = {
    {"inventaire", "Inventaire", "source_inventaire_desc", "language", nullptr},
    {"bnf", "Bibliothèque Nationale (BNF)", "source_bnf_desc", "account_balance", nullptr},
    {"openlibrary", "OpenLibrary", "source_openlibrary_desc", "local_library", nullptr},
    {"google_books", "Google Books", "source_google_desc", "search", "google_books_advanced_tag"},
};

}  // namespace

const QStringList& sourceIds() {
    static const QStringList ids{QStringLiteral("inventaire"), QStringLiteral("bnf"), QStringLiteral("openlibrary"),
                                 kGoogleBooks};
    return ids;
}

// Applies to a source without a stored preference. "bnf" is on for exactly "fr", so "en" or an
// empty language leaves it off; "google_books" is off, and any other id, even an unknown one, is
// on.
bool defaultEnabled(const QString& source, const QString& uiLanguage) {
    if (source == QLatin1String("bnf")) return uiLanguage == QLatin1String("fr");
    return source != kGoogleBooks;
}

QString keyHelpSite() { return keyHelpSiteSetting(); }
// Also affects a help link already on screen, because its handler reads the site at the moment of
// the click.
void setKeyHelpSite(const QString& site) { keyHelpSiteSetting() = site; }

SettingsSection section() {
    SettingsSection s;
    s.order = 8;
    s.idPrefix = QStringLiteral("search_sources_");
    s.icon = QStringLiteral("saved_search");
    s.titleKey = QStringLiteral("search_sources");
    s.helpTopicId = QStringLiteral("search_sources");
    // The flag is ignored: the same key is returned either way.
    s.searchKeys = [](bool) { return QStringList{QStringLiteral("search_sources")}; };
    s.focusNames = {QStringLiteral("search_sources"), QStringLiteral("sources")};
    // The raw pointer is not a leak: the widget belongs to context.parent under Qt's parent and
    // child rule.
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        return new SearchSourcesSection(context.services, context.state, context.parent);
    };
    return s;
}

}  // namespace search_sources_section

// _state is a QObject and thus held by reference, so the page's state has to outlive this section.
// The switches get their positions from the refresh() at the end, not while they are built.
SearchSourcesSection::SearchSourcesSection(const SettingsSectionServices& services, SettingsPageState& state,
                                           QWidget* parent)
    : QWidget(parent), _services(services), _state(state) {
    using namespace search_sources_section;
    // Hides QObject::tr for the rest of the constructor. It is called without a check, so the
    // services must bring a lookup.
    const TranslateFn& tr = _services.translate;
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 16, 16);
    layout->setSpacing(4);
    for (const SourceRow& row : kSourceRows) {
        const QString id = QLatin1String(row.id);
        auto* line = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(8, 6, 0, 6);
        rowLayout->setSpacing(16);
        auto* icon = new QLabel(line);
        // The screen's pixel ratio is passed along so that the icon stays sharp on dense displays.
        icon->setPixmap(material_icon::pixmap(QLatin1String(row.icon), theme.colors.onSurfaceVariant, 24, devicePixelRatioF()));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        // Read as UTF-8 because of the accent in "Bibliothèque"; the ids and keys are plain ASCII,
        // for which QLatin1String is enough.
        QLabel* title = text_labels::wrapped(QString::fromUtf8(row.title), line, {.pixelSize = 15});
        titleRow->addWidget(title, 0);
        if (row.tagKey) {
            QLabel* tag = text_labels::wrapped(tr(QLatin1String(row.tagKey)), line, {.pixelSize = 10});
            // Keeps the tag on one line, so its rounded background stays a single badge.
            tag->setWordWrap(false);
            tag->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 5px;"
                                              " font-weight: bold;")
                                   .arg(material_palette::kBlueGrey.name(), cssColor(withAlpha(material_palette::kBlueGrey, 0.15))));
            titleRow->addWidget(tag);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        QLabel* desc = text_labels::wrapped(tr(QLatin1String(row.descriptionKey)), line, {.pixelSize = 12});
        desc->setStyleSheet(style_sheets::ink(cssColor(theme.colors.onSurfaceVariant)));
        texts->addWidget(desc);
        rowLayout->addLayout(texts, 1);
        auto* toggle = new ToggleSwitch(line);
        toggle->setObjectName(QStringLiteral("searchSource_") + id);
        toggle->setAccessibleName(title->text());
        toggle->setAccessibleDescription(desc->text());
        // refresh() and sourceSwitch() read this back to learn which source a switch stands for,
        // so no second list of ids has to be kept in step with _switches.
        toggle->setProperty("sourceId", id);
        // clicked fires for the user's action but not for setChecked(), so refresh() can move the
        // switches without starting a save. The id is captured by value because the loop variable
        // is gone by then.
        connect(toggle, &QCheckBox::clicked, this, [this, id](bool on) { zone::spawn(updateSearchPreference(id, on)); });
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        layout->addWidget(line);
        _switches.append(toggle);
    }

    _warning = new QFrame(this);
    _warning->setObjectName(QStringLiteral("googleBooksNoKeyWarning"));
    // Holds the theme's secondaryContainer, or a fixed colour when the theme has none.
    const QColor tertiary = theme.colors.secondaryContainer.value_or(QColor(0xFF, 0xE0, 0xB2));
    _warning->setStyleSheet(QStringLiteral("QFrame#googleBooksNoKeyWarning { background: %1; border-radius: 8px; }")
                                .arg(cssColor(withAlpha(tertiary, 0.5))));
    auto* warningRow = new QHBoxLayout(_warning);
    warningRow->setContentsMargins(12, 8, 12, 8);
    auto* info = new QLabel(_warning);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info"), theme.colors.onSurface, 18, devicePixelRatioF()));
    warningRow->addWidget(info, 0, Qt::AlignTop);
    warningRow->addWidget(text_labels::wrapped(tr(QStringLiteral("google_books_no_api_key_warning")), _warning, {.pixelSize = 12}), 1);
    layout->addWidget(_warning);

    _advanced = new QWidget(this);
    auto* advanced = new QVBoxLayout(_advanced);
    advanced->setContentsMargins(8, 4, 0, 0);
    advanced->setSpacing(6);
    _advancedToggle = new QToolButton(_advanced);
    _advancedToggle->setObjectName(QStringLiteral("googleBooksAdvancedToggle"));
    _advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _advancedToggle->setAutoRaise(true);
    _advancedToggle->setText(tr(QStringLiteral("google_books_advanced_options")));
    _advancedToggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 13px; border: none; }"
                                                  " QToolButton:focus { text-decoration: underline; }")
                                       .arg(cssColor(theme.colors.primary)));
    // The fold lives in the page state, not in the widget. refresh() comes before setFocus()
    // because the key field sits in a row that is hidden until then.
    connect(_advancedToggle, &QToolButton::clicked, this, [this] {
        _state.showGoogleBooksAdvanced = !_state.showGoogleBooksAdvanced;
        refresh();
        if (_state.showGoogleBooksAdvanced) _keyField->setFocus();
    });
    advanced->addWidget(_advancedToggle, 0, Qt::AlignLeft);

    _keyRow = new QWidget(_advanced);
    auto* keyLayout = new QVBoxLayout(_keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(4);
    keyLayout->addWidget(text_labels::wrapped(tr(QStringLiteral("google_api_key_label")), _keyRow, {.pixelSize = 12}));
    auto* fieldRow = new QHBoxLayout;
    _keyField = new QLineEdit(_keyRow);
    _keyField->setObjectName(QStringLiteral("googleBooksKeyField"));
    // Masked, and neither copied nor offered to input helpers.
    _keyField->setEchoMode(QLineEdit::Password);
    _keyField->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _keyField->setPlaceholderText(QStringLiteral("AIza..."));
    _keyField->setAccessibleName(tr(QStringLiteral("google_api_key_label")));
    // Covers a state that was loaded before this section was built; a later load comes in through
    // searchSourcesLoaded.
    _keyField->setText(_state.googleBooksApiKey);
    // Enter and the save button take the same path, and an unchanged key ends there without a
    // request.
    connect(_keyField, &QLineEdit::returnPressed, this, [this] { zone::spawn(saveGoogleBooksApiKey()); });
    fieldRow->addWidget(_keyField, 1);
    _keySave = new QToolButton(_keyRow);
    _keySave->setObjectName(QStringLiteral("googleBooksKeySave"));
    _keySave->setIcon(material_icon::icon(QStringLiteral("save"), theme.colors.primary, 22));
    _keySave->setToolTip(tr(QStringLiteral("save")));
    _keySave->setAccessibleName(tr(QStringLiteral("save")));
    connect(_keySave, &QToolButton::clicked, this, [this] { zone::spawn(saveGoogleBooksApiKey()); });
    fieldRow->addWidget(_keySave);
    keyLayout->addLayout(fieldRow);
    QLabel* helper = text_labels::wrapped(tr(QStringLiteral("google_api_key_helper")), _keyRow, {.pixelSize = 11});
    helper->setStyleSheet(style_sheets::ink(cssColor(theme.colors.onSurfaceVariant)));
    keyLayout->addWidget(helper);
    advanced->addWidget(_keyRow);

    _helpLink = new QToolButton(_advanced);
    _helpLink->setObjectName(QStringLiteral("googleBooksKeyHelp"));
    _helpLink->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _helpLink->setAutoRaise(true);
    _helpLink->setIcon(material_icon::icon(QStringLiteral("open_in_new"), theme.colors.primary, 14));
    _helpLink->setText(tr(QStringLiteral("google_books_api_key_help_link")));
    _helpLink->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 12px; text-decoration: underline;"
                                            " border: none; }")
                                 .arg(cssColor(theme.colors.primary)));
    // Needs nothing from the section, so it captures nothing; the address is put together at each
    // click.
    connect(_helpLink, &QToolButton::clicked, this, [] {
        UrlOpener::current().open(QUrl(search_sources_section::keyHelpSite() + QStringLiteral("/googleapi/answer/6158862")));
    });
    advanced->addWidget(_helpLink, 0, Qt::AlignLeft);
    layout->addWidget(_advanced);

    // The loaded key replaces whatever the field holds, and refresh() then brings switches and
    // warning in line with the loaded preferences.
    connect(&_state, &SettingsPageState::searchSourcesLoaded, this, [this] {
        _keyField->setText(_state.googleBooksApiKey);
        refresh();
    });
    refresh();
}

// Null for an id that has no row, so callers have to check.
QCheckBox* SearchSourcesSection::sourceSwitch(const QString& source) const {
    for (QCheckBox* toggle : _switches) {
        if (toggle->property("sourceId").toString() == source) return toggle;
    }
    return nullptr;
}

// A stored preference wins, even a stored "off"; the default counts just where there is none.
// Without a settings service the language is empty, which leaves "bnf" off by default.
bool SearchSourcesSection::sourceEnabled(const QString& source) const {
    const QString language = _services.settings ? _services.settings->locale().languageCode() : QString();
    return _state.sourcePreference(source).value_or(search_sources_section::defaultEnabled(source, language));
}

// Derives all visibility from the state, so it has to run after each change to a preference, the
// key or the fold. It starts no save itself.
void SearchSourcesSection::refresh() {
    for (QCheckBox* toggle : _switches) toggle->setChecked(sourceEnabled(toggle->property("sourceId").toString()));
    // Falls back to false directly, which agrees with defaultEnabled() for this source; the two
    // must stay equal, or switch and key area would disagree.
    const bool google = _state.sourcePreference(QStringLiteral("google_books")).value_or(false);
    // The warning needs both: the source switched on and no key in the state. A key typed but not
    // yet saved does not remove it.
    _warning->setVisible(google && _state.googleBooksApiKey.isEmpty());
    _advanced->setVisible(google);
    // The key row and the link sit inside _advanced, so with the source off they stay out of sight
    // even if the fold is open.
    _keyRow->setVisible(_state.showGoogleBooksAdvanced);
    _helpLink->setVisible(_state.showGoogleBooksAdvanced);
    const ThemeData& theme = ThemeData::current();
    _advancedToggle->setIcon(material_icon::icon(
        _state.showGoogleBooksAdvanced ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), theme.colors.primary, 18));
}

// The source is taken by value, so the coroutine keeps its own copy across the wait. The state is
// changed before the request, so the page answers the click at once.
QCoro::Task<> SearchSourcesSection::updateSearchPreference(QString source, bool enabled) {
    QPointer<SearchSourcesSection> self(this);
    _state.setSourcePreference(source, enabled);
    refresh();
    SearchSettingsChange change;
    // Copied after the change above, since the request carries the state's preferences as a whole
    // and not the one switch.
    change.fallbackPreferences = _state.fallbackPreferences;
    bool ok = false;
    QString failure;
    try {
        // Thrown inside the try, so a missing backend ends in the same message and the same
        // rollback as a failed request.
        if (!_services.searchSettings) throw std::runtime_error("no settings backend");
        co_await _services.searchSettings->updateSearchSettings(change);
        ok = true;
    } catch (...) {
        // The exception can be read just inside the handler, so its text is kept for the message
        // further down.
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Error updating search preference: ") + failure;
    }
    // The section may have been destroyed during the wait. From here on members are used, so this
    // test must stay ahead of them; nothing is emitted in that case.
    if (!self) co_return;
    if (!ok) {
        // What is stored did not change: the switch shows it again, unless moved since.
        if (_state.sourcePreference(source) == enabled) {
            _state.setSourcePreference(source, !enabled);
            refresh();
        }
        AppSnackBar::error(this, _services.translate(QStringLiteral("error_update")) + QStringLiteral(": ") + failure);
    }
    // Reports success and failure alike, once the state and the switches have settled.
    emit saveFinished(ok);
}

// Unlike a switch, the key reaches the state after the backend has accepted it, so there is
// nothing to roll back on failure.
QCoro::Task<> SearchSourcesSection::saveGoogleBooksApiKey() {
    QPointer<SearchSourcesSection> self(this);
    const QString key = _keyField->text().trimmed();
    // Compared after trimming, so added blanks at the ends do not count as a change. This way out
    // shows no message and emits no saveFinished.
    if (key == _state.googleBooksApiKey) co_return;
    SearchSettingsChange change;
    // Pairs the source id with the key. An emptied field is sent as an empty key, and after the
    // save refresh() shows the warning again if the source is on.
    change.apiKey = std::pair<QString, QString>{QStringLiteral("google_books"), key};
    bool ok = false;
    QString failure;
    try {
        if (!_services.searchSettings) throw std::runtime_error("no settings backend");
        co_await _services.searchSettings->updateSearchSettings(change);
        ok = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // As above, the widget may be gone after the wait, and field and state must not be touched
    // then.
    if (!self) co_return;
    if (ok) {
        _state.googleBooksApiKey = key;
        // Puts the trimmed form into the field, so that it shows exactly what was saved.
        _keyField->setText(key);
        refresh();
        AppSnackBar::success(this, _services.translate(QStringLiteral("api_key_saved")));
    } else {
        // The field keeps what was typed, and since the state still has the old key, pressing save
        // again sends a new request.
        AppSnackBar::error(this, _services.translate(QStringLiteral("error_update")) + QStringLiteral(": ") + failure);
    }
    emit saveFinished(ok);
}
