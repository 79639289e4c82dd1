/*
 * Builds the sheet for choosing one edition and turns the user's decision into a value a coroutine
 * can wait for. The static show() sorts the editions, opens the sheet and suspends until the
 * button, a dismissal or the sheet's destruction supplies an answer. Inside the sheet the carousel
 * leads: its pageChanged signal updates _page, the dots and the counter, and the button emits the
 * edition at _page. _page therefore has to match the carousel from the start, which the
 * constructor arranges before it connects the signal.
 */
#include "widgets/book_views/edition_picker_sheet.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/edition_labels.h"
#include "widgets/book_views/edition_views.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/queued_answer.h"

EditionPickerSheet::EditionPickerSheet(const QString& title, const std::optional<QString>& author,
                                       QList<BookMetadata> editions, int firstPage, const TranslateFn& translate,
                                       QWidget* parent)
    : WindowSheet(parent), _editions(std::move(editions)), _translate(translate) {
    setObjectName(QStringLiteral("editionPickerSheet"));
    const auto tr_ = [this](const char* key) { return _translate ? _translate(QLatin1String(key)) : QString::fromLatin1(key); };
    const ThemeData& theme = ThemeData::current();
    // The empty list is handled apart because std::clamp needs an upper bound that is not below
    // the lower one, and here it would be -1. With three editions a firstPage of 7 becomes 2.
    _page = _editions.isEmpty() ? 0 : std::clamp(firstPage, 0, static_cast<int>(_editions.size()) - 1);
    setWindowTitle(tr_("select_edition"));
    setAccessibleName(tr_("select_edition"));
    // The object name in the selector keeps this background off the child widgets.
    setStyleSheet(QStringLiteral("QDialog#editionPickerSheet { background: %1; border: none; }")
                      .arg(theme.bottomSheet.background.isValid() ? theme.bottomSheet.background.name() : theme.colors.surface.name()));
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(6);
    addDragHandle(column);
    auto* heading = new QLabel(tr_("select_edition"), this);
    heading->setObjectName(QStringLiteral("editionPickerHeading"));
    QFont hf = heading->font();
    hf.setPixelSize(12);
    hf.setBold(true);
    heading->setFont(hf);
    heading->setStyleSheet(style_sheets::ink(theme.colors.primary.name()));
    column->addWidget(heading);
    auto* name = new QLabel(title, this);
    name->setObjectName(QStringLiteral("editionPickerTitle"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont nf = name->font();
    nf.setPixelSize(18);
    nf.setBold(true);
    name->setFont(nf);
    name->setMaximumHeight(QFontMetrics(nf).lineSpacing() * 2 + 2);
    column->addWidget(name);
    if (author && !author->isEmpty()) {
        auto* by = new QLabel(author->toUpper(), this);
        by->setObjectName(QStringLiteral("editionPickerAuthor"));
        by->setTextFormat(Qt::PlainText);
        by->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        column->addWidget(by);
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
    column->addWidget(divider);

    QList<QWidget*> pages;
    for (const BookMetadata& e : _editions) {
        EditionSlide::Look look;
        look.languageLabel = edition_labels::sheetLanguageLabel;
        look.showIsbn = true;
        // Slides start without a parent; the carousel's stacked widget adopts them when it adds
        // them.
        pages.append(new EditionSlide(title, e, look, nullptr));
    }
    _carousel = new EditionCarousel(pages, 200, this);
    _carousel->setObjectName(QStringLiteral("editionPickerCarousel"));
    _carousel->setAccessibleName(tr_("select_edition"));
    // Runs before pageChanged is connected, so the dots below are given _page directly and the
    // counter is filled by the refreshCounter() call at the end.
    _carousel->setCurrentPage(_page);
    column->addWidget(_carousel);

    // With fewer than two editions _dots and _counter stay null, so later code has to test them.
    if (_editions.size() >= 2) {
        _dots = new EditionPageDots(static_cast<int>(_editions.size()), 10, 16, this);
        _dots->setObjectName(QStringLiteral("editionPickerDots"));
        _dots->setCurrent(_page);
        column->addWidget(_dots, 0, Qt::AlignHCenter);
        _counter = new QLabel(this);
        _counter->setObjectName(QStringLiteral("editionPickerCounter"));
        _counter->setAlignment(Qt::AlignCenter);
        column->addWidget(_counter);
    }
    _select = new QPushButton(material_icon::icon(QStringLiteral("check"), theme.colors.onPrimary, 18),
                              tr_("select_this_edition"), this);
    _select->setObjectName(QStringLiteral("editionPickerSelect"));
    _select->setAutoDefault(true);
    _select->setMinimumHeight(44);
    _select->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 12px; font-weight: bold; "
                                          "border: none; } QPushButton:focus { border: 2px solid %3; }")
                               .arg(theme.colors.primary.name(), theme.colors.onPrimary.name(), theme.colors.onSurface.name()));
    column->addSpacing(8);
    column->addWidget(_select);
    connect(_carousel, &EditionCarousel::pageChanged, this, [this](int page) {
        _page = page;
        if (_dots) _dots->setCurrent(page);
        refreshCounter();
    });
    connect(_select, &QPushButton::clicked, this, [this] {
        // With an empty list _page is 0, and the range check keeps the button from emitting.
        if (_page >= 0 && _page < _editions.size()) emit selected(_editions.at(_page));
    });
    setTabOrder(_carousel, _select);
    refreshCounter();
}

void EditionPickerSheet::refreshCounter() {
    if (!_counter) return;
    const QString word = _translate ? _translate(QStringLiteral("editions")) : QStringLiteral("editions");
    // The translated word goes in last, so a percent sign in it can't be taken for a marker by a
    // later arg().
    _counter->setText(QStringLiteral("%1 / %2 %3").arg(_page + 1).arg(_editions.size()).arg(word));
}

// The height follows the content up to 70 percent of the host window, but that cap can't push it
// below 320. Content of 700 gives 630 in a window 900 high and 320 in one 400 high; content of 250
// stays at 250.
QSize EditionPickerSheet::sizeHint() const {
    const int wanted = layout()->sizeHint().height();
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    const int cap = host ? static_cast<int>(host->height() * 0.7) : wanted;
    return {560, std::max(std::min(wanted, cap), std::min(wanted, 320))};
}

QWidget* EditionPickerSheet::initialFocus() const { return _carousel; }

int EditionPickerSheet::initialIndexFor(const QList<BookMetadata>& editions, const BookMetadata& picked) {
    return edition_labels::initialIndexFor(editions, picked);
}

QCoro::Task<std::optional<BookMetadata>> EditionPickerSheet::show(QWidget* context, QString title, std::optional<QString> author,
                                                                 QList<BookMetadata> editions, BookMetadata picked,
                                                                 TranslateFn translate) {
    const QList<BookMetadata> ordered = edition_labels::pickerOrder(editions);
    // The index has to be looked up in the sorted copy, since that is the list the sheet pages
    // through.
    const int first = initialIndexFor(ordered, picked);
    // Closing deletes the sheet, possibly before the coroutine resumes; the QPointer is then null
    // and the deleteLater() at the end is skipped.
    QPointer<EditionPickerSheet> sheet =
        new EditionPickerSheet(title, author, ordered, first, translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto choice = std::make_unique<QueuedAnswer<std::optional<BookMetadata>>>();
    QueuedAnswer<std::optional<BookMetadata>>* out = choice.get();
    EditionPickerSheet* raw = sheet.data();
    QObject::connect(raw, &EditionPickerSheet::selected, out, [out, raw](const BookMetadata& e) {
        // The edition must be handed over before close(), because closing leads to the finished
        // handler, which answers with nothing.
        out->finish(e);
        raw->close();
    });
    QObject::connect(raw, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // Covers a sheet destroyed along with its parent window without having finished; otherwise the
    // coroutine would stay suspended.
    QObject::connect(raw, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    raw->QDialog::show();
    const std::optional<BookMetadata> chosen = co_await awaitAnswer(out);
    if (sheet) sheet->deleteLater();
    co_return chosen;
}

