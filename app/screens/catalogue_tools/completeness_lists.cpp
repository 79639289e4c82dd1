#include "screens/catalogue_tools/completeness_lists.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "corewire/records/core_metadata_fill.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/completeness_rules.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/material_icon.h"

namespace {

using completeness_parts::ChipStyle;
using completeness_parts::plainLabel;
namespace fill_rules = completeness_rules;

constexpr int kFillCardsPerPage = 60;

QString fillText(const std::string& s) { return QString::fromStdString(s); }
std::optional<QString> fillText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// The batch of a recent book: that of its first change.
QString fillBatchOf(const corewire::CoreFilledBook& book) {
    return book.fields.empty() ? QString() : fillText(book.fields.front().batchId);
}

// A flow of chips under a card's row.
class FillChipFlow final : public QWidget {
public:
    explicit FillChipFlow(QWidget* parent) : QWidget(parent) {}
    void add(QLabel* chip) {
        chip->setParent(this);
        _chips << chip;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {40, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    int place(int width, bool move) const {
        int x = 0, y = 0, line = 0;
        for (QLabel* c : _chips) {
            const QSize s = c->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (move) c->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + 6;
            line = std::max(line, s.height());
        }
        return _chips.isEmpty() ? 0 : y + line;
    }
    QList<QLabel*> _chips;
};

QPushButton* fillCardFrame(QWidget* parent, const QString& name) {
    const ThemeData& theme = ThemeData::current();
    auto* card = new QPushButton(parent);
    card->setObjectName(name);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: 1px solid %3; border-radius: 12px;"
                                       " text-align: left; } QPushButton#%1:focus { border: 2px solid %4; }")
                            .arg(name, cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant),
                                 cssColor(theme.colors.primary)));
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return card;
}

QLabel* fillTitleLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, 14, true);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    label->setToolTip(text);
    return label;
}

// A badge with an icon above a centred text.
QWidget* fillEmptyState(const QString& icon, const QString& text, bool success, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("completenessEmptyState"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 32, 16, 32);
    v->setSpacing(12);
    auto* badge = new QLabel(box);
    badge->setFixedSize(72, 72);
    badge->setAlignment(Qt::AlignCenter);
    const QColor bg = success ? completeness_parts::secondaryContainer(theme) : completeness_parts::highestSurface(theme);
    const QColor fg = success ? completeness_parts::onSecondaryContainer(theme) : theme.colors.onSurfaceVariant;
    badge->setPixmap(material_icon::pixmap(icon, fg, 36, box->devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 36px; }").arg(cssColor(bg)));
    v->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel* label = plainLabel(text, box);
    label->setObjectName(QStringLiteral("completenessEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    return box;
}

// A book's card: its cover and title on the head row, above what each list adds.
struct FillBookCard {
    QPushButton* card = nullptr;
    QVBoxLayout* column = nullptr;
    QHBoxLayout* head = nullptr;
};

FillBookCard fillBookCard(QWidget* parent, const QString& name, const QString& bookId, const QString& title,
                          const QString& coverUrl) {
    FillBookCard parts;
    parts.card = fillCardFrame(parent, name);
    parts.card->setProperty("bookId", bookId);
    parts.card->setAccessibleName(title);
    parts.column = new QVBoxLayout(parts.card);
    parts.column->setContentsMargins(12, 12, 12, 12);
    parts.column->setSpacing(8);
    parts.head = new QHBoxLayout;
    parts.head->setSpacing(12);
    auto* cover = new CompactBookCover(coverUrl, 44, title, parts.card);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    parts.head->addWidget(cover, 0, Qt::AlignTop);
    QLabel* label = fillTitleLabel(title, parts.card);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    parts.head->addWidget(label, 1);
    return parts;
}

}  // namespace

CompletenessLists::CompletenessLists(CompletenessDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("completenessLists"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(16, 8, 16, 16);
    _layout->setSpacing(12);
}

QString CompletenessLists::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

void CompletenessLists::rebuild(bool hasTodo, bool hasRecent, int tab) {
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    _cards.clear();
    _grid = nullptr;
    _gridLayout = nullptr;
    _shown = 0;
    const MetadataFillProvider& fill = *_deps.fill;
    if (!hasTodo && !hasRecent) {
        _todoMode = false;
        _layout->addWidget(fillEmptyState(QStringLiteral("verified"), tr_(QStringLiteral("completeness_all_done")), true, this));
        return;
    }
    _todoMode = hasTodo && tab == 0;
    const bool noCards = _todoMode ? fill.incomplete().empty() : fill.recent().empty();
    if (noCards) {
        _layout->addWidget(_todoMode ? fillEmptyState(QStringLiteral("filter_alt_off"), tr_(QStringLiteral("completeness_filter_empty")), false, this)
                                     : fillEmptyState(QStringLiteral("history_toggle_off"), tr_(QStringLiteral("completeness_recent_hint")), false, this));
        return;
    }
    const ThemeData& theme = ThemeData::current();
    QLabel* hint = plainLabel(tr_(_todoMode ? QStringLiteral("completeness_todo_hint") : QStringLiteral("completeness_recent_hint")), this, 12);
    hint->setObjectName(QStringLiteral("completenessListHint"));
    hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    _layout->addWidget(hint);
    if (!_todoMode && fill.lastBatch()) _layout->addWidget(undoRunBar());
    _grid = new QWidget(this);
    _grid->setObjectName(QStringLiteral("completenessGrid"));
    _gridLayout = new QGridLayout(_grid);
    _gridLayout->setContentsMargins(0, 0, 0, 0);
    _gridLayout->setSpacing(16);
    _layout->addWidget(_grid);
    _columns = fill_rules::gridFor(width()).columns;
    showMore();
}

bool CompletenessLists::canShowMore() const {
    if (!_grid) return false;
    const size_t total = _todoMode ? _deps.fill->incomplete().size() : _deps.fill->recent().size();
    return size_t(_shown) < total;
}

void CompletenessLists::showMore() {
    if (!canShowMore()) return;
    const int total = int(_todoMode ? _deps.fill->incomplete().size() : _deps.fill->recent().size());
    const int until = std::min(total, _shown + kFillCardsPerPage);
    for (int i = _shown; i < until; ++i) _cards << (_todoMode ? todoCard(i) : recentCard(i));
    _shown = until;
    placeCards();
}

void CompletenessLists::placeCards() {
    if (!_gridLayout) return;
    for (QWidget* card : _cards) _gridLayout->removeWidget(card);
    for (int c = 0; c < 3; ++c) _gridLayout->setColumnStretch(c, c < _columns ? 1 : 0);
    for (int i = 0; i < _cards.size(); ++i) _gridLayout->addWidget(_cards[i], i / _columns, i % _columns, Qt::AlignTop);
}

void CompletenessLists::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = fill_rules::gridFor(event->size().width()).columns;
    if (columns != _columns) {
        _columns = columns;
        placeCards();
    }
}

QWidget* CompletenessLists::todoCard(int index) {
    const corewire::CoreIncompleteBookDetail& book = _deps.fill->incomplete()[size_t(index)];
    const QString id = fillText(book.id);
    const QString title = BookDisplay::titleFor(_deps.translate, fillText(book.title), fillText(book.isbn));
    const FillBookCard parts = fillBookCard(_grid, QStringLiteral("todoCard"), id, title, fillText(book.coverUrl).value_or(QString()));
    QPushButton* card = parts.card;
    QVBoxLayout* v = parts.column;
    QHBoxLayout* row = parts.head;
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("chevron_right"), ThemeData::current().colors.onSurfaceVariant, 20, card));
    v->addLayout(row);
    auto* chips = new FillChipFlow(card);
    chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!book.isbn || QString::fromStdString(*book.isbn).trimmed().isEmpty())
        chips->add(completeness_parts::chip(tr_(QStringLiteral("completeness_no_isbn_chip")), ChipStyle::warning, chips));
    for (const std::string& field : book.missing)
        chips->add(completeness_parts::chip(fill_rules::fieldLabel(_deps.translate, fillText(field)), ChipStyle::neutral, chips));
    v->addWidget(chips);
    QPointer<CompletenessLists> self(this);
    connect(card, &QPushButton::clicked, this, [self, id] {
        if (!self) return;
        zone::spawn([](QPointer<CompletenessLists> lists, QString bookId) -> QCoro::Task<> {
            if (!lists->_deps.openBook) co_return;
            MetadataFillProvider* fill = lists->_deps.fill;
            co_await lists->_deps.openBook(bookId);
            if (!lists) co_return;
            co_await fill->refreshAfterManualEdit();
        }(self, id));
    });
    return card;
}

QWidget* CompletenessLists::recentCard(int index) {
    const corewire::CoreFilledBook& book = _deps.fill->recent()[size_t(index)];
    const QString id = fillText(book.bookId);
    const QString batch = fillBatchOf(book);
    const QString title = BookDisplay::titleFor(_deps.translate, fillText(book.title));
    const FillBookCard parts = fillBookCard(_grid, QStringLiteral("recentCard"), id, title, fillText(book.coverUrl).value_or(QString()));
    QPushButton* card = parts.card;
    QVBoxLayout* v = parts.column;
    QHBoxLayout* row = parts.head;
    auto* undo = new QToolButton(card);
    undo->setObjectName(QStringLiteral("recentUndoButton"));
    undo->setIcon(material_icon::icon(QStringLiteral("undo"), ThemeData::current().colors.primary, 20));
    undo->setToolTip(tr_(QStringLiteral("action_undo")));
    undo->setAccessibleName(tr_(QStringLiteral("action_undo")));
    undo->setAutoRaise(true);
    undo->setEnabled(!batch.isEmpty());
    row->addWidget(undo, 0, Qt::AlignTop);
    v->addLayout(row);
    auto* chips = new FillChipFlow(card);
    chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (const corewire::CoreFilledField& change : book.fields)
        chips->add(completeness_parts::chip(fill_rules::fieldLabel(_deps.translate, fillText(change.field)), ChipStyle::added, chips));
    v->addWidget(chips);
    connect(card, &QPushButton::clicked, this, [this, id] { openChanges(id); });
    connect(undo, &QToolButton::clicked, this, [this, batch, id] { zone::spawn(undoBook(batch, id)); });
    return card;
}

QWidget* CompletenessLists::undoRunBar() {
    const ThemeData& theme = ThemeData::current();
    const int books = _deps.fill->lastBatch()->books;
    QBoxLayout* row = nullptr;
    QFrame* bar = completeness_parts::noteBox(this, completeness_parts::errorContainer(theme), &row, QStringLiteral("undoRunBar"));
    const QColor ink = completeness_parts::onErrorContainer(theme);
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("warning_amber"), ink, 22, bar), 0, Qt::AlignTop);
    auto* content = new QBoxLayout(QBoxLayout::LeftToRight);
    content->setSpacing(12);
    QLabel* text = plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_undo_run_hint")), {{QStringLiteral("n"), QString::number(books)}}), bar);
    text->setStyleSheet(style_sheets::ink(ink));
    content->addWidget(text, 1);
    auto* button = new QPushButton(material_icon::icon(QStringLiteral("undo"), ink, 18), tr_(QStringLiteral("completeness_undo_run")), bar);
    button->setObjectName(QStringLiteral("undoRunButton"));
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 20px;"
                                         " padding: 6px 16px; font-weight: 600; } QPushButton:focus { border: 2px solid %1; }")
                              .arg(cssColor(ink)));
    content->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addLayout(content, 1);
    // One row from 420 of content width, else the button under the text.
    class Placer final : public QObject {
    public:
        Placer(QBoxLayout* layout, QWidget* watched) : QObject(watched), _layout(layout) { watched->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                const int inner = static_cast<QWidget*>(o)->width() - 28 - 34;
                _layout->setDirection(inner >= 420 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            }
            return false;
        }

    private:
        QBoxLayout* _layout;
    };
    new Placer(content, bar);
    connect(button, &QPushButton::clicked, this, [this] { zone::spawn(undoRun()); });
    return bar;
}

QCoro::Task<> CompletenessLists::undoBook(QString batchId, QString bookId) {
    QPointer<CompletenessLists> self(this);
    MetadataFillProvider* fill = _deps.fill;
    const int count = co_await fill->undoBook(batchId, bookId);
    if (!self) co_return;
    const QString text = count < 1 ? tr_(QStringLiteral("completeness_undo_kept"))
                                   : fill_rules::withValues(tr_(QStringLiteral("completeness_undo_book_done")),
                                                       {{QStringLiteral("n"), QString::number(count)}});
    completeness_parts::shortMessage(this, text);
}

QCoro::Task<> CompletenessLists::undoRun() {
    QPointer<CompletenessLists> self(this);
    const std::optional<MetadataFillProvider::LastBatch> last = _deps.fill->lastBatch();
    if (!last) co_return;
    const QString title = tr_(QStringLiteral("completeness_undo_run_confirm"));
    const QString body = fill_rules::withValues(tr_(QStringLiteral("completeness_undo_run_confirm_body")),
                                           {{QStringLiteral("n"), QString::number(last->books)}});
    const QString cancel = tr_(QStringLiteral("cancel"));
    const QString confirm = tr_(QStringLiteral("completeness_undo_run"));
    const completeness_parts::ConfirmFn ask = _deps.confirm ? _deps.confirm : completeness_parts::ConfirmFn(&completeness_parts::confirmDialog);
    const bool yes = co_await ask(this, title, body, cancel, confirm, true);
    if (!self || !yes) co_return;
    MetadataFillProvider* fill = _deps.fill;
    const int count = co_await fill->undoRun(last->batchId);
    if (!self) co_return;
    completeness_parts::shortMessage(this, fill_rules::withValues(tr_(QStringLiteral("reimport_undone")),
                                                             {{QStringLiteral("count"), QString::number(count)}}));
}

QCoro::Task<> CompletenessLists::undoField(qint64 journalId) {
    QPointer<CompletenessLists> self(this);
    MetadataFillProvider* fill = _deps.fill;
    const QString word = co_await fill->undoField(journalId);
    if (!self) co_return;
    if (word == QLatin1String("reverted")) completeness_parts::shortMessage(this, tr_(QStringLiteral("completeness_undo_field_reverted")));
    else if (word == QLatin1String("superseded"))
        completeness_parts::shortMessage(this, tr_(QStringLiteral("completeness_undo_field_superseded")));
}

void CompletenessLists::openChanges(const QString& bookId) {
    const ThemeData& theme = ThemeData::current();
    auto* sheet = new FillChangesSheet(_deps, bookId, QPointer<CompletenessLists>(this));
    ModalBottomSheet::open(this, sheet, theme.colors.surface);
}

// ---- The changes sheet.

FillChangesSheet::FillChangesSheet(CompletenessDeps deps, QString bookId, QPointer<CompletenessLists> lists, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _bookId(std::move(bookId)), _lists(std::move(lists)) {
    setObjectName(QStringLiteral("fillChangesSheet"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(20, 12, 20, 16);
    _layout->setSpacing(10);
    connect(_deps.fill, &MetadataFillProvider::changed, this, &FillChangesSheet::rebuild);
    rebuild();
}

void FillChangesSheet::rebuild() {
    const ThemeData& theme = ThemeData::current();
    auto tr_ = [this](const QString& key) { return _deps.translate ? _deps.translate(key) : key; };
    QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    auto* handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(theme.colors.outlineVariant, 2));
    _layout->addWidget(handle, 0, Qt::AlignHCenter);
    const corewire::CoreFilledBook* book = nullptr;
    for (const corewire::CoreFilledBook& b : _deps.fill->recent())
        if (fillText(b.bookId) == _bookId) book = &b;
    _allUndone = book == nullptr;
    if (!book) {
        QLabel* done = plainLabel(tr_(QStringLiteral("completeness_all_undone")), this);
        done->setObjectName(QStringLiteral("changesAllUndone"));
        done->setAlignment(Qt::AlignCenter);
        _layout->addWidget(done);
        return;
    }
    const QString title = BookDisplay::titleFor(_deps.translate, fillText(book->title));
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new CompactBookCover(fillText(book->coverUrl).value_or(QString()), 40, title, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    QLabel* heading = plainLabel(title, this, 16, true);
    heading->setAccessibleName(title);
    names->addWidget(heading);
    QLabel* subtitle = plainLabel(tr_(QStringLiteral("completeness_changes_subtitle")), this, 12);
    subtitle->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    _layout->addLayout(header);
    for (const corewire::CoreFilledField& change : book->fields) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("changeRow"));
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(plainLabel(completeness_rules::fieldLabel(_deps.translate, fillText(change.field)), row, 13, true), 1);
        auto* undo = new QToolButton(row);
        undo->setObjectName(QStringLiteral("changeUndo_%1").arg(change.journalId));
        undo->setIcon(material_icon::icon(QStringLiteral("undo"), theme.colors.primary, 20));
        undo->setToolTip(tr_(QStringLiteral("action_undo")));
        undo->setAccessibleName(tr_(QStringLiteral("action_undo")));
        undo->setAutoRaise(true);
        top->addWidget(undo);
        v->addLayout(top);
        auto* valueRow = new QHBoxLayout;
        valueRow->setSpacing(10);
        if (change.field == "cover_url") valueRow->addWidget(new CompactBookCover(fillText(change.value), 48, title, row), 0, Qt::AlignTop);
        QLabel* value = plainLabel(fillText(change.value), row);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        valueRow->addWidget(value, 1);
        v->addLayout(valueRow);
        auto* divider = new QFrame(row);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant));
        v->addWidget(divider);
        _layout->addWidget(row);
        const qint64 journal = change.journalId;
        connect(undo, &QToolButton::clicked, this, [this, journal] {
            if (_lists) zone::spawn(_lists->undoField(journal));
        });
    }
    auto* open = new QPushButton(material_icon::icon(QStringLiteral("menu_book"), theme.colors.primary, 18),
                                 tr_(QStringLiteral("completeness_open_book")), this);
    open->setObjectName(QStringLiteral("changesOpenBook"));
    _layout->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString id = _bookId;
        CompletenessDeps deps = _deps;
        if (ModalBottomSheet* sheet = ModalBottomSheet::openOn(this)) sheet->close();
        if (deps.openBook) zone::spawn(deps.openBook(id));
    });
    if (!focused.isEmpty())
        if (QWidget* again = findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}
