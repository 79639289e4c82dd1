/*
 * Builds and updates the pieces that book forms share, as free functions that keep no state of
 * their own. A form first gets its bar from appBar(), passes it to page() to be placed above the
 * scrolling column, and later hands the same AppBar to showSaving() and fitSearchOnline(). The
 * other functions fill or switch fields the form already owns. What must last between calls, such
 * as the last ISBN warned about, is held by the caller.
 */
#include "widgets/book_form/form_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "state/theme_provider.h"
#include "theme/font_scale.h"
#include "utils/errors.h"
#include "utils/isbn_validator.h"
#include "widgets/book_form/author_chips.h"
#include "widgets/book_form/price_field.h"
#include "widgets/book_form/status_chips.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace book_form {

// The struct holds plain pointers and may be copied freely: the bar is owned by the screen and the
// other widgets by the bar. No signal is connected here, so the caller wires the buttons.
AppBar appBar(const AppBarNames& names, const AppBarTexts& texts, int spinnerSize, QWidget* screen) {
    const QPalette palette = screen->palette();
    AppBar b;
    b.bar = new QWidget(screen);
    b.bar->setObjectName(names.bar);
    auto* row = new QHBoxLayout(b.bar);
    row->setContentsMargins(8, 6, 12, 6);
    b.back = new QToolButton(b.bar);
    b.back->setObjectName(names.back);
    b.back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), palette.color(QPalette::WindowText), 22));
    b.back->setToolTip(texts.back);
    b.back->setAccessibleName(texts.back);
    b.back->setAutoRaise(true);
    row->addWidget(b.back);
    b.title = new QLabel(texts.title, b.bar);
    b.title->setObjectName(names.title);
    QFont f = b.title->font();
    scaleFont(f, 1.25);
    f.setBold(true);
    b.title->setFont(f);
    b.title->setMinimumWidth(40);
    // Ignored leaves the title's text width out of the layout's sums, so a long title is cut off
    // and does not widen the window. The stretch gives it whatever room is left.
    b.title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(b.title, 1);
    b.searchOnline = new QPushButton(b.bar);
    b.searchOnline->setObjectName(QStringLiteral("searchOnlineButton"));
    b.searchOnline->setIcon(material_icon::icon(QStringLiteral("travel_explore"), palette.color(QPalette::Highlight), 20));
    b.searchOnline->setToolTip(texts.searchOnline);
    b.searchOnline->setAccessibleName(texts.searchOnline);
    b.searchOnline->setProperty("variant", QStringLiteral("text"));
    // The labels shrink to icons below 600: the wide form must not hold the window wide.
    b.searchOnline->setMinimumWidth(36);
    row->addWidget(b.searchOnline);
    b.save = new QPushButton(b.bar);
    b.save->setObjectName(names.save);
    b.save->setAccessibleName(texts.save);
    row->addWidget(b.save);
    b.spinner = new ProgressSpinner(palette.color(QPalette::Highlight), spinnerSize, 2.5, b.bar);
    b.spinner->setObjectName(names.spinner);
    b.spinner->hide();
    row->addWidget(b.spinner);
    return b;
}

void showSaving(const AppBar& bar, bool saving, bool saveEnabled) {
    bar.save->setVisible(!saving);
    bar.spinner->setVisible(saving);
    // Set even while the button is hidden, so it comes back in the right state when the save ends.
    bar.save->setEnabled(saveEnabled);
}

void fitSearchOnline(const AppBar& bar, int screenWidth, const QString& label) {
    // A width of 0 or less does not count as narrow: 599 gives the icon alone, while 600 and 0
    // give the label. The tooltip and accessible name from appBar() still name the button without
    // its text.
    const bool narrow = screenWidth > 0 && screenWidth < 600;
    bar.searchOnline->setText(narrow ? QString() : label);
}

ScrollingForm page(QWidget* screen, QWidget* bar, const QString& scrollName, const QString& bodyName, int spacing) {
    // Installs the screen's layout, so the screen must not have one yet.
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    ScrollingForm form = scrollingForm(scrollName, bodyName, spacing, screen);
    outer->addWidget(form.scroll, 1);
    return form;
}

QPlainTextEdit* summaryField(const QString& hint, int padding, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(QStringLiteral("summaryField"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setTabChangesFocus(true);
    // The height is worked out once from the current font: a line spacing of 17 with a padding of
    // 24 gives 17 * 4 + 24 = 92.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + padding);
    return field;
}

ValueChips* formatChips(const QString& paper, const QString& ebook, const QString& audiobook, const QStringList& values,
                        QWidget* parent) {
    auto* chips = new ValueChips(
        {{QStringLiteral("paper"), paper}, {QStringLiteral("ebook"), ebook}, {QStringLiteral("audiobook"), audiobook}}, parent);
    chips->setValues(values);
    return chips;
}

// Without a theme provider the price and formats are hidden, privacy is shown and the currency is
// left alone. The three section widgets must not be null; the price field is needed only with a
// provider.
void showModuleSections(const ThemeProvider* theme, const ModuleSections& sections) {
    const bool commerce = theme && theme->commerceEnabled();
    const bool formats = theme && theme->digitalFormatsEnabled();
    const bool privacy = theme ? theme->allowPrivateBooks() : true;
    sections.price->setVisible(commerce);
    if (theme) sections.priceField->setCurrency(theme->currency());
    sections.formats->setVisible(formats);
    sections.privacy->setVisible(privacy);
}

void offerReadingStatuses(StatusChips* chips, const TranslateFn& translate) {
    const QList<BookStatus> options = book_status::getStatusOptions(translate, false);
    // Options are replaced only when they differ, so a repeated call leaves the chips alone.
    if (chips->options() != options) chips->setOptions(options);
}

bool warnBadChecksum(QWidget* screen, const QString& isbn, std::optional<QString>& lastWarned, const QString& warning) {
    // An empty `lastWarned` equals no ISBN, so the first bad one always warns. Only the latest is
    // remembered: bad A, A, B warns for the first A and for B, and a valid ISBN in between does
    // not reset it.
    if (IsbnValidator::isValid(isbn) || lastWarned == isbn) return false;
    lastWarned = isbn;
    AppSnackBar::info(screen, warning);
    return true;
}

QCoro::Task<> loadAuthorSuggestions(QPointer<AuthorChipsEditor> editor, CatalogueBackend* catalogue) {
    try {
        const QStringList authors = co_await catalogue->getAllAuthors();
        // The form may have closed during the wait; the QPointer is then null and the result is
        // dropped. The catalogue is a plain pointer and must outlive the call.
        if (editor) editor->setSuggestions(authors);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error loading authors for autocomplete: ") + errorText(std::current_exception());
    }
}

void onSaveKey(QWidget* form, std::function<void()> save) {
    auto* key = new QShortcut(QKeySequence::Save, form);
    // Fires only while the focus is in the form or one of its children, so other parts of the
    // window keep their own save key. The shortcut is a child of the form and goes with it.
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, form, std::move(save));
}

}  // namespace book_form
