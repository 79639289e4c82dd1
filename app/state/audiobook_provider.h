#pragma once

// The audiobook corner's state for the whole run: whether the feature is on (read once, at
// creation: a change in the settings applies at the next start), whether the connection is one
// that may stream, and each searched book's versions, so that a book page opened again shows
// them without a new search.

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "platform/network_environment.h"
#include "services/audiobook_records.h"

class AudiobookService;
class ConnectivitySource;
class PreferencesStore;

class AudioProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioProvider)

public:
    // Null service or source: the application's (public catalogues, the system's network).
    AudioProvider(PreferencesStore& preferences, std::unique_ptr<AudiobookService> service = nullptr,
                  std::unique_ptr<ConnectivitySource> connectivity = nullptr, QObject* parent = nullptr);
    ~AudioProvider() override;

    bool audioEnabled() const { return _audioEnabled; }
    // Wi-Fi, or on a desktop a wired connection: one that may stream.
    bool isWifiConnected() const { return _isWifiConnected; }
    bool isInitialized() const { return _isInitialized; }

    QCoro::Task<std::optional<AudioResource>> searchAudiobook(std::optional<QString> author, QString bookId,
                                                              std::optional<QString> language, QString title,
                                                              bool forceRefresh = false);
    QCoro::Task<QList<AudioResource>> searchAudiobookMultiLang(std::optional<QString> author, QString bookId, QStringList languages,
                                                               QString title, bool forceRefresh = false);
    bool hasSearched(const QString& bookId) const { return _results.contains(bookId); }
    bool isSearching(const QString& bookId) const { return _inFlight.contains(bookId); }
    QList<AudioResource> getAudioResources(const QString& bookId) const { return _results.value(bookId); }
    void clearBookCache(const QString& bookId);

    // The catalogue's address the browser opens when a version has none of its own.
    QString catalogueBaseUrl(AudioSource source) const;

signals:
    void changed();

private:
    void initialize();
    void checkConnectivity();
    void onConnectivityChanged(const QList<NetworkConnectionKind>& kinds);

    PreferencesStore& _preferences;
    std::unique_ptr<AudiobookService> _service;
    std::unique_ptr<ConnectivitySource> _connectivity;
    bool _audioEnabled = false;
    bool _isWifiConnected = false;
    bool _isInitialized = false;
    QHash<QString, QList<AudioResource>> _results;
    QSet<QString> _inFlight;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
