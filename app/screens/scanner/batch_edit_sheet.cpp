/*
 * Builds a one-page form over a batch entry and moves an index through the batch it refers to.
 * load copies the entry at the current index into the widgets, and saveCurrent copies the fields
 * back. Each step button therefore runs saveCurrent first, then changes the index, then calls
 * load. The batch is edited in place, and signals tell the owner what happened. finished is
 * emitted on both ways out, and commitNoted tells a final Save from a plain close.
 */
#include "screens/scanner/batch_edit_sheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

// Adds one captioned line edit to the form and returns it for the caller to keep. Both widgets
// belong to the given page. The label doubles as the accessible name, and the name is copied into
// the object name, so it need not outlive the call.
QLineEdit* batchSheetField(const QString& label, const char* name, QFormLayout* form, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(label);
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(field);
    form->addRow(caption, field);
    return field;
}

}  // namespace

// The batch is held by reference and must outlive the sheet. The index should lie within the
// batch: load and saveCurrent do nothing for one outside it.
BatchEditSheet::BatchEditSheet(scan_rules::Batch& batch, int index, bool reviewMode, TranslateFn translate,
                               QWidget* parent)
    : QWidget(parent), _batch(batch), _index(index), _review(reviewMode), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("batchEditSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 16);
    layout->setSpacing(12);
    auto* grab = new QWidget(this);
    grab->setFixedSize(40, 4);
    grab->setAttribute(Qt::WA_StyledBackground);
    grab->setStyleSheet(QStringLiteral("background: palette(mid); border-radius: 2px;"));
    layout->addWidget(grab, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout();
    _position = new QLabel(this);
    _position->setObjectName(QStringLiteral("batchSheetPosition"));
    QFont bold = _position->font();
    bold.setBold(true);
    _position->setFont(bold);
    header->addWidget(_position);
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("batchSheetClose"));
    close->setIcon(material_icon::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 20));
    close->setToolTip(_translate(QStringLiteral("close")));
    close->setAccessibleName(_translate(QStringLiteral("close")));
    // Closing by this button goes through closeSaving, so typed text reaches the entry before the
    // sheet reports that it is finished.
    connect(close, &QToolButton::clicked, this, &BatchEditSheet::closeSaving);
    header->addWidget(close);
    layout->addLayout(header);

    auto* entryRow = new QHBoxLayout();
    entryRow->setSpacing(14);
    _cover = new CachedBookCover(this);
    _cover->setFixedSize(70, 100);
    _cover->setCoverSize(70, 100);
    _cover->setBorderRadius(8);
    _noCover = new QLabel(this);
    _noCover->setFixedSize(70, 100);
    _noCover->setAlignment(Qt::AlignCenter);
    _noCover->setStyleSheet(style_sheets::roundedFill(material_palette::kGrey.name(), 8));
    _noCover->setPixmap(material_icon::pixmap(QStringLiteral("book"), Qt::white, 32, devicePixelRatioF()));
    entryRow->addWidget(_cover, 0, Qt::AlignTop);
    entryRow->addWidget(_noCover, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout();
    _isbn = new QLabel(this);
    _isbn->setObjectName(QStringLiteral("batchSheetIsbn"));
    // Plain text keeps QLabel from detecting markup in the entry's data and rendering it.
    _isbn->setTextFormat(Qt::PlainText);
    _isbn->setStyleSheet(QStringLiteral("color: grey; font-size: 13px;"));
    side->addWidget(_isbn);
    _existingBadge = new QLabel(_translate(QStringLiteral("batch_scan_existing_title")), this);
    _existingBadge->setObjectName(QStringLiteral("batchSheetExisting"));
    _existingBadge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; "
                                                 "padding: 2px 8px; font-size: 11px;")
                                      .arg(material_palette::kBlue.name()));
    side->addWidget(_existingBadge, 0, Qt::AlignLeft);
    side->addStretch(1);
    entryRow->addLayout(side, 1);
    layout->addLayout(entryRow);

    // load picks pages by number, so the order of the two addWidget calls matters: 0 is the form
    // for a looked-up book, 1 the read-only view.
    _body = new QStackedWidget(this);
    auto* editPage = new QWidget(_body);
    auto* form = new QFormLayout(editPage);
    form->setContentsMargins(0, 0, 0, 0);
    _title = batchSheetField(_translate(QStringLiteral("title_label")), "batchSheetTitle", form, editPage);
    _author = batchSheetField(_translate(QStringLiteral("author_label")), "batchSheetAuthor", form, editPage);
    _publisher = batchSheetField(_translate(QStringLiteral("publisher_label")), "batchSheetPublisher", form, editPage);
    _year = batchSheetField(_translate(QStringLiteral("year_label")), "batchSheetYear", form, editPage);
    // This steers on-screen keyboards and does not filter typed characters; saveCurrent passes the
    // year on as the text stands.
    _year->setInputMethodHints(Qt::ImhDigitsOnly);
    _body->addWidget(editPage);
    auto* readPage = new QWidget(_body);
    auto* read = new QVBoxLayout(readPage);
    read->setContentsMargins(0, 0, 0, 0);
    _existingTitle = new QLabel(readPage);
    _existingTitle->setTextFormat(Qt::PlainText);
    _existingTitle->setWordWrap(true);
    QFont large = _existingTitle->font();
    large.setPixelSize(20);
    large.setBold(true);
    _existingTitle->setFont(large);
    _existingAuthor = new QLabel(readPage);
    _existingAuthor->setTextFormat(Qt::PlainText);
    read->addWidget(_existingTitle);
    read->addWidget(_existingAuthor);
    read->addStretch(1);
    _body->addWidget(readPage);
    layout->addWidget(_body, 1);

    // Outside review mode these three pointers stay null, so any code that uses them must check
    // _review first, as load does.
    if (_review) {
        auto* row = new QHBoxLayout();
        _prev = new QPushButton(material_icon::icon(QStringLiteral("arrow_back"), palette().color(QPalette::ButtonText), 18),
                                _translate(QStringLiteral("batch_scan_prev")), this);
        _prev->setObjectName(QStringLiteral("batchSheetPrev"));
        _prev->setProperty("variant", QStringLiteral("outlined"));
        connect(_prev, &QPushButton::clicked, this, &BatchEditSheet::previous);
        _prevSlot = new QWidget(this);
        row->addWidget(_prev);
        row->addWidget(_prevSlot);
        row->addStretch(1);
        _next = new QPushButton(this);
        _next->setObjectName(QStringLiteral("batchSheetNext"));
        _next->setDefault(true);
        connect(_next, &QPushButton::clicked, this, &BatchEditSheet::next);
        row->addWidget(_next);
        layout->addLayout(row);
    }
    // Comes last because load writes to the widgets created above.
    load();
}

// Shows the entry at _index and only reads the batch. It overwrites the form, so edits must be
// saved before it is called. It resets visibility and text on each call, since the same widgets
// serve entry after entry.
void BatchEditSheet::load() {
    if (_index < 0 || _index >= _batch.size()) return;
    const scan_rules::BatchedBook& entry = _batch.at(_index);
    _position->setVisible(_batch.size() > 1);
    // The index counts from 0 and the display from 1: index 1 in a batch of five reads "2/5". A
    // batch of one shows no position.
    _position->setText(QString::number(_index + 1) + QLatin1Char('/') + QString::number(_batch.size()));
    _cover->setVisible(entry.coverUrl.has_value());
    _noCover->setVisible(!entry.coverUrl);
    if (entry.coverUrl) _cover->setCoverUrl(*entry.coverUrl);
    _isbn->setText(QStringLiteral("ISBN: ") + entry.isbn);
    _existingBadge->setVisible(entry.existing.has_value());
    const scan_rules::EditFields fields = scan_rules::loadFields(entry);
    if (entry.newBook) {
        _body->setCurrentIndex(0);
        _title->setText(fields.title);
        _author->setText(fields.author);
        _publisher->setText(fields.publisher);
        _year->setText(fields.year);
        // Each step to an editable entry puts the cursor back in the title, ready for typing.
        _title->setFocus();
    } else {
        _body->setCurrentIndex(1);
        _existingTitle->setText(entry.title);
        _existingAuthor->setText(fields.author);
        _existingAuthor->setVisible(!fields.author.isEmpty());
    }
    if (_review) {
        const bool first = _index == 0;
        // The empty slot takes the button's place on the first entry, so one of the two is always
        // showing.
        _prev->setVisible(!first);
        _prevSlot->setVisible(first);
        const bool last = _index == _batch.size() - 1;
        const QColor text = palette().color(QPalette::ButtonText);
        if (last) {
            _next->setText(scan_rules::saveButtonText(_translate, _batch.size()));
            _next->setIcon(material_icon::icon(QStringLiteral("save"), text, 18));
        } else {
            _next->setText(_translate(QStringLiteral("batch_scan_next")));
            _next->setIcon(material_icon::icon(QStringLiteral("arrow_forward"), text, 18));
        }
        // A button draws its icon on the leading side. Right-to-left puts the forward arrow after
        // the text, while the save icon stays in front.
        _next->setLayoutDirection(last ? Qt::LeftToRight : Qt::RightToLeft);
    }
}

// Writes the form into the current entry through saveFields. When that returns false,
// titleRejected is emitted; entryChanged follows either way, and the caller carries on with its
// step.
void BatchEditSheet::saveCurrent() {
    if (_index < 0 || _index >= _batch.size()) return;
    scan_rules::BatchedBook& entry = _batch.at(_index);
    // For such an entry load leaves the line edits alone, so they may still hold the text of an
    // entry visited earlier. Returning here keeps that text from being written into this one.
    if (!entry.newBook) return;
    const scan_rules::EditFields fields{_title->text(), _author->text(), _publisher->text(), _year->text()};
    if (!scan_rules::saveFields(entry, fields)) emit titleRejected();
    emit entryChanged();
}

void BatchEditSheet::closeSaving() {
    saveCurrent();
    emit finished();
}

// Saves, then advances or ends the review. With three entries, index 1 moves to 2 and reloads;
// index 2 is the last, so the sheet commits.
void BatchEditSheet::next() {
    saveCurrent();
    if (_index >= _batch.size() - 1) {
        // Set before the signal, because a directly connected slot runs inside the emit and may
        // read commitNoted there.
        _commit = true;
        emit finished();
        return;
    }
    ++_index;
    load();
}

void BatchEditSheet::previous() {
    saveCurrent();
    // On the first entry the fields are saved but not reloaded, so the form keeps what was typed.
    if (_index <= 0) return;
    --_index;
    load();
}
