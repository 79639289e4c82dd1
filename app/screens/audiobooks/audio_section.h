#pragma once

// The audiobook block of a book's page: starts the book's search once, shows that it runs,
// stays hidden when the feature is off or nothing was found, asks for an unmetered connection
// before it offers playback, lets the user choose among versions and hosts the player of the
// chosen one. Right-click (or holding the mouse down) on the player offers a fresh search.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "services/audiobook_player_backend.h"
#include "services/audiobook_records.h"
#include "utils/translation_lookup.h"

class AudioPlayerWidget;
class AudioProvider;
class QVBoxLayout;

class AudioSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioSection)

public:
    struct Inputs {
        QString bookId;
        QString title;
        std::optional<QString> author;
        std::optional<QString> language;
        QStringList userLanguages;
    };
    struct Dependencies {
        AudioProvider* provider = nullptr;
        TranslateFn translate;
        AudioPlayerFactory makePlayer;
        // The application's language code; unset: the system locale's.
        std::function<QString()> localeLanguage;
    };
    enum class Shown { Nothing, Searching, WifiRequired, Player };

    AudioSection(Inputs inputs, Dependencies deps, QWidget* parent = nullptr);

    static QString normalizeLanguageCode(const QString& code);
    // The book's language, then the reader's, normalised, without repeats; else the locale's.
    QStringList searchLanguages() const;

    Shown shown() const { return _shown; }
    int selectedIndex() const { return _selectedIndex; }
    void selectVersion(int index);
    AudioPlayerWidget* player() const;
    void forceRefresh();
    void openInBrowser(const AudioResource& version);
    // The snack bar's message (from the player's long press) and its refresh action.
    void offerRefresh();

signals:
    void rebuilt();

private:
    void build();
    void triggerSearchIfNeeded();
    void runSearch(bool forceRefresh);
    QWidget* buildSearchingState();
    QWidget* buildWifiRequiredState(const AudioResource& version);
    QWidget* buildVersionSelector(const QList<AudioResource>& versions, int shownIndex);
    static QString chipLabel(const AudioResource& version);
    void clearTransient();

    Inputs _inputs;
    Dependencies _deps;
    bool _searchTriggered = false;
    int _selectedIndex = 0;
    Shown _shown = Shown::Nothing;
    QVBoxLayout* _column = nullptr;
    QList<QPointer<QWidget>> _transient;
    QPointer<AudioPlayerWidget> _player;
    QString _playerSourceId;
};
