#pragma once

// The library's own profile as its core keeps it (name, description, place, sharing, relay and
// identity keys), the first-run setup and the assistant configuration; see CatalogueBackend for
// the pattern. The search sources have their own calls (SettingsBackend).

#include <optional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

struct LibraryConfig {
    std::optional<QString> libraryUuid;
    QString name;
    QString description;
    bool showBorrowedBooks = true;
    bool shareLocation = false;
    QString profileType = QStringLiteral("individual");
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> relayUrl;
    std::optional<QString> mailboxId;
    // A secret of the relay: never logged or shown.
    std::optional<QString> relayWriteToken;
    std::optional<QString> ed25519PublicKey;
    std::optional<QString> x25519PublicKey;
    // Where other libraries reach this library, when the backend knows it: the core server's
    // address. None for the core in this process, which is reached at this machine's address.
    std::optional<QString> url;
    // What this library's invitations carry to connect the invited at once: never logged or shown.
    std::optional<QString> inviteSecret;
};

// What one profile save changes; what it does not name keeps its stored value.
struct ProfileUpdate {
    std::optional<QString> description;
    std::optional<bool> shareLocation;
    std::optional<bool> showBorrowedBooks;
    std::optional<QStringList> enabledModules;
    // The avatar document as the avatar settings wrote it, stored as given.
    std::optional<QString> avatarConfigText;
    // Source name → whether it is asked.
    std::optional<QList<std::pair<QString, bool>>> fallbackPreferences;
    // Source name → the user's key for it; an empty key removes it. Never logged.
    std::optional<QList<std::pair<QString, QString>>> apiKeys;
};

// The core's answer to the first-run setup; the ids it gives are stored by the call.
struct LibrarySetup {
    bool success = false;
    std::optional<int> userId;
    std::optional<int> libraryId;
};

class ProfileBackend {
public:
    virtual ~ProfileBackend() = default;

    // Fails with the server's error; with the core in this process, the stored values stand in
    // for a local server that cannot be reached.
    virtual QCoro::Task<LibraryConfig> getLibraryConfig() = 0;
    // The answer's message. With the core in this process the change is kept locally whatever
    // the local server says ("Profile saved locally …"); the keys go to the secure store only.
    virtual QCoro::Task<QString> updateProfile(ProfileUpdate update) = 0;
    // Fails with the server's error (logged with the core in this process).
    virtual QCoro::Task<LibrarySetup> setup(QString libraryName) = 0;
    // The assistant configuration's JSON text, handed on as the server wrote it.
    virtual QCoro::Task<QString> getMcpConfig() = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define PROFILE_BACKEND_OVERRIDES \
    QCoro::Task<LibraryConfig> getLibraryConfig() override; \
    QCoro::Task<QString> updateProfile(ProfileUpdate update) override; \
    QCoro::Task<LibrarySetup> setup(QString libraryName) override; \
    QCoro::Task<QString> getMcpConfig() override;
