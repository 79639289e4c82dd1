#pragma once

// The sheet of cover actions opened from the framed cover of a book's page.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/action_list_sheet.h"

class QPushButton;

enum class CoverOption { searchOnline, searchByTitle, takePhoto, chooseFile, remove };

class CoverOptionsSheet final : public ActionListSheet {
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
    QPushButton* entry(CoverOption option) const;

signals:
    void picked(CoverOption option);
};

// Opens the sheet over `context`'s window; the picked entry (the sheet is closed by then), or
// nothing when it was dismissed.
QCoro::Task<std::optional<CoverOption>> showCoverOptions(QWidget* context, CoverOptionsSheet::Config config,
                                                         TranslateFn translate);
