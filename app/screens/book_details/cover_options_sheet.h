#pragma once

// The sheet of cover actions opened from the framed cover of a book's page.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class QPushButton;

enum class CoverOption { searchOnline, searchByTitle, takePhoto, chooseFile, remove };

class CoverOptionsSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverOptionsSheet)

public:
    struct Config {
        bool hasStoredCover = false;
        bool hasIsbn = false;
        bool cameraAvailable = false;
    };
    // The entries offered for `config`, in their order.
    static QList<CoverOption> entriesFor(const Config& config);

    CoverOptionsSheet(const Config& config, const TranslateFn& translate, QWidget* parent);
    QSize sizeHint() const override;
    QPushButton* entry(CoverOption option) const;

signals:
    void picked(CoverOption option);

protected:
    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QPushButton*> _rows;
};

// Opens the sheet over `context`'s window; the picked entry (the sheet is closed by then), or
// nothing when it was dismissed.
QCoro::Task<std::optional<CoverOption>> showCoverOptions(QWidget* context, CoverOptionsSheet::Config config,
                                                         TranslateFn translate);
