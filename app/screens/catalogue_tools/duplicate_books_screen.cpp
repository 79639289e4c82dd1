/*
 * Builds the duplicates page as a fixed header over a scrolling list, and redraws the whole list
 * from the provider's state whenever the provider reports a change. A click or F5 starts a task on
 * the provider, and its outcome comes back through the changed signal into rebuild(), which picks
 * one of four pages: unavailable, first scan, error or results. Merges pass through
 * confirmAndMerge(), which asks first and then merges one group or the automatic ones. Since the
 * list widgets are replaced on each change, handlers hold copied strings, never widgets or scan
 * records.
 */
#include "screens/catalogue_tools/duplicate_books_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backup_backend.h"
#include "corewire/records/core_backup.h"
#include "state/duplicate_books_provider.h"
#include "screens/catalogue_tools/completeness_rules.h"
#include "widgets/shell/page_navigation.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace duplicate_rules {

// Cuts by length and parses nothing: an ISO date-time of 19 characters keeps the 10 before its T,
// while a text of 10 characters or fewer, empty included, comes back unchanged.
QString shortDate(const QString& text) { return text.size() > 10 ? text.left(10) : text; }

}  // namespace duplicate_rules

namespace {

using completeness_parts::plainLabel;
using completeness_rules::withValues;

// Core records hold their texts as std::string; fromStdString reads the bytes as UTF-8, so
// accented titles survive.
QString duplicateText(const std::string& s) { return QString::fromStdString(s); }

// One icon and one text in a box. The box takes the given object name and its label the same name
// plus "Text", so "duplicatesIntro" holds "duplicatesIntroText". The icon is aligned to the top,
// so it stays by the first line when the text wraps.
QFrame* duplicateNote(QWidget* parent, const QString& icon, const QColor& iconColor, const QString& text, const QString& name,
                      const QColor& textColor) {
    const ThemeData& theme = ThemeData::current();
    // noteBox() hands back its inner layout through this pointer, so nothing can be added to the
    // row before that call.
    QBoxLayout* row = nullptr;
    QFrame* note = completeness_parts::noteBox(parent, completeness_parts::highestSurface(theme), &row, name);
    row->addWidget(completeness_parts::iconLabel(icon, iconColor, 20, note), 0, Qt::AlignTop);
    QLabel* label = plainLabel(text, note, 13);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setStyleSheet(style_sheets::ink(textColor));
    row->addWidget(label, 1);
    return note;
}

}  // namespace

// Lays out the parts that live as long as the screen; everything inside _list belongs to
// rebuild(). _deps is declared before _provider in the class and so is initialised first, which
// the provider's construction from _deps.backup relies on.
DuplicateBooksScreen::DuplicateBooksScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _provider(std::make_unique<DuplicateBooksProvider>(*_deps.backup)) {
    setObjectName(QStringLiteral("duplicateBooksScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("duplicatesHeader"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(8, 8, 8, 8);
    auto* back = _back = new QToolButton(header);
    back->setObjectName(QStringLiteral("duplicatesBack"));
    back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onSurface, 24));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(tr_(QStringLiteral("back")));
    back->setAccessibleName(tr_(QStringLiteral("back")));
    back->setAutoRaise(true);
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QToolButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
    h->addWidget(back);
    QLabel* title = plainLabel(tr_(QStringLiteral("duplicates_title")), header, 20, true);
    title->setObjectName(QStringLiteral("duplicatesTitle"));
    title->setAccessibleName(tr_(QStringLiteral("duplicates_title")));
    // A QLabel reports itself as static text, so the description tells screen readers that this
    // one is a heading.
    title->setAccessibleDescription(QStringLiteral("heading"));
    h->addWidget(title, 1);
    auto* reload = _reload = new QToolButton(header);
    reload->setObjectName(QStringLiteral("duplicatesReload"));
    reload->setIcon(material_icon::icon(QStringLiteral("refresh"), theme.colors.onSurface, 24));
    reload->setIconSize(QSize(24, 24));
    reload->setToolTip(tr_(QStringLiteral("retry")));
    reload->setAccessibleName(tr_(QStringLiteral("retry")));
    reload->setAutoRaise(true);
    // refresh() returns a task, so the click handler only starts it; the new state is drawn when
    // the provider signals a change.
    connect(reload, &QToolButton::clicked, this, [this] { zone::spawn(_provider->refresh()); });
    h->addWidget(reload);
    outer->addWidget(header);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("duplicatesScroll"));
    // Keeps the scroll area itself out of the Tab order, so Tab goes straight to the buttons
    // inside it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 16);
    auto* column = new QWidget(content);
    // The 16 pixel margins on the left and right of the row come on top of this width: 868 for the
    // column plus 32 makes a page of at most 900.
    column->setMaximumWidth(900 - 32);
    row->addWidget(column, 1);
    _list = new QVBoxLayout(column);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(12);
    _scroll->setWidget(content);
    outer->addWidget(_scroll, 1);

    // Connected before the first refresh starts, so that no change it signals is missed. The
    // rebuild in between needs _scroll, _list, _back and _reload, all set by now, and gives the
    // page content before any scan result exists.
    connect(_provider.get(), &DuplicateBooksProvider::changed, this, &DuplicateBooksScreen::rebuild);
    rebuild();
    if (available()) zone::spawn(_provider->refresh());
}

// Only a backend that reports no local tools makes the page unavailable; a null backend counts as
// available here.
bool DuplicateBooksScreen::available() const { return !_deps.backup || _deps.backup->localToolsAvailable(); }

// Defined here rather than in the header because the unique_ptr needs the complete provider type
// to delete it, and the header only forward-declares that type.
DuplicateBooksScreen::~DuplicateBooksScreen() = default;

// Without a translate function the key itself is shown, so labels are never blank for want of one.
QString DuplicateBooksScreen::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// F5 does the same as the reload button and, like it, is off where the backend cannot scan; the
// key then goes on to the base class. Escape leaves the page in either case.
void DuplicateBooksScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 && available()) {
        zone::spawn(_provider->refresh());
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        page_nav::back(this, _deps.navigator);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Empties the list and fills it again for the current state, then puts scroll position and
// keyboard focus back. The order of the branches matters: unavailable wins over everything, then a
// first scan in progress, then an error, and only then the results.
void DuplicateBooksScreen::rebuild() {
    const ThemeData& theme = ThemeData::current();
    // The object name is kept rather than the pointer, because the focused widget may be among
    // those removed below; its replacement carries the same name.
    const QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    const int scrollAt = _scroll->verticalScrollBar()->value();
    // takeAt() gives up the layout item but leaves the widget a child of the column. It is
    // unparented so that the focus search below cannot find the old widget, and deleted later
    // because this rebuild may be running inside that very button's click. The item itself is
    // deleted here, which also disposes of the stretch.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Icons in the current theme's ink.
    _back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.onSurface, 24));
    _reload->setIcon(material_icon::icon(QStringLiteral("refresh"), theme.colors.onSurface, 24));
    QWidget* column = _list->parentWidget();
    const DuplicateBooksProvider& p = *_provider;
    // A scan and a merge both block new merges, so one flag switches off the buttons for either.
    const bool busy = p.loading() || p.merging();
    _reload->setVisible(available());
    if (!available()) {
        _list->addWidget(duplicateNote(column, QStringLiteral("info_outline"), theme.colors.onSurfaceVariant,
                                       tr_(QStringLiteral("duplicates_need_local_library")),
                                       QStringLiteral("duplicatesUnavailableNote"), theme.colors.onSurface));
    } else if (p.loading() && !p.scan()) {
        // Shown only while no scan result is held. A later reload skips this branch and, unless an
        // error is set, leaves the earlier groups on screen with merging switched off.
        auto* box = new QWidget(column);
        box->setObjectName(QStringLiteral("duplicatesScanning"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 32, 0, 32);
        v->addWidget(new ProgressSpinner(theme.colors.primary, 32, 3, box), 0, Qt::AlignHCenter);
        QLabel* text = plainLabel(tr_(QStringLiteral("duplicates_scanning")), box);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        _list->addWidget(box);
    } else if (p.error()) {
        // An error takes the place of the results, including groups from an earlier scan; the
        // retry button below is the way back besides reload and F5.
        _list->addWidget(duplicateNote(column, QStringLiteral("error_outline"), theme.colors.error, tr_(QStringLiteral("duplicates_error")),
                                       QStringLiteral("duplicatesErrorNote"), theme.colors.error));
        auto* retry = new QPushButton(tr_(QStringLiteral("retry")), column);
        retry->setObjectName(QStringLiteral("duplicatesRetry"));
        retry->setEnabled(!busy);
        connect(retry, &QPushButton::clicked, this, [this] { zone::spawn(_provider->refresh()); });
        _list->addWidget(retry, 0, Qt::AlignLeft);
    } else {
        _list->addWidget(duplicateNote(column, QStringLiteral("info_outline"), theme.colors.onSurfaceVariant,
                                       tr_(QStringLiteral("duplicates_intro")), QStringLiteral("duplicatesIntro"), theme.colors.onSurface));
        // The outcome of the last merge stands above whatever groups remain, and can appear
        // together with the "none" text when nothing is left.
        if (const auto& report = p.lastReport()) {
            _list->addWidget(duplicateNote(column, QStringLiteral("check_circle"), theme.colors.primary,
                                           withValues(tr_(QStringLiteral("duplicates_report")),
                                                      {{QStringLiteral("books"), QString::number(report->books)},
                                                       {QStringLiteral("copies"), QString::number(report->copies)}}),
                                           QStringLiteral("duplicatesReport"), theme.colors.onSurface));
        }
        if (!p.hasAnything()) {
            QLabel* none = plainLabel(tr_(QStringLiteral("duplicates_none")), column);
            none->setObjectName(QStringLiteral("duplicatesNone"));
            none->setAlignment(Qt::AlignCenter);
            _list->addWidget(none);
        }
        // Certain groups are merged together by a single button, so their cards are built without
        // one of their own. With 3 groups covering 7 books, the summary gives both numbers and the
        // confirmation names the 7.
        if (p.scan() && !p.scan()->certainGroups.empty()) {
            const corewire::CoreDuplicateScan& scan = *p.scan();
            QLabel* heading = plainLabel(tr_(QStringLiteral("duplicates_certain_section")), column, 16, true);
            heading->setObjectName(QStringLiteral("duplicatesCertainSection"));
            heading->setAccessibleDescription(QStringLiteral("heading"));
            _list->addWidget(heading);
            _list->addWidget(plainLabel(withValues(tr_(QStringLiteral("duplicates_certain_summary")),
                                                   {{QStringLiteral("groups"), QString::number(scan.certainGroups.size())},
                                                    {QStringLiteral("books"), QString::number(scan.certainBookCount)}}),
                                        column, 13));
            auto* all = new QPushButton(material_icon::icon(QStringLiteral("merge_type"), theme.colors.onPrimary, 18),
                                        tr_(QStringLiteral("duplicates_merge_all")), column);
            all->setObjectName(QStringLiteral("duplicatesMergeAll"));
            all->setMinimumHeight(44);
            all->setEnabled(!busy);
            all->setStyleSheet(style_sheets::filledButton(theme.colors.primary, theme.colors.onPrimary, {.radius = 22, .paddingV = 8, .paddingH = 18, .weight = 600})
                             + style_sheets::disabledFill(withAlpha(theme.colors.primary, 0.4))
                             + style_sheets::focusRing(theme.colors.onSurface));
            // Composed now and captured by value, so the click does not reach back into a scan
            // that may have been replaced. The nullopt passed with it selects the automatic merge
            // instead of a single group.
            const QString body = withValues(tr_(QStringLiteral("duplicates_confirm_all_body")),
                                            {{QStringLiteral("books"), QString::number(scan.certainBookCount)}});
            connect(all, &QPushButton::clicked, this, [this, body] { zone::spawn(confirmAndMerge(body, std::nullopt)); });
            _list->addWidget(all, 0, Qt::AlignLeft);
            for (const corewire::CoreDuplicateGroup& group : scan.certainGroups) _list->addWidget(groupCard(group, false, column));
        }
        // Probable groups are decided one by one, so each card gets its own merge button. While
        // busy the button is left out altogether, not shown disabled as the one above is.
        if (p.scan() && !p.scan()->probableGroups.empty()) {
            QLabel* heading = plainLabel(tr_(QStringLiteral("duplicates_probable_section")), column, 16, true);
            heading->setObjectName(QStringLiteral("duplicatesProbableSection"));
            heading->setAccessibleDescription(QStringLiteral("heading"));
            _list->addWidget(heading);
            _list->addWidget(plainLabel(tr_(QStringLiteral("duplicates_probable_hint")), column, 13));
            for (const corewire::CoreDuplicateGroup& group : p.scan()->probableGroups)
                _list->addWidget(groupCard(group, !busy, column));
        }
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading over
    // the page.
    _list->addStretch(1);
    _scroll->verticalScrollBar()->setValue(scrollAt);
    // Only the list is searched, since the header buttons are never replaced. The first visible,
    // enabled and focusable widget of that name gets the focus; if the group it belonged to is
    // gone, no widget matches and focus is left alone.
    if (!focused.isEmpty()) {
        for (QWidget* w : column->findChildren<QWidget*>(focused))
            if (w->isVisibleTo(this) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}

// Shows the book that is kept with title, author and ISBN, then one dated line for each copy in
// the group. The card belongs to the given parent, and nothing in it refers to the group after
// this call returns.
QWidget* DuplicateBooksScreen::groupCard(const corewire::CoreDuplicateGroup& group, bool withMerge, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("duplicateGroupCard"));
    // All cards share one object name, which the style sheet selects on, so the key is what tells
    // them apart.
    card->setProperty("groupKey", duplicateText(group.key));
    // Selecting by object name keeps the border and background on the card; a plain rule would
    // spread to the labels inside it.
    card->setStyleSheet(QStringLiteral("QFrame#duplicateGroupCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant)));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->setSpacing(4);
    const corewire::CoreDuplicateBook& kept = group.kept;
    QLabel* title = plainLabel(duplicateText(kept.title), card, 14, true);
    title->setObjectName(QStringLiteral("duplicateKeptTitle"));
    v->addWidget(title);
    // A missing author and an empty one are treated alike, so no blank row appears; the ISBN below
    // follows the same rule.
    if (kept.author && !kept.author->empty()) v->addWidget(plainLabel(duplicateText(*kept.author), card, 13));
    if (kept.isbn && !kept.isbn->empty()) {
        QLabel* isbn = plainLabel(QStringLiteral("ISBN ") + duplicateText(*kept.isbn), card, 12);
        isbn->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
        v->addWidget(isbn);
    }
    // Captures by reference, which is sound because it is called only within this function and
    // never stored.
    auto line = [&](const QString& key, const std::string& date) {
        QLabel* label = plainLabel(tr_(key) + QStringLiteral("  ") + duplicate_rules::shortDate(duplicateText(date)), card, 12);
        label->setObjectName(QStringLiteral("duplicateLine"));
        v->addWidget(label);
    };
    line(QStringLiteral("duplicates_kept_label"), kept.dateText);
    // A group with one kept book and two others gives three lines: one with the kept label, two
    // with the removed label.
    for (const corewire::CoreDuplicateBook& other : group.others) line(QStringLiteral("duplicates_removed_label"), other.dateText);
    if (withMerge) {
        auto* merge = new QPushButton(tr_(QStringLiteral("duplicates_merge_one")), card);
        // The group key makes the name unique on the page, which lets rebuild() return the focus
        // to the same group's button.
        merge->setObjectName(QStringLiteral("duplicatesMergeOne_") + duplicateText(group.key));
        const QString body = withValues(tr_(QStringLiteral("duplicates_confirm_one_body")), {{QStringLiteral("title"), duplicateText(kept.title)}});
        // A copy of the key, because the group lives in the provider's scan and may be gone by the
        // time the button is clicked.
        const QString key = duplicateText(group.key);
        connect(merge, &QPushButton::clicked, this, [this, body, key] { zone::spawn(confirmAndMerge(body, key)); });
        v->addWidget(merge, 0, Qt::AlignRight);
    }
    return card;
}

// Takes its arguments by value so that they live in the coroutine across its waits. A key merges
// that one group; without a key the provider merges all it handles automatically.
QCoro::Task<> DuplicateBooksScreen::confirmAndMerge(QString body, std::optional<QString> key) {
    // The user can leave the page while the question is open or the merge runs; this pointer turns
    // null when the screen is destroyed.
    QPointer<DuplicateBooksScreen> self(this);
    const QString title = tr_(QStringLiteral("duplicates_confirm_title"));
    const QString text = body + QStringLiteral("\n\n") + tr_(QStringLiteral("duplicates_confirm_replicates")) + QStringLiteral("\n\n") +
                         tr_(QStringLiteral("duplicates_confirm_backup"));
    const QString cancel = tr_(QStringLiteral("cancel"));
    const QString confirm = tr_(QStringLiteral("duplicates_confirm_cta"));
    // An injected confirm function takes precedence over the dialog. The local copy stays alive
    // for as long as the question is open.
    const completeness_parts::ConfirmFn ask =
        _deps.confirm ? _deps.confirm : completeness_parts::ConfirmFn(&completeness_parts::confirmDialog);
    const bool yes = co_await ask(this, title, text, cancel, confirm, false);
    // The pointer is tested before anything else, as no member may be touched once the screen is
    // gone. A refusal ends here with nothing changed.
    if (!self || !yes) co_return;
    DuplicateBooksProvider* provider = _provider.get();
    bool merged = false;
    if (key) {
        const QString groupKey = *key;
        merged = co_await provider->mergeGroup(groupKey);
    } else {
        merged = co_await provider->mergeAutomatic();
    }
    // The merge was a second wait, so the screen has to be checked again before it is used as the
    // message's parent.
    if (!self) co_return;
    // Success gives no message here: rebuild() shows it from the provider's last report.
    if (!merged) AppSnackBar::error(this, tr_(QStringLiteral("duplicates_error")));
}
