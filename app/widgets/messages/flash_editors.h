#pragma once

// The content of three registered flash messages: the library-name editor, the preset selector
// and the re-import prompt, and the registration of the five messages after the first frame.

#include <chrono>
#include <functional>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "widgets/messages/flash_card_parts.h"

class FlashMessageProvider;
class HubDirectoryFlashHost;
class MetadataFillFlashHost;
class PreferencesStore;
class QLineEdit;
class SnackBarMessenger;
class ThemeProvider;
struct FlashHosts;

struct FlashEditorServices {
    ThemeProvider* settings = nullptr;
    PreferencesStore* preferences = nullptr;
    // Optional: without it the display name is not synced to the directory.
    HubDirectoryFlashHost* hub = nullptr;
    MetadataFillFlashHost* metadataFill = nullptr;
    std::function<QCoro::Task<>(QString name)> updateLibraryName;
    // The pause between the two tries of the core's rename (a fake clock in tests).
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    std::function<void(QWidget* context)> completeFromFile;
};

class FlashLibraryNameEditor final : public FlashContent {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashLibraryNameEditor)

public:
    static constexpr int kMaxLength = 30;

    FlashLibraryNameEditor(FlashEditorServices services, std::function<void()> onDone, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    bool isDirty() const { return _dirty; }
    bool isSaved() const { return _saved; }
    // Saves the typed name once in the editor's life; the task ends when every step has run.
    QCoro::Task<> save(bool showFeedback = false);
    // The card goes away: a new name typed is saved, and confirmed.
    void aboutToClose() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onChanged();
    QString currentName() const;

    FlashEditorServices _services;
    std::function<void()> _onDone;
    QLineEdit* _field;
    QPointer<SnackBarMessenger> _messenger;
    bool _dirty = false;
    bool _saved = false;
};

class FlashPresetSelector final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashPresetSelector)

public:
    static constexpr int kCardsAbove = 400;

    FlashPresetSelector(FlashEditorServices services, std::function<void()> onDone, QWidget* parent = nullptr);
    // True when the presets show as three cards (wider than 400), false for rows.
    bool showsCards() const { return _cards; }
    QCoro::Task<> apply(QString key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(bool cards);

    FlashEditorServices _services;
    std::function<void()> _onDone;
    QWidget* _choices = nullptr;
    bool _cards = false;
    bool _built = false;
};

class FlashReimportToComplete final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashReimportToComplete)

public:
    explicit FlashReimportToComplete(FlashEditorServices services, QWidget* parent = nullptr);
    int count() const;

private:
    void refresh();

    FlashEditorServices _services;
    class QLabel* _text;
};

namespace flash_messages {

// Registers the five messages in their order, starts reading the stored dismissals and the
// import signals, and turns newly listed peers into peer flashes.
void registerFlashMessages(FlashMessageProvider& flashes, FlashHosts& hosts, FlashEditorServices services);

}  // namespace flash_messages
