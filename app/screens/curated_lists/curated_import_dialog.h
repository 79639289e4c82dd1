#pragma once

// Brings a curated list into the library as a collection: a dialog shows the list with the books
// already held marked and asks how the books are filed (no status, to read, or wished for, not
// owned) and, when the list's tags name known genres, whether they also go on genre shelves;
// the import then runs under a progress dialog and ends in a snack bar. A list imported with
// at least one book, or one with nothing to import, is no longer suggested.

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "models/curated_list.h"
#include "shared_lists/collection_import_service.h"
#include "utils/translation_lookup.h"

class BookRefreshNotifier;
class CatalogueBackend;
class CollectionsBackend;
class CuratedBookPreview;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class ThemeProvider;

// What the user chose: the reading status of every imported book ("", "to_read" or "wanting";
// the last imports them as not owned) and whether they go on genre shelves.
struct CuratedImportChoice {
    QString status;
    bool shelveByGenre = false;
};

// The question asked before an import.
class CuratedImportChoiceDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CuratedImportChoiceDialog)

public:
    CuratedImportChoiceDialog(const CuratedList& list, const QString& languageCode, const QStringList& shelfLabels,
                              const QSet<int>& ownedEntries, const TranslateFn& translate, QWidget* parent);

    CuratedImportChoice choice() const { return _choice; }
    QComboBox* statusBox() const { return _status; }
    QLabel* hint() const { return _hint; }
    // Null when the list names no known genre.
    QCheckBox* shelveBox() const { return _shelve; }
    CuratedBookPreview* preview() const { return _preview; }
    QPushButton* importButton() const { return _import; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    void follow();

    TranslateFn _translate;
    CuratedImportChoice _choice{QStringLiteral("wanting"), false};
    QComboBox* _status = nullptr;
    QLabel* _hint = nullptr;
    QCheckBox* _shelve = nullptr;
    CuratedBookPreview* _preview = nullptr;
    QPushButton* _import = nullptr;
    QPushButton* _cancel = nullptr;
};

class CuratedImportDialog final {
public:
    CuratedImportDialog() = delete;

    struct Services {
        CatalogueBackend* catalogue = nullptr;
        CollectionsBackend* collections = nullptr;
        // The interface and reading languages; null: English.
        ThemeProvider* settings = nullptr;
        // Told after a successful import so that the book lists reload; null: nobody.
        BookRefreshNotifier* bookRefresh = nullptr;
        TranslateFn translate;
        // The genre names in the eight interface languages; unset: the translation files.
        TranslateByLocaleFn translateByLocale;
        // Called with the list's id after a successful import, once its dismissal is stored.
        std::function<void(const QString& listId)> hideAfterImport;
    };

    // The number of books imported; none when the user cancelled, `context` went away before
    // the import began, or the import task failed.
    static QCoro::Task<std::optional<int>> show(QWidget* context, CuratedList list, Services services);

    // The shelf names the books could go on: per genre of the list's tags, an existing shelf
    // named after it in any interface language, else the genre's name in `translate`'s language.
    static QCoro::Task<QStringList> resolveShelfLabels(QWidget* context, CuratedList list, Services services);
    // The positions of the list's books the library holds; empty when that cannot be told.
    static QCoro::Task<QSet<int>> resolveOwnedEntries(CuratedList list, Services services);
    // Finds or makes the genre shelves (root, parent genre, genre) and gives their leaf names.
    static QCoro::Task<QStringList> ensureShelves(QWidget* context, CuratedList list, Services services);
    // Whether a result counts as a successful import of `list`. A run stopped before its first
    // book imported nothing the user wanted and does not count.
    static bool succeeded(const CollectionImportResult& result, const CuratedList& list);
    // True when the run was stopped before any of the list's books was handled.
    static bool stoppedBeforeFirstBook(const CollectionImportResult& result, const CuratedList& list);

private:
    static QCoro::Task<std::optional<CuratedImportChoice>> ask(QWidget* context, CuratedList list, QString languageCode,
                                                               QStringList shelfLabels, QSet<int> ownedEntries,
                                                               TranslateFn translate);
    static QCoro::Task<std::optional<int>> runImport(QWidget* context, CuratedImportChoice choice, QStringList readerLanguages,
                                                     CuratedList list, QString languageCode, QStringList shelfLabels,
                                                     Services services);
};
