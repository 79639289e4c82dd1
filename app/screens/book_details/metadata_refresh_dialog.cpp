/*
 * Lines a book's values up against fetched ones, shows the pairs in a modal dialog with a checkbox
 * for each differing field, and hands the ticked values back as JSON. The rows are computed once,
 * in the constructor; from then on the selection map drives the display, and setTicked changes it
 * and rebuilds the list and the apply button from it. The result is read from the same rows and
 * map, so it follows what is ticked on screen. The coroutine at the end opens the dialog without
 * blocking and waits for a single outcome, whether the dialog is applied, cancelled or destroyed.
 */
#include "screens/book_details/metadata_refresh_dialog.h"

#include <memory>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/local_cover_resolver.h"
#include "utils/label_text.h"
#include "utils/publication_year.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/queued_answer.h"
#include "widgets/controls/text_labels.h"

namespace metadata_refresh {

// The order here is the order of the rows on screen. A field added to the list also needs its own
// branch in labelKey and currentValue, because both treat a name they do not match as the cover.
const QStringList& comparedFields() {
    static const QStringList fields{QStringLiteral("title"),     QStringLiteral("author"),
                                    QStringLiteral("summary"),   QStringLiteral("publisher"),
                                    QStringLiteral("publication_year"), QStringLiteral("page_count"),
                                    QStringLiteral("cover_url")};
    return fields;
}

QString labelKey(const QString& field) {
    if (field == QLatin1String("title")) return QStringLiteral("refresh_field_title");
    if (field == QLatin1String("author")) return QStringLiteral("refresh_field_author");
    if (field == QLatin1String("summary")) return QStringLiteral("refresh_field_summary");
    if (field == QLatin1String("publisher")) return QStringLiteral("refresh_field_publisher");
    if (field == QLatin1String("publication_year")) return QStringLiteral("refresh_field_year");
    if (field == QLatin1String("page_count")) return QStringLiteral("page_count_label");
    return QStringLiteral("refresh_field_cover");
}

namespace {

// Numbers are turned into text so that every row can be compared and displayed as strings. An
// empty optional means the book has no value for the field.
std::optional<QString> currentValue(const Book& book, const QString& field) {
    auto number = [](std::optional<int> v) { return v ? std::optional<QString>(QString::number(*v)) : std::nullopt; };
    if (field == QLatin1String("title")) return book.title();
    if (field == QLatin1String("author")) return book.author();
    if (field == QLatin1String("summary")) return book.summary();
    if (field == QLatin1String("publisher")) return book.publisher();
    if (field == QLatin1String("publication_year")) return number(book.publicationYear());
    if (field == QLatin1String("page_count")) return number(book.pageCount());
    // This test has to come before coverUrl() is dereferenced below.
    if (!book.hasPersistedCover()) return std::nullopt;
    // With an id, the stored cover goes through the resolver; without one, the stored text is used
    // unchanged.
    return book.id() ? LocalCoverResolver::resolve(*book.coverUrl(), book.id()) : *book.coverUrl();
}

// A missing current value is never equal, so such a row stays selectable. Years and page counts
// compare as integers: "0320" equals "320", and if either side does not parse the two count as
// different. Other fields ignore case and outer spaces, so " Dune " equals "dune".
bool equal(const QString& field, const std::optional<QString>& current, const QString& fetched) {
    if (!current) return false;
    if (field == QLatin1String("publication_year") || field == QLatin1String("page_count")) {
        bool a = false, b = false;
        const int x = current->trimmed().toInt(&a), y = fetched.trimmed().toInt(&b);
        return a && b && x == y;
    }
    return current->trimmed().toLower() == fetched.trimmed().toLower();
}

}  // namespace

QList<Row> rowsFor(const Book& book, const Fetched& fetched) {
    QList<Row> rows;
    for (const QString& field : comparedFields()) {
        std::optional<QString> value = fetched.value(field, std::nullopt);
        // Normalising comes before the emptiness test, so a year that the normaliser reduces to
        // nothing gets no row.
        if (field == QLatin1String("publication_year")) value = publication_year::normalizePublicationYear(value);
        // A field absent from the map and a field present without a value both end here.
        if (!value || value->isEmpty()) continue;
        Row row{field, currentValue(book, field), *value, false};
        row.identical = equal(field, row.current, row.fetched);
        rows << row;
    }
    return rows;
}

// Filling a gap is preselected, replacing a value is not: a missing publisher starts ticked, while
// 320 pages against a fetched 350 starts unticked and needs the user's decision.
bool initiallyTicked(const Row& row) {
    if (row.identical) return false;
    return !row.current || row.current->isEmpty();
}

// Walks the rows rather than the map, so a selection entry without a row has no effect, and a row
// without an entry, such as an identical one, counts as unticked.
QJsonObject choiceOf(const QList<Row>& rows, const QMap<QString, bool>& selection) {
    QJsonObject out;
    for (const Row& row : rows) {
        if (!selection.value(row.field, false)) continue;
        if (row.field == QLatin1String("publication_year")) {
            if (const auto year = publication_year::parsePublicationYear(row.fetched)) out.insert(row.field, *year);
        } else if (row.field == QLatin1String("page_count")) {
            // A page count that is not a plain integer, such as "320 p", is left out even when
            // ticked, so the caller never receives text under this key.
            bool ok = false;
            const int pages = row.fetched.trimmed().toInt(&ok);
            if (ok) out.insert(row.field, pages);
        } else {
            out.insert(row.field, row.fetched);
        }
    }
    return out;
}

// A text of exactly 80 stays whole; one of 81 becomes its first 80 followed by the dots.
QString clipped(const QString& text) { return text.size() > 80 ? text.left(80) + QStringLiteral("...") : text; }

}  // namespace metadata_refresh

namespace {

// Cut to two lines with an ellipsis.
class TwoLineLabel final : public QLabel {
public:
    // Plain text keeps angle brackets in a fetched summary from being read as markup. The tooltip
    // and the accessible name keep the text as passed in, whatever the width later cuts from the
    // display.
    TwoLineLabel(const QString& text, QWidget* parent) : QLabel(parent), _full(text) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setToolTip(text);
        setAccessibleName(text);
        setText(text);
        setMaximumHeight(fontMetrics().lineSpacing() * 2 + 2);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QFontMetrics m(font());
        // The width is used as a divisor of the text below in effect, so it is kept at 1 or more.
        const int w = std::max(1, width());
        // Two lines' worth of the text, the rest elided.
        const QString elided = m.elidedText(_full, Qt::ElideRight, w * 2 - m.averageCharWidth() * 2);
        // Elision starts from the stored text, not the displayed one, so widening the label brings
        // words back. At a width of 200 with 7-pixel characters the limit is 400 - 14 = 386
        // pixels, which leaves some slack for wrapping. Setting the text only when it differs
        // avoids a needless new layout from inside a resize.
        if (elided != text()) setText(elided);
    }

private:
    QString _full;
};

}  // namespace

MetadataRefreshDialog::MetadataRefreshDialog(const Book& book, const metadata_refresh::Fetched& fetched,
                                             TranslateFn translate, QWidget* parent)
    : QDialog(parent), _book(book), _translate(std::move(translate)), _rows(metadata_refresh::rowsFor(book, fetched)) {
    setObjectName(QStringLiteral("metadataRefreshDialog"));
    setWindowTitle(tr_(QStringLiteral("refresh_metadata_title")));
    setModal(true);
    for (const metadata_refresh::Row& row : _rows) {
        // Identical rows get no entry at all, and setTicked relies on that to refuse them.
        if (!row.identical) _selection.insert(row.field, metadata_refresh::initiallyTicked(row));
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    QLabel* heading = text_labels::dialogTitle(windowTitle(), this);
    heading->setWordWrap(true);
    outer->addWidget(heading);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget(scroll);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    scroll->setWidget(_list);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(tr_(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("refreshCancelButton"));
    // Without this, a focused cancel button would take the Enter key; now Enter goes to the
    // default button, apply, as long as that is enabled.
    _cancel->setAutoDefault(false);
    _apply = new QPushButton(this);
    _apply->setObjectName(QStringLiteral("refreshApplyButton"));
    _apply->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_apply);
    outer->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_apply, &QPushButton::clicked, this, &QDialog::accept);
    // Needs the list, its layout and the apply button to exist, and has to run before the size
    // hint is read below, since the rows determine it.
    rebuildRows();
    // The width is at least 420 and the height stays between 260 and 640: a hint of 900 gives 640
    // and the list scrolls, a hint of 200 gives 260.
    resize(std::max(420, sizeHint().width()), std::min(640, std::max(260, sizeHint().height())));
}

// Without a translate function the key itself is shown.
QString MetadataRefreshDialog::tr_(const QString& key) const { return _translate ? _translate(key) : key; }

// Fields without an entry, meaning identical or unknown ones, are ignored. The rebuild replaces
// the checkboxes and refreshes the count on the apply button.
void MetadataRefreshDialog::setTicked(const QString& field, bool ticked) {
    if (!_selection.contains(field)) return;
    _selection[field] = ticked;
    rebuildRows();
}

QJsonObject MetadataRefreshDialog::choice() const { return metadata_refresh::choiceOf(_rows, _selection); }

// Null for an identical field or one without a row. A rebuild replaces the boxes, so the pointer
// should not be kept across a change of selection.
QCheckBox* MetadataRefreshDialog::checkBox(const QString& field) const {
    return _list->findChild<QCheckBox*>(QStringLiteral("refreshCheck_") + field);
}

void MetadataRefreshDialog::rebuildRows() {
    const ThemeData& theme = ThemeData::current();
    QString focused;
    if (auto* box = qobject_cast<QCheckBox*>(focusWidget())) focused = box->objectName();
    // takeAt hands over the layout item, which must be deleted here, but not the widget, which
    // belongs to the list. The closing stretch is an item without a widget, hence the test.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (const metadata_refresh::Row& row : _rows) {
        const QString label = tr_(metadata_refresh::labelKey(row.field));
        auto* block = new QWidget(_list);
        block->setObjectName(QStringLiteral("refreshRow_") + row.field);
        auto* v = new QVBoxLayout(block);
        // An identical row has no checkbox, so its text is indented instead.
        v->setContentsMargins(row.identical ? 40 : 0, 0, 0, 0);
        v->setSpacing(4);
        if (row.identical) {
            auto* text = new QLabel(block);
            text->setObjectName(QStringLiteral("refreshIdentical"));
            // Rich text is needed for the italics, so both translated parts are escaped before
            // they go into the markup.
            text->setTextFormat(Qt::RichText);
            text->setText(label.toHtmlEscaped() + QStringLiteral(" : <i>") + tr_(QStringLiteral("refresh_identical")).toHtmlEscaped() +
                          QStringLiteral("</i>"));
            v->addWidget(text);
            _listLayout->addWidget(block);
            continue;
        }
        auto* check = new QCheckBox(label, block);
        check->setObjectName(QStringLiteral("refreshCheck_") + row.field);
        // Set before the signal is connected; otherwise restoring a tick would fire toggled and
        // queue another rebuild, each rebuild leading to the next.
        check->setChecked(_selection.value(row.field, false));
        const QString field = row.field;
        connect(check, &QCheckBox::toggled, this, [this, field](bool on) {
            // Rebuilt after the click settles: the box is deleted by the rebuild.
            QMetaObject::invokeMethod(this, [this, field, on] { setTicked(field, on); }, Qt::QueuedConnection);
        });
        v->addWidget(check);
        const QString current = tr_(QStringLiteral("refresh_current"));
        const QString found = tr_(QStringLiteral("refresh_found"));
        if (row.field == QLatin1String("cover_url")) {
            auto* covers = new QHBoxLayout;
            covers->setContentsMargins(32, 0, 0, 0);
            covers->setSpacing(12);
            // Captures by reference, which holds because it is only called within this pass of the
            // loop. A missing or empty address gives a placeholder of the same 50 by 70 size, so
            // both sides stay aligned around the arrow.
            auto side = [&](const QString& caption, const std::optional<QString>& url) {
                auto* col = new QVBoxLayout;
                col->setSpacing(4);
                col->addWidget(text_labels::wrapped(caption, block));
                if (url && !url->isEmpty()) {
                    auto* cover = new CachedBookCover(block);
                    cover->setCoverSize(50, 70);
                    cover->setBorderRadius(6);
                    cover->setTitle(caption);
                    cover->setCoverUrl(*url);
                    col->addWidget(cover);
                } else {
                    auto* box = new QLabel(block);
                    box->setObjectName(QStringLiteral("refreshNoCover"));
                    box->setFixedSize(50, 70);
                    box->setAlignment(Qt::AlignCenter);
                    box->setPixmap(material_icon::pixmap(QStringLiteral("image_not_supported"), theme.colors.onSurfaceVariant, 24,
                                                         devicePixelRatioF()));
                    box->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; }")
                                           .arg(cssColor(withAlpha(theme.colors.onSurface, 0.08))));
                    col->addWidget(box);
                }
                covers->addLayout(col);
            };
            side(current, row.current);
            auto* arrow = new QLabel(block);
            arrow->setPixmap(material_icon::pixmap(QStringLiteral("arrow_forward"), theme.colors.onSurfaceVariant, 20, devicePixelRatioF()));
            covers->addWidget(arrow, 0, Qt::AlignVCenter);
            side(found, row.fetched);
            covers->addStretch(1);
            v->addLayout(covers);
        } else {
            const QString shownCurrent = row.current && !row.current->isEmpty()
                                             ? metadata_refresh::clipped(*row.current)
                                             : QStringLiteral("(") + tr_(QStringLiteral("refresh_empty")) + QStringLiteral(")");
            auto* a = new TwoLineLabel(label_text::labelled(_translate, current, shownCurrent), block);
            a->setObjectName(QStringLiteral("refreshCurrentText"));
            a->setContentsMargins(32, 0, 0, 0);
            // Clipping affects the display only; choiceOf returns the whole fetched text.
            auto* b = new TwoLineLabel(label_text::labelled(_translate, found, metadata_refresh::clipped(row.fetched)), block);
            b->setObjectName(QStringLiteral("refreshFoundText"));
            b->setContentsMargins(32, 0, 0, 0);
            b->setStyleSheet(style_sheets::ink(theme.colors.primary));
            v->addWidget(a);
            v->addWidget(b);
        }
        _listLayout->addWidget(block);
    }
    // Keeps the rows at the top when the list is taller than its content.
    _listLayout->addStretch(1);
    // Two ticks add " (2)" to the apply text; with none the text stands alone and the button is
    // disabled, so an empty selection cannot be applied.
    int ticked = 0;
    for (auto it = _selection.cbegin(); it != _selection.cend(); ++it) ticked += it.value() ? 1 : 0;
    QString applyText = tr_(QStringLiteral("refresh_apply"));
    if (ticked >= 1) applyText += QStringLiteral(" (") + QString::number(ticked) + QLatin1Char(')');
    _apply->setText(applyText);
    _apply->setEnabled(ticked > 0);
    if (!focused.isEmpty()) {
        if (QWidget* again = _list->findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
    }
}

// The book and the fetched values are taken by value, because a coroutine can outlive the
// arguments of its caller.
QCoro::Task<std::optional<QJsonObject>> MetadataRefreshDialog::show(QWidget* context, Book book,
                                                                    metadata_refresh::Fetched fetched, TranslateFn translate) {
    QPointer<MetadataRefreshDialog> dialog =
        new MetadataRefreshDialog(book, fetched, std::move(translate), context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The coroutine frame owns the answer across the wait. Both connections use it as their
    // receiver, so they are cut when it is destroyed.
    auto outcome = std::make_unique<QueuedAnswer<std::optional<QJsonObject>>>();
    QueuedAnswer<std::optional<QJsonObject>>* out = outcome.get();
    MetadataRefreshDialog* raw = dialog.data();
    // The dialog still exists while finished is emitted, so the choice can be read here; deletion
    // on close comes later.
    QObject::connect(dialog, &QDialog::finished, out, [out, raw](int code) {
        out->finish(code == QDialog::Accepted ? std::optional<QJsonObject>(raw->choice()) : std::nullopt);
    });
    // Covers a dialog destroyed along with its parent without ever finishing, which would
    // otherwise leave the coroutine waiting forever.
    QObject::connect(dialog, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    // Returns at once, unlike exec, and leaves the event loop to the application.
    dialog->open();
    const std::optional<QJsonObject> result = co_await awaitAnswer(out);
    co_return result;
}

