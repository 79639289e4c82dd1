#pragma once

// The ISBN scan screen (route "/scan"). Keyboard first: the field holds the focus, and a typed
// or pasted ISBN, or a USB barcode reader (digits then Enter), is taken on Enter. The barcode
// itself is read from the camera where the machine has one, and from a picture file the user
// picks (a photo of the back cover) in any case. Single mode
// closes with the first valid ISBN as text; batch mode looks each ISBN up, keeps the books in a
// batch to review, and saves them at once onto its shelf and into its collection, closing with
// true when at least one was saved.

#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/scanner/scan_prompts.h"
#include "screens/scanner/scan_rules.h"
#include "widgets/controls/leave_guard.h"

class BatchStrip;
class CatalogueBackend;
class CollectionsBackend;
class ImageFilePicker;
class QLabel;
class QLineEdit;
class QPushButton;
class QrCameraScanner;
class ShellNavigator;

class ScanScreen final : public QWidget, public LeaveGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanScreen)

public:
    struct Inputs {
        scan_rules::Destination destination;
        bool batch = false;
    };

    struct Dependencies {
        CatalogueBackend* catalogue = nullptr;
        CollectionsBackend* collections = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The reading languages joined with ",", for the lookups.
        std::function<QString()> lookupLanguages;
        // Unset: the platform's connectivity check.
        std::function<QCoro::Task<bool>()> isOnline;
        // After a save that stored at least one book: lists refreshed, the hub's catalogue marked.
        std::function<void()> booksChanged;
        // Unset members: the dialogs.
        scan_prompts::Prompts prompts;
        // How long entries stay ignored after one was handled (a reader's double read).
        int settleMs = 500;
        // Unset: whether the machine has a video input.
        std::optional<bool> cameraAvailable;
        // Unset: the file dialog.
        std::shared_ptr<ImageFilePicker> picker;
    };

    ScanScreen(Inputs inputs, Dependencies deps, QWidget* parent = nullptr);
    ~ScanScreen() override;

    // State, for the tests.
    bool isBatch() const { return _inputs.batch; }
    bool isBusy() const { return _busy; }
    bool isSaving() const { return _saving; }
    bool isOffline() const { return _offline; }
    const scan_rules::Batch& batch() const { return _batch; }
    QLineEdit* entryField() const { return _field; }
    bool usesCamera() const { return _camera != nullptr; }

    // The actions, as the keys and buttons run them.
    void submitManualIsbn();
    // Asks for a picture and takes the ISBN of the barcode in it.
    QCoro::Task<> openImageFile();
    // The barcodes the camera read in one frame. The code in view stays in view for many frames:
    // it is taken once, until another one is read.
    void handleCameraCodes(const QStringList& codes);
    QCoro::Task<> handleBatchScan(QString isbn);
    void removeFromBatch(int index);
    void openEditSheet(int index, bool reviewMode = false);
    QCoro::Task<> commitBatchedBooks();
    QCoro::Task<> requestLeave();
    QCoro::Task<bool> confirmLeave() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildLayout();
    void refresh();
    void dispatchValidIsbn(const QString& isbn);
    // The first code that is an ISBN is taken; without one, the invalid-ISBN dialog.
    void takeScannedCodes(const QStringList& codes);
    void showCameraFailed();
    QCoro::Task<> askInvalid();
    QCoro::Task<> checkConnectivity();
    QCoro::Task<bool> askOnline();
    void openAddBook(const QVariantMap& extra);
    void finish(const QVariant& result);
    void flash(const QString& text, const QColor& background, int ms);

    Inputs _inputs;
    Dependencies _deps;
    scan_rules::Batch _batch;
    bool _busy = false;
    bool _saving = false;
    bool _offline = false;
    bool _finished = false;
    double _progress = 0;
    // Bumped on every change of the batch's entries; the strip shows one version.
    int _batchVersion = 0;
    int _shownBatchVersion = 0;

    QrCameraScanner* _camera = nullptr;
    // The camera's last code taken or refused.
    QString _lastCameraCode;

    QLabel* _title = nullptr;
    QWidget* _offlineBanner = nullptr;
    QWidget* _chip = nullptr;
    BatchStrip* _strip = nullptr;
    QLineEdit* _field = nullptr;
    QLabel* _preview = nullptr;
    QWidget* _noCamera = nullptr;
    QPushButton* _openImage = nullptr;
    QWidget* _addedBox = nullptr;
    QLabel* _lastTitle = nullptr;
    QLabel* _addedCount = nullptr;
    QPushButton* _review = nullptr;
    QPushButton* _bottom = nullptr;
    QWidget* _busyCover = nullptr;
    QWidget* _savingCover = nullptr;
    QLabel* _savingText = nullptr;
};
