/*
 * Builds the rows of the cover sheet from a small configuration and turns a click into an awaited
 * answer. The configuration decides which options appear, and each option is then given its object
 * name, label key and icon. A click emits the choice before it closes the sheet, so the choice
 * reaches the waiting coroutine ahead of the finished signal, which stands for a dismissal.
 */
#include "screens/book_details/cover_options_sheet.h"

#include <memory>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/queued_answer.h"

namespace {

struct EntryLook {
    const char* name;
    const char* key;
    const char* icon;
};

// The switch names each enumerator and has no default, so compiler warnings can point out one
// added later. Removal breaks out to the final return, which also gives the function a result on
// every path.
EntryLook lookOf(CoverOption option) {
    switch (option) {
    case CoverOption::searchOnline: return {"coverOption_search_online", "cover_search_online", "search"};
    case CoverOption::searchByTitle: return {"coverOption_search_by_title", "cover_search_by_title", "travel_explore"};
    case CoverOption::takePhoto: return {"coverOption_take_photo", "cover_take_photo", "camera_alt"};
    case CoverOption::chooseFile: return {"coverOption_choose_file", "cover_choose_file", "photo_library"};
    case CoverOption::remove: break;
    }
    return {"coverOption_remove", "cover_remove", "delete"};
}

}  // namespace

// Title search and file choice are offered whatever the configuration; the others depend on one
// flag each. With no flag set the list is searchByTitle, chooseFile; with hasIsbn alone it is
// searchOnline, searchByTitle, chooseFile.
QList<CoverOption> CoverOptionsSheet::entriesFor(const Config& config) {
    QList<CoverOption> out;
    if (config.hasIsbn) out << CoverOption::searchOnline;
    out << CoverOption::searchByTitle;
    if (config.cameraAvailable) out << CoverOption::takePhoto;
    out << CoverOption::chooseFile;
    if (config.hasStoredCover) out << CoverOption::remove;
    return out;
}

namespace {

// Without a translate function the key itself becomes the text, so a row is never left blank for
// that reason.
QString coverText(const TranslateFn& translate, const char* key) {
    return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key);
}

}  // namespace

CoverOptionsSheet::CoverOptionsSheet(const Config& config, const TranslateFn& translate, QWidget* parent)
    : ActionListSheet(QStringLiteral("coverOptionsSheet"), coverText(translate, config.hasStoredCover ? "cover_change" : "cover_add"),
                      QStringLiteral("coverOptionsTitle"), QFont::Bold, parent) {
    for (const CoverOption option : entriesFor(config)) {
        const EntryLook look = lookOf(option);
        Row spec;
        spec.objectName = QLatin1String(look.name);
        spec.icon = QLatin1String(look.icon);
        spec.label = coverText(translate, look.key);
        spec.labelName = QStringLiteral("coverOptionLabel");
        // Without an ISBN the online search row is absent, and the hint under the title search
        // accounts for that.
        if (option == CoverOption::searchByTitle && !config.hasIsbn) {
            spec.below = coverText(translate, "cover_no_isbn_hint");
            spec.belowName = QStringLiteral("coverOptionSubtitle");
            spec.wrapBelow = true;
        }
        spec.danger = option == CoverOption::remove;
        QPushButton* row = addRow(spec);
        // Ties the row to its option as an int; entry() finds the row by this value.
        row->setProperty("coverOption", int(option));
        connect(row, &QPushButton::clicked, this, [this, option] {
            // The answer is queued: the sheet is closed before the action runs.
            emit picked(option);
            accept();
        });
    }
}

// Null when the configuration did not offer the option.
QPushButton* CoverOptionsSheet::entry(CoverOption option) const {
    for (QPushButton* row : rows())
        if (row->property("coverOption").toInt() == int(option)) return row;
    return nullptr;
}

QCoro::Task<std::optional<CoverOption>> showCoverOptions(QWidget* context, CoverOptionsSheet::Config config,
                                                         TranslateFn translate) {
    // Closing deletes the sheet, possibly while the coroutine still waits, hence the guarded
    // pointer.
    QPointer<CoverOptionsSheet> sheet = new CoverOptionsSheet(config, translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The coroutine owns the answer, which is also the context of the connections, so they end
    // with it.
    auto outcome = std::make_unique<QueuedAnswer<std::optional<int>>>();
    QueuedAnswer<std::optional<int>>* out = outcome.get();
    QObject::connect(sheet, &CoverOptionsSheet::picked, out, [out](CoverOption o) { out->finish(int(o)); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // A sheet destroyed with its parent window may never emit finished; this still ends the wait.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const std::optional<int> picked = co_await awaitAnswer(out);
    if (sheet) sheet->deleteLater();
    if (!picked) co_return std::nullopt;
    co_return static_cast<CoverOption>(*picked);
}

