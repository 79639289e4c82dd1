#pragma once

// The page that brings a shared list into the library as a new collection: the list is read from
// a file or the clipboard, checked and previewed; the user chooses how its books are filed
// (owned, to read or wanted) and imports it. The import shows its progress and can be stopped
// between books; the page closes with true once a collection was made, and stays, with the
// reason in red, when none was.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "shared_lists/collection_import_service.h"
#include "utils/translation_lookup.h"

class CatalogueBackend;
class CollectionsBackend;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ShellNavigator;

class ImportSharedListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportSharedListScreen)

public:
    // The largest list accepted, in bytes of a file or UTF-16 units of the clipboard's text.
    static constexpr qint64 kMaxListSize = 1048576;
    // Above this many books the preview warns before the import.
    static constexpr int kLargeListBooks = 500;

    struct PickedFile {
        QString path;
        qint64 size = 0;
        // The content when the picker already read it; else the file at `path` is read.
        std::optional<QByteArray> content;
    };

    struct Dependencies {
        CatalogueBackend* catalogue = nullptr;
        CollectionsBackend* collections = nullptr;
        // Null: the shell's around the page.
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The interface language's code ("fr"); unset: "en".
        std::function<QString()> languageCode;
        // Unset: the system's file dialog.
        std::function<QCoro::Task<std::optional<PickedFile>>(QWidget*)> pickFile;
    };

    enum class View { Source, Error, Preview, Importing };

    explicit ImportSharedListScreen(Dependencies deps, QWidget* parent = nullptr);
    ~ImportSharedListScreen() override;

    View view() const;
    const std::optional<QString>& text() const { return _text; }
    const std::optional<QString>& validationError() const { return _validationError; }
    const std::optional<SharedListPreview>& preview() const { return _preview; }
    const QString& status() const { return _status; }
    // The progress of the running import, as last reported.
    int progressDone() const { return _done; }
    int progressTotal() const { return _total; }

    // The controls of the view shown (null when another view is shown).
    QPushButton* fileButton() const { return _fileButton; }
    QPushButton* pasteButton() const { return _pasteButton; }
    QPushButton* importButton() const { return _importButton; }
    QPushButton* differentFileButton() const { return _differentButton; }
    QPushButton* cancelButton() const { return _cancelButton; }
    QComboBox* statusBox() const { return _statusBox; }
    QLabel* errorMessage() const { return _errorLabel; }
    QLabel* largeListWarning() const { return _warningLabel; }
    QLabel* contributorLine() const { return _contributorLabel; }
    QLabel* progressLine() const { return _progressLabel; }

    // The operations the controls run (public for the keyboard paths and for tests).
    QCoro::Task<> pickFile();
    void pasteFromClipboard();
    void processYaml(const QString& text);
    void showTooLarge();
    QCoro::Task<> importCollection();
    void chooseDifferentFile();
    // Stops the running import before its next book.
    void cancelImport();
    void setStatus(const QString& status);

signals:
    // After a check, and after an import ended (the page closing or staying).
    void settled();
    // After each book of a running import (and once before the first).
    void progressed(int done, int total);

private:
    void rebuild();
    QWidget* buildSource(QWidget* parent);
    QWidget* buildError(QWidget* parent);
    QWidget* buildPreview(QWidget* parent);
    QWidget* buildImporting(QWidget* parent);
    void updateProgress();
    void closeWithResult();
    QString translated(const char* key) const;

    Dependencies _deps;
    std::optional<QString> _text;
    std::optional<SharedListPreview> _preview;
    std::optional<QString> _validationError;
    bool _importing = false;
    bool _cancelRequested = false;
    QString _status = QStringLiteral("wanting");
    int _done = 0;
    int _total = 0;

    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QPushButton* _fileButton = nullptr;
    QPushButton* _pasteButton = nullptr;
    QPushButton* _importButton = nullptr;
    QPushButton* _differentButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    QComboBox* _statusBox = nullptr;
    QLabel* _errorLabel = nullptr;
    QLabel* _warningLabel = nullptr;
    QLabel* _contributorLabel = nullptr;
    QLabel* _progressLabel = nullptr;
};

namespace import_shared_list {
// The reading status and owned flag a filing choice imports with: "owned" and "to_read" give
// owned books to read, "wanting" wanted books that are not owned.
std::pair<QString, bool> filingOf(const QString& status);
}  // namespace import_shared_list
