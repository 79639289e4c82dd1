/*
 * Shows a framed slot with either a selection of the books or a strip of suggestions, and hides
 * itself when there is neither. setBooks, a settings change or a change in the recommendation
 * source ends in _rebuild, which throws the old frame away and builds a new one from _books and
 * the sources. Clicking a segment tab only writes the choice to the settings; the view follows
 * through the settings' changed signal. _rebuild sets _showDiscovery and _discoverCount before it
 * calls _buildHeader, which reads them. An activity view from the sources, when given, replaces
 * the plain card row.
 */
#include "widgets/book_views/books_top_slot.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/action_card.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

constexpr int kStripHeight = 132;
constexpr int kCardWidth = 104;
// Below this header width the segment chips drop their icons.
constexpr int kIconWidth = 260;

// The strips lie on the slot's frame.
QString kTransparentScroll() {
    // The selectors reach the scroll area, its viewport and the widget inside, so that no
    // background of theirs covers the frame. The cards sit one level deeper and are not matched.
    return QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }");
}

QString withCount(const QString& text, int count) {
    QString out = text;
    // Replaces in the copy, since QString::replace works in place. With a count of 3, "Books
    // ({count})" reads "Books (3)"; a text without the placeholder stays as it is.
    return out.replace(QStringLiteral("{count}"), QString::number(count));
}

// A small card of the strip: a coloured block with a title and a line under it.
class StripCard final : public QPushButton {
public:
    StripCard(QString title, QString detail, QString icon, QColor tint, QWidget* parent)
        : QPushButton(parent), _title(std::move(title)), _detail(std::move(detail)), _icon(std::move(icon)), _tint(std::move(tint)) {
        setFixedSize(kCardWidth, kStripHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(_title);
        setToolTip(_title);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // For the 104 x 132 card the box runs from 1 to 131, the art from 9 to 73, the title
        // starts at 77 and the detail line at 113. That leaves 36 pixels for two title lines, so a
        // much larger title font would run into the detail.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(theme.colors.outlineVariant, 1));
        p.setBrush(theme.colors.surface);
        p.drawRoundedRect(box, 12, 12);
        const QRectF art(box.left() + 8, box.top() + 8, box.width() - 16, 64);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_tint, theme.colors.dark ? 0.3 : 0.15));
        p.drawRoundedRect(art, 8, 8);
        material_icon::paint(p, art, _icon, _tint, 28);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(theme.colors.onSurface);
        const QFontMetricsF titleMetrics(f);
        qreal y = art.bottom() + 4;
        for (const QString& line : wrapToLines(_title, f, box.width() - 16, 2)) {
            p.drawText(QRectF(box.left() + 8, y, box.width() - 16, titleMetrics.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, line);
            y += titleMetrics.lineSpacing();
        }
        f.setWeight(QFont::Normal);
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(theme.colors.onSurfaceVariant);
        p.drawText(QRectF(box.left() + 8, box.bottom() - 18, box.width() - 16, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(_detail, Qt::ElideRight, box.width() - 16));
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme.colors.primary, 2));
            // Radius 11 is the card's 12 less the 1 pixel of inset, so the ring stays parallel to
            // the border.
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }
    }

private:
    QString _title;
    QString _detail;
    QString _icon;
    QColor _tint;
};

// The frame around the slot's content.
class SlotFrame final : public QWidget {
public:
    explicit SlotFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.colors.outlineVariant, 1));
        p.setBrush(withAlpha(theme.colors.surface, 0.85));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

}  // namespace

// ---- Segment tab --------------------------------------------------------------------------------

SlotTab::SlotTab(const QString& label, const QString& icon, bool selected, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    // Set once from the stored choice: when that changes, _rebuild makes new tabs, so the cursor
    // chosen below needs no later update.
    setChecked(selected);
    // The selected segment cannot be tapped; a keyboard still reaches it to hear its state.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setMinimumHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SlotTab::showsIcon() const { return _showIcon; }

QSize SlotTab::sizeHint() const { return {140, 38}; }
// Less than a long label needs: paintEvent elides the text, so two tabs can still share a narrow
// header.
QSize SlotTab::minimumSizeHint() const { return {48, 38}; }

// Decided on resize and kept for paintEvent. The icon shows from a tab width of 128 pixels: 128 *
// 2 + 4 = 260, while 127 gives 258.
void SlotTab::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Two chips and a 4-pixel gap share the header's width.
    _showIcon = width() * 2 + 4 >= kIconWidth;
}

void SlotTab::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = box.height() / 2;
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(theme.colors.primary, 0.12));
    } else {
        p.setPen(QPen(theme.colors.outline, 1));
        p.setBrush(theme.colors.surface);
    }
    p.drawRoundedRect(box, r, r);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(isChecked() ? QFont::Bold : QFont::Normal);
    const QFontMetricsF fm(f);
    const QColor ink = isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant;
    // An 18-pixel icon and a 6-pixel gap. In a 140-pixel tab the box is 139 wide, so with 24 of
    // padding and 24 for the icon the label gets 91 before it is elided.
    const qreal iconWidth = _showIcon ? 18 + 6 : 0;
    const QString label = fm.elidedText(text(), Qt::ElideRight, box.width() - 24 - iconWidth);
    const qreal content = iconWidth + fm.horizontalAdvance(label);
    qreal x = box.center().x() - content / 2;
    if (_showIcon) {
        material_icon::paint(p, QRectF(x, box.center().y() - 9, 18, 18), _icon, ink, 18);
        x += iconWidth;
    }
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(x, box.top(), content - iconWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme.colors.primary, 2));
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), r - 1.5, r - 1.5);
    }
}

// ---- The slot -----------------------------------------------------------------------------------

BooksTopSlot::BooksTopSlot(ThemeProvider& settings, BooksTopSlotSources sources, TranslateFn translate, QWidget* parent)
    : QWidget(parent),
      _settings(settings),
      _sources(std::move(sources)),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })) {
    setObjectName(QStringLiteral("booksTopSlot"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(12, 8, 12, 4);
    // The signal carries a set of flags; changes outside these three leave the slot alone, which
    // saves tearing down the strip and losing its scroll position.
    connect(&_settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
        // Display: a carousel hidden or shown again from the settings.
        if (what & (ThemeProvider::Setting::ViewState | ThemeProvider::Setting::Appearance |
                    ThemeProvider::Setting::Display))
            _rebuild();
    });
    if (_sources.recommendations) {
        connect(_sources.recommendations, &RecommendationSource::changed, this, &BooksTopSlot::_rebuild);
    }
    // With no books given yet, this first pass can still show the discovery strip if the source
    // already has suggestions.
    _rebuild();
}

void BooksTopSlot::setBooks(QList<Book> books) {
    _books = std::move(books);
    _givenSelection.reset();
    _rebuild();
}

void BooksTopSlot::setBooks(QList<Book> books, QList<Book> selection) {
    _books = std::move(books);
    // Held just until the _rebuild below takes it; a later rebuild, such as one after a settings
    // change, asks activitySelection instead.
    _givenSelection = std::move(selection);
    _rebuild();
}

QList<QWidget*> BooksTopSlot::stripCards() const {
    // _strip is set only while discovery is shown, so in the activity view the list is empty. The
    // search is recursive and also returns the see-all card.
    if (!_strip) return {};
    QList<QWidget*> cards;
    for (QPushButton* card : _strip->findChildren<QPushButton*>()) cards.append(card);
    return cards;
}

void BooksTopSlot::_rebuild() {
    QList<Book> activity;
    // A selection handed to setBooks wins over activitySelection; with neither, there is no
    // activity.
    if (_givenSelection) {
        activity = std::move(*_givenSelection);
        _givenSelection.reset();
    } else if (_sources.activitySelection) {
        activity = _sources.activitySelection(_books);
    }
    _hasActivity = !activity.isEmpty();
    RecommendationSource* recs = _sources.recommendations;
    // Fewer than two personal recommendations: no digest, whatever else there is.
    const QList<Recommendation> digest =
        recs && recs->visiblePersonal().size() >= 2 ? recs->blendedDigest() : QList<Recommendation>();
    _hasDigest = !digest.isEmpty();
    if (_frame) {
        // This may run inside the click handler of a tab that belongs to the old frame, so the
        // frame must outlive the call: deleteLater postpones its end until control is back in the
        // event loop. Hiding it first keeps it from showing beside the new one until then.
        _frame->hide();
        _frame->deleteLater();
        _frame = nullptr;
    }
    // The strip belonged to the old frame, so stripCards must not reach it from here on.
    _strip = nullptr;
    _collapsedLabel.clear();
    _showDiscovery = false;
    _discoverCount = 0;
    if (!_hasDigest && !_hasActivity) {
        hide();
        return;
    }
    _frame = new SlotFrame(this);
    auto* frame = new QVBoxLayout(_frame);
    frame->setContentsMargins(10, 8, 10, 10);
    frame->setSpacing(8);
    if (!_hasDigest) {
        // With activity alone there is nothing to switch to, so the activity view gets null for
        // the header.
        frame->addWidget(_sources.activityView ? _sources.activityView(_books, activity, nullptr, _frame) : _buildActivityRow(activity));
    } else {
        // A digest exists only when recs is not null, so no check is needed here.
        const QList<CuratedAffinity> curated = recs->curatedAffinitiesFor(1);
        // Without activity the suggestions are shown whatever the stored choice; the choice itself
        // is not touched and counts again once there is activity.
        _showDiscovery = _hasActivity ? _settings.booksSlotShowsDiscovery() : true;
        // Four digest entries and two curated lists make 6; the see-all card is not counted.
        _discoverCount = static_cast<int>(digest.size() + curated.size());
        QWidget* header = _buildHeader(static_cast<int>(activity.size()));
        if (!_showDiscovery && _sources.activityView) {
            // The header is handed to the activity view rather than added to this layout; the
            // other branch adds it above the content.
            frame->addWidget(_sources.activityView(_books, activity, header, _frame));
        } else {
            frame->addWidget(header);
        }
        if (_showDiscovery) {
            _collapsedLabel = withCount(_translate(QStringLiteral("books_slot_segment_discover")), _discoverCount);
            _strip = _buildStrip(digest, curated);
            frame->addWidget(_strip);
        } else if (!_sources.activityView) {
            frame->addWidget(_buildActivityRow(activity));
        }
    }
    _layout->addWidget(_frame);
    show();
}

QWidget* BooksTopSlot::_buildHeader(int activityCount) {
    auto* header = new QWidget(_frame);
    header->setObjectName(QStringLiteral("booksSlotHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Nothing to switch between, so a plain title takes the place of the two tabs.
    if (!_hasActivity) {
        auto* title = new QLabel(withCount(_translate(QStringLiteral("books_slot_segment_discover")), _discoverCount), header);
        title->setObjectName(QStringLiteral("booksSlotDiscoverTitle"));
        QFont f = title->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setAccessibleDescription(QStringLiteral("heading"));
        row->addWidget(title);
        return header;
    }
    auto* activityTab = new SlotTab(withCount(_translate(QStringLiteral("books_slot_segment_activity")), activityCount),
                                    QStringLiteral("auto_stories_rounded"), !_showDiscovery, header);
    activityTab->setObjectName(QStringLiteral("booksSlotActivityTab"));
    auto* discoverTab = new SlotTab(_translate(QStringLiteral("books_slot_tab_discover")), QStringLiteral("auto_awesome"),
                                    _showDiscovery, header);
    discoverTab->setObjectName(QStringLiteral("booksSlotDiscoverTab"));
    for (auto [tab, discovery] : {std::pair{activityTab, false}, std::pair{discoverTab, true}}) {
        const bool wantsDiscovery = discovery;
        connect(tab, &QAbstractButton::clicked, this, [this, tab, wantsDiscovery] {
            // The selected segment stays as it is.
            tab->setChecked(true);
            if (wantsDiscovery == _showDiscovery) return;
            // This can lead through the changed signal to _rebuild, which replaces this tab, so
            // keep it the last step of the handler.
            _settings.setBooksSlotShowsDiscovery(wantsDiscovery);
        });
        row->addWidget(tab, 1);
    }
    return header;
}

QWidget* BooksTopSlot::_buildStrip(const QList<Recommendation>& personal, const QList<CuratedAffinity>& curated) {
    auto* scroll = new QScrollArea(_frame);
    scroll->setObjectName(QStringLiteral("booksSlotStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The 14 pixels beyond the cards' height leave room for a horizontal scroll bar below them.
    scroll->setFixedHeight(kStripHeight + 14);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(kTransparentScroll());
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const ThemeData& theme = ThemeData::current();
    RecommendationSource* recs = _sources.recommendations;
    QPointer<BooksTopSlot> self(this);
    for (const Recommendation& rec : personal) {
        auto* card = new StripCard(rec.book().title(), rec.book().author().value_or(QString()), QStringLiteral("menu_book"),
                                   theme.colors.primary, inner);
        card->setObjectName(QStringLiteral("suggestionCard"));
        if (rec.source() == QLatin1String("external")) {
            // The recommendation is copied into the handler, since the list it comes from is local
            // to _rebuild and gone by the time of a click. The curated lists below are copied for
            // the same reason.
            connect(card, &QPushButton::clicked, this, [self, recs, rec] {
                if (self && recs) recs->openExternalSuggestion(self, rec);
            });
        }
        row->addWidget(card);
    }
    for (const CuratedAffinity& list : curated) {
        auto* card = new StripCard(list.title(_settings.locale().languageCode()),
                                   QStringLiteral("%1/%2").arg(list.matchedCount).arg(list.totalCount()),
                                   QStringLiteral("collections_bookmark"), material_palette::kPurple, inner);
        card->setObjectName(QStringLiteral("curatedCard"));
        connect(card, &QPushButton::clicked, this, [self, recs, list] {
            if (self && recs) recs->importCuratedList(self, list);
        });
        // Qt emits customContextMenuRequested only under this policy. No menu opens here: the
        // request itself dismisses the list.
        card->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(card, &QWidget::customContextMenuRequested, this, [self, recs, list] {
            if (self && recs) recs->dismissCuratedList(self, list.dismissalKey());
        });
        row->addWidget(card);
    }
    auto* seeAll = new StripCard(_translate(QStringLiteral("see_all_recommendations")), QString(),
                                 QStringLiteral("arrow_forward"), theme.colors.secondary, inner);
    seeAll->setObjectName(QStringLiteral("seeAllCard"));
    ShellNavigator* nav = _sources.navigator;
    connect(seeAll, &QPushButton::clicked, this, [nav] {
        // The navigator goes in as a parameter because a coroutine copies its parameters into its
        // own frame, while a captured pointer would be lost with the temporary lambda. The route
        // is a local of the coroutine, so it lives across the await.
        if (nav) zone::spawn([](ShellNavigator* n) -> QCoro::Task<> {
            const QString route = QStringLiteral("/recommendations");
            co_await n->push(route);
        }(nav));
    });
    row->addWidget(seeAll);
    // The stretch takes the spare width, so a few cards stay together at the left.
    row->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// Fallback for sources without an activityView: the same scroll set-up as _buildStrip, with cards
// that show title and author. A book without an author gets an empty detail line.
QWidget* BooksTopSlot::_buildActivityRow(const QList<Book>& activity) {
    auto* scroll = new QScrollArea(_frame);
    scroll->setObjectName(QStringLiteral("booksSlotActivity"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kStripHeight + 14);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(kTransparentScroll());
    auto* inner = new QWidget(scroll);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const ThemeData& theme = ThemeData::current();
    for (const Book& book : activity) {
        row->addWidget(new StripCard(book.title(), book.author().value_or(QString()), QStringLiteral("auto_stories"),
                                     theme.colors.secondary, inner));
    }
    row->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}
