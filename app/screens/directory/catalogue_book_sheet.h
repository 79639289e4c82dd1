#pragma once

// One book of a directory library's catalogue in a bottom sheet: what the core finds for its
// ISBN, and the actions on it: add it to the own library, ask the library to lend it through the
// directory, contact the library.

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/contact_card.h"
#include "screens/directory/directory_catalogue_rules.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class HubDirectoryProvider;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ThemeProvider;

// What the sheets of one catalogue page share for the page's life.
struct CatalogueSession {
    // Metadata looked up by ISBN; a key holding nothing records a lookup that found nothing.
    QHash<QString, std::optional<directory_rules::BookMetadata>> metadataCache;
    // The ISBNs of the own library's books.
    QSet<QString> ownIsbns;
};

class CatalogueBookSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueBookSheet)

public:
    using MetadataLookup =
        std::function<QCoro::Task<std::optional<directory_rules::BookMetadata>>(QString isbn, QString languageCode)>;

    struct Inputs {
        corewire::CoreCatalogEntry entry;
        std::shared_ptr<CatalogueSession> session;
        QString languageCode;
        QString nodeId;
        bool allowBorrowing = false;
        ContactCard contactCard;
        bool isPairedPeer = false;
    };
    struct Services {
        MetadataLookup lookupMetadata;
        CatalogueBackend* catalogue = nullptr;
        HubDirectoryProvider* hub = nullptr;
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
        // The page the sheet opens over: its messages go there.
        QPointer<QWidget> host;
        // Told after a successful add, with the entry's ISBN.
        std::function<void(QString isbn)> onAdded;
        // Closes the sheet.
        std::function<void()> close;
        int height = 560;
    };

    CatalogueBookSheet(Inputs inputs, Services services, QWidget* parent = nullptr);
    ~CatalogueBookSheet() override;

    QPushButton* addButton() const { return _add; }
    // Null when not offered.
    QPushButton* borrowButton() const { return _borrow; }
    QPushButton* contactButton() const { return _contact; }
    QPushButton* closeButton() const { return _close; }
    QString shownTitle() const;
    bool loadingMetadata() const { return _loadingMetadata; }
    // Tasks the sheet started and that did not end.
    int runningTasks() const { return *_running; }
    QSize sizeHint() const override;

    QCoro::Task<> addToLibrary();
    QCoro::Task<> requestBorrow();

private:
    QCoro::Task<> loadMetadata();
    void spawn(QCoro::Task<> task);
    void rebuildContent();
    void openContact();

    Inputs _in;
    Services _svc;
    std::optional<directory_rules::BookMetadata> _metadata;
    bool _loadingMetadata = true;
    bool _adding = false;
    bool _requesting = false;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    QVBoxLayout* _contentLayout = nullptr;
    QWidget* _content = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _borrow = nullptr;
    QPushButton* _contact = nullptr;
};
