/*
 * Decides whether a change of reading status should raise the question of owning the book, asks it
 * and carries out the answer. resolveOwnershipForStatusChange() leads:
 * statusChangeAsksAboutOwnership() may end it early, then flow.ask or the sheet supplies an
 * answer. Owning goes to the catalogue through claimOwnershipCopies() and
 * applyOwnershipToCopies(); the other two answers go to the preferences. The work runs in
 * coroutines, so books, ids and statuses are taken by value to last across each wait, while a
 * catalogue passed by reference must outlive the task.
 */
#include "widgets/book_views/ownership_status_flow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "models/copy.h"
#include "state/ownership_preference_provider.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// Carries the answer to the awaiting coroutine through a queued call, so it never resumes
// inside the sheet's destruction.
class AnswerOutcome final : public QObject {
    Q_OBJECT

public:
    // The first call wins. A click on a row reports its answer and then closes the sheet, which
    // reports nullopt from finished and again from destroyed; those later calls must not replace
    // the answer.
    void finish(std::optional<OwnershipAnswer> answer) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, answer] { emit ready(answer); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<OwnershipAnswer> answer);

private:
    bool _done = false;
};

}  // namespace

// Asks only for a book that is neither owned, borrowed nor lent, and not for a move to the wish
// list. An unknown borrowed or lent state counts as no, and an unset scope does not stop the
// question.
bool statusChangeAsksAboutOwnership(const Book& book, const QString& newStatus, const std::optional<QString>& scope) {
    if (scope == QLatin1String("all")) return false;
    if (book.owned()) return false;
    if (book.isBorrowed().value_or(false) || book.isLent().value_or(false)) return false;
    if (newStatus == QLatin1String("wanting")) return false;
    return true;
}

// Reuses the first copy if there is one: with copies c1 and c2, c1 becomes available and c2 is
// left alone. Without copies, or when the first has no id, a new one is created.
QCoro::Task<OwnershipChangeResult> claimOwnershipCopies(QString bookId, CatalogueBackend& catalogue) {
    const QList<Copy> list = co_await catalogue.getBookCopies(bookId);
    const std::optional<QString> first = list.isEmpty() ? std::nullopt : list.first().id();
    const QString status = QStringLiteral("available");
    co_return co_await applyOwnershipToCopies(bookId, catalogue, first, true, status);
}

// The two directions treat errors differently. When owning, an exception from the catalogue
// reaches the caller; when giving up ownership, a std::exception is caught and reported as
// cleanupFailed. In that second case copyId and copyStatus play no part, since the book's whole
// list of copies is worked through.
QCoro::Task<OwnershipChangeResult> applyOwnershipToCopies(QString bookId, CatalogueBackend& catalogue,
                                                          std::optional<QString> copyId, bool owned,
                                                          QString copyStatus) {
    if (owned) {
        OwnershipChangeResult result;
        if (!copyId) {
            QJsonObject data;
            data.insert(QStringLiteral("book_id"), bookId);
            data.insert(QStringLiteral("status"), copyStatus);
            CopyChanges fieldsTyped = CopyChanges::fromFormMap(data);
            const Copy created = co_await catalogue.createCopy(std::move(fieldsTyped));
            result.copyId = created.id();
        } else {
            QJsonObject data;
            // Only the status is put in, so the form map for an existing copy names no other
            // field.
            data.insert(QStringLiteral("status"), copyStatus);
            const QString id = *copyId;
            CopyChanges changesTyped = CopyChanges::fromFormMap(data);
            co_await catalogue.updateCopy(id, std::move(changesTyped));
            result.copyId = copyId;
        }
        co_return result;
    }
    OwnershipChangeResult result;
    // One failure ends the loop. If the second of three deletions throws, the first copy is gone,
    // the other two remain and cleanupFailed is set.
    try {
        const QList<Copy> list = co_await catalogue.getBookCopies(bookId);
        for (const Copy& copy : list) {
            // A copy without an id cannot be named to the catalogue, so it is passed over without
            // counting as a failure.
            if (!copy.id()) continue;
            const QString id = *copy.id();
            co_await catalogue.deleteCopy(id);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cleaning up copies for un-owned book: ") + QString::fromUtf8(e.what());
        result.cleanupFailed = true;
    }
    co_return result;
}

OwnershipAfterStatusSheet::OwnershipAfterStatusSheet(bool showAllOption, const TranslateFn& translate, QWidget* parent)
    : WindowSheet(parent) {
    namespace ac = accessible_colors;
    setObjectName(QStringLiteral("ownershipAfterStatusSheet"));
    const ThemeData& theme = ThemeData::current();
    // The sheet's colour may be translucent, so it is first laid over the page's colour. The text
    // colours are then chosen against what is really seen.
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    const QColor text = ac::readableOn(background, theme.colors.onSurface, 4.5);
    const QColor secondary = ac::readableOn(background, theme.colors.onSurfaceVariant, 4.5);
    const QColor tint = ac::composite(QColor(theme.colors.onSurface.red(), theme.colors.onSurface.green(),
                                             theme.colors.onSurface.blue(), 20),
                                      background);
    const QString title = translate(QStringLiteral("status_change_ownership_title"));
    setWindowTitle(title);
    setAccessibleName(title);
    setStyleSheet(QStringLiteral("QDialog#ownershipAfterStatusSheet { background: %1; border: none; }").arg(cssRgbColor(background)));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 16);
    outer->setSpacing(4);
    auto* handle = new QFrame(this);
    handle->setFixedSize(32, 4);
    handle->setStyleSheet(style_sheets::roundedFill(cssRgbColor(theme.colors.onSurfaceVariant), 2));
    outer->addWidget(handle, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("ownershipAfterStatusTitle"));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    // Keeps translated text from being read as markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(style_sheets::inkOnClear(cssRgbColor(text)));
    QFont font = heading->font();
    scaleFont(font, 1.2);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setContentsMargins(16, 8, 16, 8);
    outer->addWidget(heading);
    // Captures by reference, which holds because it is only called within this constructor. The
    // click handler outlives it and therefore takes the answer by value.
    auto addRow = [&](const QString& key, const QString& icon, const QString& label, const QString& subtitle,
                      OwnershipAnswer answer, const QColor& iconColor) {
        auto* row = new QPushButton(this);
        row->setObjectName(key);
        // Push buttons in a dialog are auto-default, so Enter could otherwise pick a row that does
        // not have the focus.
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, as its words are in child labels, so assistive tools
        // need the name and description set here.
        row->setAccessibleName(label);
        row->setAccessibleDescription(subtitle);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: 2px solid "
                                          "transparent; border-radius: 8px; padding: 0; min-height: 56px; }"
                                          "QPushButton:hover, QPushButton:focus { background: %1; }")
                               .arg(cssRgbColor(tint)));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(16);
        auto* iconLabel = new QLabel(row);
        iconLabel->setPixmap(material_icon::pixmap(icon, iconColor, 24, devicePixelRatioF()));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A plain text label ignores mouse presses, so a click on the words reaches the button
        // beneath.
        auto* titleLabel = new QLabel(label, row);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setStyleSheet(style_sheets::inkOnClear(cssRgbColor(text)));
        auto* subLabel = new QLabel(subtitle, row);
        subLabel->setTextFormat(Qt::PlainText);
        subLabel->setWordWrap(true);
        QFont small = subLabel->font();
        scaleFont(small, 0.86);
        subLabel->setFont(small);
        subLabel->setStyleSheet(style_sheets::inkOnClear(cssRgbColor(secondary)));
        texts->addWidget(titleLabel);
        texts->addWidget(subLabel);
        layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
        layout->addLayout(texts, 1);
        // The answer has to be sent before accept(), because closing reports nullopt and the first
        // report wins.
        connect(row, &QPushButton::clicked, this, [this, answer] {
            emit answered(answer);
            accept();
        });
        outer->addWidget(row);
        _rows.append(row);
    };
    addRow(QStringLiteral("ownershipAfterStatusYes"), QStringLiteral("library_books_rounded"),
           translate(QStringLiteral("own_this_book")), translate(QStringLiteral("status_change_ownership_yes_desc")),
           OwnershipAnswer::own, text);
    addRow(QStringLiteral("ownershipAfterStatusNo"), QStringLiteral("bookmark_add_outlined"),
           translate(QStringLiteral("book_ownership_not_owned")), translate(QStringLiteral("status_change_ownership_no_desc")),
           OwnershipAnswer::notOwned, text);
    if (showAllOption) {
        auto* divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setStyleSheet(style_sheets::flatFill(cssRgbColor(theme.dividerColor)));
        outer->addWidget(divider);
        addRow(QStringLiteral("ownershipAfterStatusShowAll"), QStringLiteral("visibility_outlined"),
               translate(QStringLiteral("status_change_ownership_show_all")),
               translate(QStringLiteral("status_change_ownership_show_all_desc")), OwnershipAnswer::showAll,
               ac::readableOn(background, theme.colors.primary, 3.0));
    }
}

// The width is a fixed wish of 560; the height follows the rows, so the optional third one makes
// the sheet taller.
QSize OwnershipAfterStatusSheet::sizeHint() const { return {560, layout()->sizeHint().height()}; }

// The focus starts on the first row added, the one for owning the book.
QWidget* OwnershipAfterStatusSheet::initialFocus() const { return _rows.isEmpty() ? nullptr : _rows.first(); }

QCoro::Task<std::optional<OwnershipAnswer>> showOwnershipAfterStatusSheet(QWidget* context, bool showAllOption,
                                                                          TranslateFn translate) {
    // The sheet deletes itself on close, or goes with its parent window, possibly while the
    // coroutine waits. The guarded pointer turns null then.
    QPointer<OwnershipAfterStatusSheet> sheet =
        new OwnershipAfterStatusSheet(showAllOption, translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Lives in the coroutine's frame until the result is returned. As the context of the three
    // connections it also ends them when it goes.
    auto outcome = std::make_unique<AnswerOutcome>();
    AnswerOutcome* out = outcome.get();
    QObject::connect(sheet, &OwnershipAfterStatusSheet::answered, out, [out](OwnershipAnswer a) { out->finish(a); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // Covers a sheet destroyed along with its window without ever finishing; without this the
    // coroutine would wait for ever.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    // ready is emitted through the event loop, so the wait is in place before an answer can
    // arrive, however early finish() was called.
    const auto result = co_await qCoro(out, &AnswerOutcome::ready);
    if (sheet) sheet->deleteLater();
    co_return result;
}

// Gives true only after a copy has been claimed. A book without an id, missing preferences, a
// dismissed sheet and the other two answers all give false.
QCoro::Task<bool> resolveOwnershipForStatusChange(QWidget* context, Book book, QString newStatus, OwnershipFlow flow) {
    if (!book.id() || !flow.prefs) co_return false;
    if (!statusChangeAsksAboutOwnership(book, newStatus, flow.prefs->ownershipScope())) co_return false;
    QPointer<QWidget> page(context);
    // The row for showing all books is offered only once an earlier question has been declined.
    const bool showAll = flow.prefs->ownershipDeclined();
    std::optional<OwnershipAnswer> answer;
    if (flow.ask) answer = co_await flow.ask(context, showAll);
    else answer = co_await showOwnershipAfterStatusSheet(context, showAll, flow.translate);
    // A null context is allowed and passes. A page that was there and vanished during the question
    // ends the flow, and even a given answer is not carried out.
    if (context && !page) co_return false;
    if (!answer) co_return false;
    switch (*answer) {
    case OwnershipAnswer::own: {
        if (!flow.catalogue) co_return false;
        const QString id = *book.id();
        // If the catalogue throws, the exception leaves through this task and true is not
        // returned.
        co_await claimOwnershipCopies(id, *flow.catalogue);
        co_return true;
    }
    // Besides leaving the copies alone, this makes the next question offer the row for showing
    // all.
    case OwnershipAnswer::notOwned: flow.prefs->markOwnershipDeclined(); co_return false;
    case OwnershipAnswer::showAll: {
        // The same word statusChangeAsksAboutOwnership() tests first, so a scope stored as this
        // value ends the questions.
        const std::optional<QString> all = QStringLiteral("all");
        flow.prefs->setScope(all);
        co_return false;
    }
    }
    co_return false;
}

#include "ownership_status_flow.moc"
