#pragma once

// What the add and the edit form are both made of around their fields: the bar with the back
// arrow, the title, the online search and the save button; the column the form scrolls in; the
// summary and format fields; the sections the modules switch; the reading statuses offered; the
// warning for an ISBN whose check digit is off; the save key.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/book_form/form_parts.h"

class AuthorChipsEditor;
class CatalogueBackend;
class PriceField;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;
class StatusChips;
class ThemeProvider;
class ValueChips;

namespace book_form {

struct AppBarNames {
    QString bar, back, title, save, spinner;
};
struct AppBarTexts {
    QString title, back, searchOnline, save;
};
// The save button has no label of its own here: each form gives it one.
struct AppBar {
    QWidget* bar = nullptr;
    QToolButton* back = nullptr;
    QLabel* title = nullptr;
    QPushButton* searchOnline = nullptr;
    QPushButton* save = nullptr;
    QWidget* spinner = nullptr;
};
AppBar appBar(const AppBarNames& names, const AppBarTexts& texts, int spinnerSize, QWidget* screen);

// While a save runs the spinner stands in for the save button.
void showSaving(const AppBar& bar, bool saving, bool saveEnabled);
// Below 600 wide the online search shows its icon only.
void fitSearchOnline(const AppBar& bar, int screenWidth, const QString& label);

// The screen's column: the bar on top, the scrolling form below it taking the rest.
ScrollingForm page(QWidget* screen, QWidget* bar, const QString& scrollName, const QString& bodyName, int spacing);

// Four lines tall plus `padding`; Tab leaves it.
QPlainTextEdit* summaryField(const QString& hint, int padding, QWidget* parent);
ValueChips* formatChips(const QString& paper, const QString& ebook, const QString& audiobook, const QStringList& values,
                        QWidget* parent);

// The sections that follow the module switches; the price also follows the currency.
struct ModuleSections {
    QWidget* price = nullptr;
    PriceField* priceField = nullptr;
    QWidget* formats = nullptr;
    QWidget* privacy = nullptr;
};
void showModuleSections(const ThemeProvider* theme, const ModuleSections& sections);

void offerReadingStatuses(StatusChips* chips, const TranslateFn& translate);

// Says `warning` once for each ISBN whose check digit is off; true when it did.
bool warnBadChecksum(QWidget* screen, const QString& isbn, std::optional<QString>& lastWarned, const QString& warning);

// Offers every author the catalogue knows in `editor`; a failed read leaves it without
// suggestions (and says so in the log).
QCoro::Task<> loadAuthorSuggestions(QPointer<AuthorChipsEditor> editor, CatalogueBackend* catalogue);

// Ctrl+S anywhere in the form.
void onSaveKey(QWidget* form, std::function<void()> save);

}  // namespace book_form
