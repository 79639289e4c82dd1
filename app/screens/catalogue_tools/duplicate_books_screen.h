#pragma once

// The duplicate books screen (route "/duplicate-books"): what the core's scan found, the
// certain duplicates merged all at once and the probable ones group by group, each merge
// confirmed first. The screen makes its own holder for the visit and starts a scan at once;
// where the backend cannot scan, it says why and scans nothing.

#include <memory>
#include <optional>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/catalogue_tools/completeness_parts.h"
#include "utils/translation_lookup.h"

class BackupBackend;
namespace corewire {
struct CoreDuplicateGroup;
}
class DuplicateBooksProvider;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ShellNavigator;

namespace duplicate_rules {
// The date of a core date-time text: its first 10 characters.
QString shortDate(const QString& text);
}  // namespace duplicate_rules

class DuplicateBooksScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DuplicateBooksScreen)

public:
    struct Dependencies {
        BackupBackend* backup = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: the dialog.
        completeness_parts::ConfirmFn confirm;
    };

    explicit DuplicateBooksScreen(Dependencies deps, QWidget* parent = nullptr);
    ~DuplicateBooksScreen() override;

    DuplicateBooksProvider& provider() const { return *_provider; }
    // Asks, then merges; a failed merge shows "duplicates_error".
    QCoro::Task<> confirmAndMerge(QString body, std::optional<QString> key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    bool available() const;
    QWidget* groupCard(const corewire::CoreDuplicateGroup& group, bool withMerge, QWidget* parent);
    QString tr_(const QString& key) const;

    Dependencies _deps;
    std::unique_ptr<DuplicateBooksProvider> _provider;
    QScrollArea* _scroll = nullptr;
    QToolButton* _back = nullptr;
    QToolButton* _reload = nullptr;
    QVBoxLayout* _list = nullptr;
};
