/*
 * Shows one of four states for a book's audio: nothing, a running search, a card asking for Wi-Fi,
 * or a player with chips for choosing among versions. build() works the state out afresh from the
 * provider each time and runs at construction, on every provider change, on a version choice and
 * on a refresh. It also schedules the first search, whose results return only as another provider
 * change. Cards and chips are thrown away on each build, while the player is kept as long as the
 * chosen version's source id stays the same. Work that could disturb a build or a click under way
 * is put off to the event loop, guarded by QPointer in case the section is gone by then.
 */
#include "screens/audiobooks/audio_section.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/url_opener.h"
#include "screens/audiobooks/audio_player_widget.h"
#include "services/audiobook_matching.h"
#include "state/audiobook_provider.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

AudioSection::AudioSection(Inputs inputs, Dependencies deps, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("audioSection"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    // With this as the context object, the connection ends with the section, so a provider that
    // lives longer cannot call into a destroyed widget.
    if (_deps.provider) connect(_deps.provider, &AudioProvider::changed, this, &AudioSection::build);
    // The first build runs here because the provider may already hold results and would then send
    // no change to wait for. With no provider it leaves the section hidden.
    build();
}

// Null unless the last build ended with a player on show, so callers must check it.
AudioPlayerWidget* AudioSection::player() const { return _player.data(); }

// Reduces a language name or code to the two-letter form where the table knows it: "fr-CA" is cut
// at the hyphen to "fr", and " English " is trimmed and lowered to "english", which maps to "en".
// A code missing from the table comes back lowercased and cut, so "pl" stays "pl".
QString AudioSection::normalizeLanguageCode(const QString& code) {
    static const QHash<QString, QString> codes{
        {QStringLiteral("fre"), QStringLiteral("fr")},     {QStringLiteral("fra"), QStringLiteral("fr")},
        {QStringLiteral("french"), QStringLiteral("fr")},  {QStringLiteral("eng"), QStringLiteral("en")},
        {QStringLiteral("english"), QStringLiteral("en")}, {QStringLiteral("spa"), QStringLiteral("es")},
        {QStringLiteral("spanish"), QStringLiteral("es")}, {QStringLiteral("ger"), QStringLiteral("de")},
        {QStringLiteral("deu"), QStringLiteral("de")},     {QStringLiteral("german"), QStringLiteral("de")},
        {QStringLiteral("ita"), QStringLiteral("it")},     {QStringLiteral("italian"), QStringLiteral("it")},
        {QStringLiteral("por"), QStringLiteral("pt")},     {QStringLiteral("portuguese"), QStringLiteral("pt")},
        {QStringLiteral("dut"), QStringLiteral("nl")},     {QStringLiteral("nld"), QStringLiteral("nl")},
        {QStringLiteral("dutch"), QStringLiteral("nl")},   {QStringLiteral("rus"), QStringLiteral("ru")},
        {QStringLiteral("russian"), QStringLiteral("ru")}, {QStringLiteral("chi"), QStringLiteral("zh")},
        {QStringLiteral("zho"), QStringLiteral("zh")},     {QStringLiteral("chinese"), QStringLiteral("zh")},
        {QStringLiteral("jpn"), QStringLiteral("ja")},     {QStringLiteral("japanese"), QStringLiteral("ja")},
    };
    QString c = code.toLower().trimmed();
    // The region is cut before the lookup because the table's keys carry none; "por_BR" has to
    // become "por" to be found as "pt".
    const qsizetype cut = c.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    if (cut >= 0) c = c.left(cut);
    return codes.value(c, c);
}

// Order matters, as the book's language goes ahead of the reader's. A book in "fre" with reader
// languages "fr-CA" and "eng" gives "fr", "en": the second French entry normalises to one already
// listed and is dropped.
QStringList AudioSection::searchLanguages() const {
    QStringList out;
    const auto add = [&out](const QString& raw) {
        const QString code = normalizeLanguageCode(raw);
        if (!out.contains(code)) out.append(code);
    };
    if (_inputs.language && !_inputs.language->isEmpty()) add(*_inputs.language);
    for (const QString& l : _inputs.userLanguages) add(l);
    if (out.isEmpty()) {
        // Reached only when neither the book nor the reader named a language. The system locale
        // "en_US" is cut to "en"; a value from localeLanguage is taken as it is, without
        // normalising, so it should already be a short code. Either way the list ends up with one
        // entry.
        const QString locale = _deps.localeLanguage ? _deps.localeLanguage() : QLocale().name().section(QLatin1Char('_'), 0, 0);
        out.append(locale);
    }
    return out;
}

// Called from build(), so it runs again on each provider change and must be cheap and repeatable.
// It dereferences the provider without a check; build() has made sure there is one.
void AudioSection::triggerSearchIfNeeded() {
    AudioProvider* p = _deps.provider;
    if (_searchTriggered || !p->isInitialized() || !p->audioEnabled() || p->hasSearched(_inputs.bookId) ||
        p->isSearching(_inputs.bookId))
        return;
    // Set before the timer fires, to cover the gap in which the provider does not yet report a
    // search. Without it, each build in that gap would queue another. Only forceRefresh() clears
    // it, so a search that ends without a result is not restarted by the next notification.
    _searchTriggered = true;
    QPointer<AudioSection> self(this);
    // Deferred because build() is still on the stack: a provider change sent while the search
    // starts would otherwise enter build() a second time, halfway through the first.
    QTimer::singleShot(0, this, [self] {
        if (self) self->runSearch(false);
    });
}

// One language goes to the single-language search and two or more go to the multi-language one.
// The returned values are dropped, since build() reads the resources from the provider.
void AudioSection::runSearch(bool forceRefresh) {
    AudioProvider* p = _deps.provider;
    const QStringList languages = searchLanguages();
    // The result comes back through the provider's notifications.
    if (languages.size() <= 1) {
        const std::optional<QString> language = languages.isEmpty() ? std::nullopt : std::optional<QString>(languages.first());
        // The small coroutine turns a task with a result into one without. It takes the task as a
        // parameter, not a capture, so the task lives in the coroutine's own frame and outlasts
        // the temporary lambda.
        zone::spawn([](QCoro::Task<std::optional<AudioResource>> t) -> QCoro::Task<> { co_await std::move(t); }(
            p->searchAudiobook(_inputs.author, _inputs.bookId, language, _inputs.title, forceRefresh)));
    } else {
        zone::spawn([](QCoro::Task<QList<AudioResource>> t) -> QCoro::Task<> { co_await std::move(t); }(
            p->searchAudiobookMultiLang(_inputs.author, _inputs.bookId, languages, _inputs.title, forceRefresh)));
    }
}

// Drops the book's stored results and searches again from scratch. The version index is reset as
// well, because it pointed into the old list and the new one may be ordered differently.
void AudioSection::forceRefresh() {
    _deps.provider->clearBookCache(_inputs.bookId);
    _searchTriggered = false;
    _selectedIndex = 0;
    // Registered before the rebuild schedules the ordinary search, so it runs first and puts
    // the book in flight: the ordinary one then finds it running and does nothing.
    QPointer<AudioSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->runSearch(true);
    });
    build();
}

// Only shows the message; the refresh starts if the user presses its action. The action may
// outlive this section, for instance when the page is left while the bar is still up, hence the
// guarded pointer.
void AudioSection::offerRefresh() {
    QPointer<AudioSection> self(this);
    SnackBarAction action{_deps.translate(QStringLiteral("audio_refresh")), [self] {
                              if (self) self->forceRefresh();
                          }};
    AppSnackBar::info(this, _deps.translate(QStringLiteral("audio_refreshing")), action);
}

// Prefers the version's own stream address and falls back to the base address of its catalogue
// when that is missing, empty or not a web address.
void AudioSection::openInBrowser(const AudioResource& version) {
    QString address = version.streamUrl.value_or(QString());
    // Only a web address goes to the browser; another scheme would start some other program.
    if (address.isEmpty() || !audiobook_matching::isWebAddress(address)) address = _deps.provider->catalogueBaseUrl(version.source);
    // The fallback is tested too, so when neither address qualifies the call ends without opening
    // anything.
    if (!audiobook_matching::isWebAddress(address)) return;
    UrlOpener::current().open(QUrl(address));
}

// The index is stored unchecked; build() brings it into range when it reads it. The player is
// replaced only if the chosen version has a different source id.
void AudioSection::selectVersion(int index) {
    _selectedIndex = index;
    build();
}

// Removes the cards and chips of the previous build. Each is taken out of the layout, hidden and
// detached at once, so the new widgets never share the column with them, while the deletion itself
// waits for the event loop. Entries already destroyed elsewhere read as null and are skipped.
void AudioSection::clearTransient() {
    for (const QPointer<QWidget>& w : _transient) {
        if (!w) continue;
        _column->removeWidget(w);
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    _transient.clear();
}

void AudioSection::build() {
    clearTransient();
    AudioProvider* p = _deps.provider;
    Shown next = Shown::Nothing;
    QList<AudioResource> versions;
    if (p && p->audioEnabled() && p->isInitialized()) {
        // Only queues a search, so this pass usually still finds none running and shows nothing;
        // the searching card comes with the provider's next change.
        triggerSearchIfNeeded();
        // Tested before the results are read, so a running search hides any versions already known
        // and also takes down the player, which stops being shown during a refresh.
        if (p->isSearching(_inputs.bookId)) {
            next = Shown::Searching;
        } else {
            versions = p->getAudioResources(_inputs.bookId);
            if (!versions.isEmpty()) next = p->isWifiConnected() ? Shown::Player : Shown::WifiRequired;
        }
    }
    // Keeps the index inside the current list, which may have shrunk since the choice: a selected
    // index of 3 with two versions gives 1. _selectedIndex itself is left alone, so the choice
    // holds again if the list grows back.
    const int shownIndex = versions.isEmpty() ? 0 : qBound(0, _selectedIndex, int(versions.size()) - 1);
    // Losing Wi-Fi, starting a search or switching the feature off all end up here and remove the
    // player. Clearing the source id along with it keeps the two fields in step.
    if (next != Shown::Player && _player) {
        _column->removeWidget(_player);
        _player->hide();
        _player->deleteLater();
        _player = nullptr;
        _playerSourceId.clear();
    }
    if (next == Shown::Searching) {
        QWidget* w = buildSearchingState();
        _column->addWidget(w);
        _transient.append(w);
    } else if (next == Shown::WifiRequired) {
        QWidget* w = buildWifiRequiredState(versions.at(shownIndex));
        _column->addWidget(w);
        _transient.append(w);
    } else if (next == Shown::Player) {
        const AudioResource& version = versions.at(shownIndex);
        if (versions.size() > 1) {
            QWidget* chips = buildVersionSelector(versions, shownIndex);
            // A kept player is still in the column from an earlier build, so the chips go in at
            // position 0 to stay above it.
            _column->insertWidget(0, chips);
            _transient.append(chips);
        }
        // Provider changes can arrive while a book is playing. Comparing source ids lets the
        // existing player carry on through them; building a new one each time would lose the
        // playback position.
        if (!_player || _playerSourceId != version.sourceId) {
            if (_player) {
                _column->removeWidget(_player);
                _player->hide();
                _player->deleteLater();
            }
            AudioPlayerWidget::Dependencies deps;
            deps.makePlayer = _deps.makePlayer;
            deps.translate = _deps.translate;
            // authority() keeps a port given in the base address, which the player needs to
            // recognise the archive's pages; host() would drop it.
            deps.archiveHost = QUrl(p->catalogueBaseUrl(AudioSource::archive)).authority();
            QPointer<AudioSection> self(this);
            // version refers into the local list, which is gone once build() returns, so the
            // callback holds a copy.
            const AudioResource chosen = version;
            _player = new AudioPlayerWidget(
                version,
                [self, chosen] {
                    if (self) self->openInBrowser(chosen);
                },
                std::move(deps), this);
            _playerSourceId = version.sourceId;
            connect(_player, &AudioPlayerWidget::longPressed, this, &AudioSection::offerRefresh);
            _column->addWidget(_player);
        }
    }
    // State and visibility are settled before the signal, so a listener that calls shown() or
    // player() sees the finished result.
    _shown = next;
    setVisible(next != Shown::Nothing);
    emit rebuilt();
}

QWidget* AudioSection::buildSearchingState() {
    const ThemeData& theme = ThemeData::current();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("audioSearchingCard"));
    // The rule is bound to the object name because QLabel derives from QFrame: a plain QFrame rule
    // would draw the border and background around the text inside as well.
    card->setStyleSheet(QStringLiteral("#audioSearchingCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(style_sheets::Color(theme.colors.surface).text(), style_sheets::Color(theme.colors.outlineVariant).text()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new ProgressSpinner(theme.colors.primary, 18, 2.0, card));
    QLabel* text = text_labels::plain(_deps.translate(QStringLiteral("audio_searching")), card);
    text->setObjectName(QStringLiteral("audioSearchingText"));
    text->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurfaceVariant));
    row->addWidget(text, 1);
    return card;
}

// Stands in for the player when versions exist but Wi-Fi is missing. It offers the browser as the
// only way on, for the version that the player would have shown.
QWidget* AudioSection::buildWifiRequiredState(const AudioResource& version) {
    const ThemeData& theme = ThemeData::current();
    // The container colours are optional in the theme. The fill falls back to surface and the ink
    // to onSurface, so a theme that defines neither still gets a matching pair.
    const QColor fill = theme.colors.secondaryContainer.value_or(theme.colors.surface);
    const QColor ink = theme.colors.onSecondaryContainer.value_or(theme.colors.onSurface);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("audioWifiCard"));
    card->setStyleSheet(QStringLiteral("#audioWifiCard { background: %1; border-radius: 12px; }").arg(style_sheets::Color(fill).text()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 8, 8);
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(text_labels::icon(QStringLiteral("headphones"), ink, 20, card));
    QLabel* available = text_labels::plain(_deps.translate(QStringLiteral("audio_available")), card, {0, 0, QFont::Bold});
    available->setObjectName(QStringLiteral("audioAvailable"));
    available->setStyleSheet(style_sheets::inkOnClear(ink));
    first->addWidget(available, 1);
    QLabel* source = text_labels::plain(audio_source::displayLabel(version.source), card, {11, 0, {}});
    source->setObjectName(QStringLiteral("audioWifiSource"));
    source->setStyleSheet(style_sheets::inkOnClear(ink));
    first->addWidget(source);
    first->addSpacing(8);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    second->addWidget(text_labels::icon(QStringLiteral("wifi_off"), ink, 18, card));
    QLabel* required = text_labels::wrapped(_deps.translate(QStringLiteral("audio_wifi_required")), card);
    required->setObjectName(QStringLiteral("audioWifiRequired"));
    required->setStyleSheet(style_sheets::inkOnClear(ink) + QStringLiteral(" font-size: 13px;"));
    second->addWidget(required, 1);
    auto* open = new QPushButton(material_icon::icon(QStringLiteral("open_in_new"), theme.colors.primary, 18),
                                 _deps.translate(QStringLiteral("audio_open")), card);
    open->setObjectName(QStringLiteral("audioWifiOpen"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 10px; font-weight: 600; }"
                                       " QPushButton:focus { border: 2px solid %1; border-radius: 6px; }")
                            .arg(style_sheets::Color(theme.colors.primary).text()));
    QPointer<AudioSection> self(this);
    // The reference points into build()'s local list, while the button can be clicked long after,
    // so the lambda keeps its own copy.
    const AudioResource chosen = version;
    connect(open, &QPushButton::clicked, this, [self, chosen] {
        if (self) self->openInBrowser(chosen);
    });
    second->addWidget(open);
    column->addLayout(second);
    return card;
}

// Gives the language and the source joined by " - ", or the source alone when the version has no
// language. The language is shown as stored, not normalised.
QString AudioSection::chipLabel(const AudioResource& version) {
    const QString label = audio_source::displayLabel(version.source);
    if (!version.language || version.language->isEmpty()) return label;
    return *version.language + QStringLiteral(" - ") + label;
}

QWidget* AudioSection::buildVersionSelector(const QList<AudioResource>& versions, int shownIndex) {
    const ThemeData& theme = ThemeData::current();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("audioVersionChips"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the width of the viewport, which gives the trailing stretch room to
    // push a few chips to the left; when they need more, the strip stays wider and scrolls.
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget(scroll);
    strip->setStyleSheet(style_sheets::clearBorderless());
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < versions.size(); ++i) {
        auto* chip = new QPushButton(chipLabel(versions.at(i)), strip);
        chip->setObjectName(QStringLiteral("audioVersionChip"));
        chip->setCheckable(true);
        chip->setChecked(i == shownIndex);
        chip->setFixedHeight(36);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(filter_chip::styleSheet(theme, i == shownIndex));
        QPointer<AudioSection> self(this);
        // selectVersion() rebuilds and discards these very chips, so it must not run inside the
        // chip's own clicked signal. The zero timer lets the click finish first, and the second
        // check covers a section destroyed in between.
        connect(chip, &QPushButton::clicked, this, [self, i] {
            if (self) QTimer::singleShot(0, self, [self, i] {
                if (self) self->selectVersion(i);
            });
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // Room for the chips and, under them, the scroll bar when they do not fit.
    scroll->setFixedHeight(36 + scroll->horizontalScrollBar()->sizeHint().height() + 4);
    strip->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignTop);
    // Chips were added in version order with the stretch last, so the layout position equals the
    // version index. The stretch has no widget and would yield null here.
    if (QPushButton* chosen = shownIndex < row->count() ? qobject_cast<QPushButton*>(row->itemAt(shownIndex)->widget()) : nullptr) {
        QPointer<QScrollArea> area(scroll);
        QPointer<QPushButton> chip(chosen);
        // The chips have no final geometry until the layout has run, so scrolling to the chosen
        // one waits for the event loop. A rebuild may have dropped both widgets by then.
        QTimer::singleShot(0, scroll, [area, chip] {
            if (area && chip) area->ensureWidgetVisible(chip);
        });
    }
    return scroll;
}
