/*
 * Builds the cards and blocks of the statistics views as plain widget trees. The public functions
 * read the figures from the context's `stats`, which must be set, pass them through the rules for
 * rounding, sorting and choosing, and lay out the result with the small helpers at the top. `page`
 * together with `wide` selects larger text and side-by-side columns; otherwise the parts are
 * stacked. The trees don't update themselves: new figures or a new theme need a new build. Code
 * that runs later, such as row painting and click handlers, works on captured copies and not on
 * the context.
 */
#include "screens/statistics/statistics_sections.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/loans/loan_statistics.h"
#include "screens/statistics/statistics_rules.h"
#include "screens/statistics/statistics_widgets.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_status.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace statistics_sections {

using namespace statistics_rules;
using namespace statistics_widgets;

namespace {

// Indexed with a modulo by summaryCard, so the list may change in length but must not become
// empty.
const QList<QColor> kAccents{QColor::fromRgba(0xFF6366F1), QColor::fromRgba(0xFF10B981), QColor::fromRgba(0xFF8B5CF6),
                             QColor::fromRgba(0xFFF59E0B), QColor::fromRgba(0xFF0EA5E9), QColor::fromRgba(0xFFEC4899)};
const QColor kGreen = QColor::fromRgba(0xFF10B981);
const QColor kOrange = QColor::fromRgba(0xFFF97316);
const QColor kRed = QColor::fromRgba(0xFFEF4444);
const QColor kSky = QColor::fromRgba(0xFF0EA5E9);
const QColor kIndigo = QColor::fromRgba(0xFF6366F1);
const QColor kAmber = QColor::fromRgba(0xFFF59E0B);

// A function and not a constant like the colours above, because the theme can change while the
// program runs. Painted rows call ink() on each repaint; labels keep the colour they were built
// with.
QColor primary() { return ThemeData::current().colors.primary; }
QColor ink() { return ThemeData::current().colors.onSurface; }

// The accessible description marks the label as a heading, which its size and weight convey to the
// eye alone.
QLabel* heading(const QString& text, QWidget* parent, bool large = false) {
    auto* l = textLabel(text, parent, large ? 16 : 14, 700, ink());
    l->setAccessibleDescription(QStringLiteral("heading"));
    return l;
}

// Puts widgets side by side with equal stretch, taking them over from whatever parent they had.
// The list must not hold a null pointer, as the widgets are used without a test.
QWidget* row(QList<QWidget*> widgets, QWidget* parent, int spacing = 8) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget* x : widgets) {
        x->setParent(w);
        h->addWidget(x, 1);
    }
    return w;
}

QWidget* badge(const QString& text, const QColor& accent, QWidget* parent) {
    auto* l = textLabel(text, parent, 12, 600, accent);
    l->setAlignment(Qt::AlignCenter);
    // The accent is split into its channels because the background needs it with an alpha of 36
    // out of 255, about 14 percent, while the text keeps the full colour.
    l->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 10px; padding: 2px 8px;")
                         .arg(accent.red())
                         .arg(accent.green())
                         .arg(accent.blue()));
    return l;
}

// A list row: grey icon, text (elided), optional second line and badge.
QWidget* listRow(const QString& icon, const QString& text, const std::optional<QString>& below,
                 const std::optional<QString>& badgeText, const QColor& accent, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(iconLabel(icon, muted(), 18, w));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = textLabel(text, w, 13, 500, ink());
    // Ignored makes the layout disregard the width the text would like, so that a long title can't
    // push the badge out or widen the card. The minimum of 40 keeps a little of the name visible
    // in a narrow row.
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    if (below) texts->addWidget(textLabel(*below, w, 11, 400, muted()));
    h->addLayout(texts, 1);
    if (badgeText) h->addWidget(badge(*badgeText, accent, w));
    // The row reads as one phrase, such as "Anna, 3 loans", and not as separate labels. The second
    // line isn't part of it.
    w->setAccessibleName(text + (badgeText ? QStringLiteral(", ") + *badgeText : QString()));
    return w;
}

StatsCard* card(QWidget* parent) { return new StatsCard(parent); }

QWidget* emptyNote(const QString& text, QWidget* parent) {
    auto* l = textLabel(text, parent, 13, 400, muted());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// Mini stats left (two fifths) and the list right (three fifths) with a divider, or stacked.
QWidget* sideBySide(const StatisticsSectionContext& c, QWidget* stats, QWidget* list, QWidget* parent) {
    auto* outer = card(parent);
    if (c.page && c.wide && list) {
        // The layout has no parent while it is filled. The widgets in it are moved to the card's
        // widget when addLayout attaches it, so the parent they were created with doesn't matter.
        auto* h = new QHBoxLayout;
        h->addWidget(stats, 2);
        auto* line = new QFrame(outer);
        line->setFrameShape(QFrame::VLine);
        h->addWidget(line);
        h->addWidget(list, 3);
        outer->content()->addLayout(h);
    } else {
        outer->content()->addWidget(stats);
        if (list) outer->content()->addWidget(list);
    }
    return outer;
}

// Stacks the rows under a heading. The rows are usually created before this block exists, so they
// are reparented here, which also makes them go away together with the block.
QWidget* listBlock(const QString& title, QList<QWidget*> rows, bool large, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(2);
    v->addWidget(heading(title, w, large));
    for (QWidget* r : rows) {
        r->setParent(w);
        v->addWidget(r);
    }
    return w;
}

}  // namespace

// The accent repeats after the sixth card: index 0 and index 6 get the same indigo. The index must
// not be negative, since the remainder would be negative too.
QWidget* summaryCard(const QString& title, const QString& value, const QString& icon, int index, QWidget* parent) {
    return new StatCard(title, value, icon, kAccents[index % kAccents.size()], parent);
}

// Shows the finished books per month as a line of key figures and a bar chart, or a hint when the
// months add up to 0. The buckets are computed once and feed the total, the best month, the chart
// and the accessible text, which therefore agree.
QWidget* monthlyProgress(const StatisticsSectionContext& c, QWidget* parent) {
    // QLocale's own names use an underscore, so "pt-BR" becomes "pt_BR". The tag is copied first
    // because replace() changes the string it is called on.
    const QLocale locale(QString(c.localeTag).replace(QLatin1Char('-'), QLatin1Char('_')));
    const QList<MonthBucket> buckets = monthlyBuckets(c.stats->finishedByMonth, c.today, locale);
    const qint64 total = bucketsTotal(buckets);
    if (total == 0) {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("monthlyProgressEmpty"));
        box->setAutoFillBackground(true);
        // The background goes through the palette and not a style sheet, which would be inherited
        // by the labels inside; setAutoFillBackground makes the plain widget paint it.
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, withAlpha(muted(), 30));
        box->setPalette(pal);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(16, 20, 16, 20);
        v->addWidget(iconLabel(QStringLiteral("insights"), muted(), 32, box), 0, Qt::AlignHCenter);
        auto* t = textLabel(c.translate("monthly_progress_empty"), box, 14, 500, ink());
        t->setAlignment(Qt::AlignCenter);
        v->addWidget(t);
        auto* hint = textLabel(c.translate("monthly_progress_empty_hint"), box, 12, 400, muted());
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        v->addWidget(hint);
        return box;
    }
    // Comes after the test for a total of 0 on purpose: a total other than 0 means that there is
    // at least one bucket, so the result can be used as an index without testing for -1.
    const int best = bestBucket(buckets);
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("monthlyProgressCard"));
    auto* summary = new QHBoxLayout;
    // Makes one "label: value" pair as a widget of its own, so that the spacing inside the pair
    // stays tighter than the spacing between pairs.
    const auto item = [&](const QString& label, const QString& value) {
        auto* w = new QWidget(outer);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        h->addWidget(textLabel(label + QStringLiteral(": "), w, 12, 400, muted()));
        h->addWidget(textLabel(value, w, 13, 700, ink()));
        return w;
    };
    summary->addWidget(item(c.translate("monthly_progress_total"), QString::number(total)));
    summary->addSpacing(16);
    summary->addWidget(item(c.translate("monthly_progress_best"),
                            buckets[best].label + QStringLiteral(" (") + QString::number(buckets[best].count) + ")"));
    summary->addStretch(1);
    outer->content()->addLayout(summary);
    outer->content()->addWidget(new MonthlyBarChart(buckets, c.translate("books"), outer));
    outer->setAccessibleName(monthlyAccessibleText(c.translate("stat_a11y_monthly_progress_chart"), buckets));
    return outer;
}

// Builds the insight cards in the order of `insightOrder`, leaving out the hidden ones. A card
// without a figure is still shown, with the "no data" text handed to it.
QWidget* readingInsights(const StatisticsSectionContext& c, QWidget* parent) {
    const LibraryStatistics& s = *c.stats;
    const QString noData = c.translate("insight_no_data");
    // Keeps "no value" apart from 0: an empty optional stays empty, while 0 becomes the text "0".
    const auto text = [](std::optional<qint64> v) { return v ? std::optional<QString>(QString::number(*v)) : std::nullopt; };
    const auto avg = averageReadingDays(s.timedCount, s.timedDaysSum);
    // The count for the calendar year of `today`, not for the last twelve months. A count of 0 is
    // turned into "no data" below.
    const qint64 year = finishedInYear(s.finishedByMonth, c.today.year());
    // Passed on as it is, unlike the page and year counts, since 0 has a meaning here: the latest
    // book was finished today.
    const auto since = daysSince(s.latestFinish, c.now);
    QList<QWidget*> cards;
    // The loop follows the stored order and not a fixed list, and a key that matches no branch
    // leaves `w` null and adds no card. A new insight therefore needs both a branch here and its
    // key in the order.
    for (const QString& key : c.insightOrder) {
        if (c.hiddenInsights.contains(key)) continue;
        QWidget* w = nullptr;
        if (key == "avg_reading_time")
            w = new InsightCard("timer", text(avg), c.translate("avg_reading_time"), c.translate("days"), kSky,
                                c.translate("avg_reading_time_desc").replace("%1", QString::number(s.timedCount)), noData);
        else if (key == "total_pages")
            w = new InsightCard("menu_book", s.pagesRead >= 1 ? text(s.pagesRead) : std::nullopt,
                                c.translate("total_pages_read"), c.translate("pages_suffix"), QColor::fromRgba(0xFF8B5CF6),
                                c.translate("total_pages_read_desc"), noData);
        else if (key == "books_finished_year")
            w = new InsightCard("calendar_today", year >= 1 ? text(year) : std::nullopt, c.translate("books_finished_year"),
                                c.translate("books_suffix"), kOrange,
                                c.translate("books_finished_year_desc").replace("%1", QString::number(c.today.year())),
                                noData);
        else if (key == "days_since_last")
            w = new InsightCard("schedule", text(since), c.translate("days_since_last"), c.translate("days_ago_suffix"),
                                QColor::fromRgba(0xFF14B8A6), c.translate("days_since_last_desc"), noData);
        // The untranslated key stays on the widget, so that a card can be told apart whatever the
        // language.
        if (w) w->setProperty("insightKey", key);
        if (w) cards.append(w);
    }
    return new StatGrid(cards, insightColumns, parent);
}

// Shows the fastest read and the current reading streak, and below them a button that leads to the
// fastest book when there is one.
QWidget* personalRecords(const StatisticsSectionContext& c, QWidget* parent) {
    const LibraryStatistics& s = *c.stats;
    const QString noData = c.translate("insight_no_data");
    // A streak of 0 is shown as "no data" and not as a figure; from 1 day on the number appears.
    const int streak = readingStreak(s.readingSpans, c.today);
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    // Whether there is a fastest read is decided by `fastest` and not by the value of
    // `fastestDays`, so a record of 0 days would still be shown as a record.
    QList<QWidget*> cards{
        new InsightCard("speed", s.fastest ? std::optional<QString>(QString::number(s.fastestDays)) : std::nullopt,
                        c.translate("fastest_read"), c.translate("days"), kGreen, c.translate("fastest_read_desc"), noData),
        new InsightCard("local_fire_department", streak >= 1 ? std::optional<QString>(QString::number(streak)) : std::nullopt,
                        c.translate("reading_streak"), c.translate("reading_streak_suffix"), kRed,
                        c.translate("reading_streak_desc"), noData)};
    // The keys are set by position, so they must be moved along when the order of the cards in the
    // list above changes.
    cards[0]->setProperty("recordKey", "fastest_read");
    cards[1]->setProperty("recordKey", "reading_streak");
    v->addWidget(new StatGrid(cards, insightColumns, w));
    if (s.fastest) {
        const QString title = s.fastest->title;
        auto* mention = new QPushButton(w);
        mention->setObjectName(QStringLiteral("fastestBookMention"));
        mention->setFlat(true);
        mention->setIcon(material_icon::icon("speed", kGreen, 16));
        mention->setText(c.translate("fastest_book") + QStringLiteral(": ") + title);
        mention->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; text-align: left;"
                                              " font-weight: 600; text-decoration: underline; border: none; padding: 4px; }")
                                   .arg(kGreen.name()));
        mention->setAccessibleName(c.translate("stat_a11y_view_book").replace("%1", title));
        mention->setCursor(Qt::PointingHandCursor);
        // The navigator and the location are passed to the coroutine as parameters, not captured
        // by it. Parameters are copied into the coroutine's frame, whereas the captures of a
        // temporary lambda are gone once the call expression ends, which can be before the awaited
        // push is done.
        ShellNavigator* nav = c.navigator;
        const QString id = s.fastest->id;
        // Without a navigator or a book id the title is still shown, but the button is left
        // unconnected.
        if (nav && !id.isEmpty())
            QObject::connect(mention, &QPushButton::clicked, mention,
                             [nav, id] { zone::spawn([](ShellNavigator* n, QString loc) -> QCoro::Task<> {
                                 co_await n->push(loc);
                             }(nav, QStringLiteral("/books/") + id)); });
        v->addWidget(mention, 0, Qt::AlignLeft);
    }
    return w;
}

// Lists shelves and collections with their average rating as stars, in the order given by
// sortedByAverage. A kind without groups gets no block, and if both are without, an empty card is
// returned.
QWidget* ratingByGroup(const StatisticsSectionContext& c, QWidget* parent) {
    const auto shelves = sortedByAverage(ratingGroups(c.stats->shelfRatings, c.translate));
    const auto collections = sortedByAverage(ratingGroups(c.stats->collectionRatings, c.translate));
    auto* outer = card(parent);
    const QString localeTag = c.localeTag;
    const TranslateFn translate = c.translate;
    // Builds one heading with its list. `title` is a translation key: it is translated for the
    // heading and used unchanged as the list's object name.
    const auto block = [&](const QString& title, const QList<RatingGroup>& groups) {
        outer->content()->addWidget(heading(translate(title), outer));
        // The rows are painted and hold no labels, so a screen reader gets its text from here. The
        // rating goes through the same starsOf and formatRating calls as in the painting, which
        // keeps the spoken and the drawn number equal.
        QStringList texts;
        for (const auto& g : groups) {
            const QString rated = translate("rating_by_group_rated_books").replace("%1", QString::number(g.ratedCount));
            texts.append(g.name + QStringLiteral(", ") +
                         translate("stat_a11y_star_rating").replace("%1", formatRating(localeTag, starsOf(g.average))) +
                         QStringLiteral(", ") + rated);
        }
        // The callback runs on each repaint, long after this function has returned, so the groups,
        // the locale tag and the translation function are captured by value.
        auto* list = new PaintedRowList(texts, 32, [groups, localeTag, translate](QPainter& p, const QRect& r, int i) {
            const RatingGroup& g = groups[i];
            const double stars = starsOf(g.average);
            QFont f = p.font();
            f.setPixelSize(13);
            p.setFont(f);
            const QString rated = translate("rating_by_group_rated_books").replace("%1", QString::number(g.ratedCount));
            QFont small = f;
            small.setPixelSize(11);
            // The row is measured from the right. With a right edge of 399 and a `ratedWidth` of
            // 60, `right` is 339; 32 pixels for the number and 5 stars of 18 put `starsLeft` at
            // 339 - 32 - 90 = 217, and the name gets 217 - 0 - 8 = 209 pixels and is elided beyond
            // that. A longer count text takes its space from the name, and the stars move left.
            const int ratedWidth = QFontMetrics(small).horizontalAdvance(rated) + 8;
            const QString number = formatRating(localeTag, stars);
            const int right = r.right() - ratedWidth;
            const int numberWidth = 32;
            const int starsLeft = right - numberWidth - 5 * 18;
            p.setPen(ink());
            p.drawText(QRect(r.left(), r.top(), starsLeft - r.left() - 8, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(f).elidedText(g.name, Qt::ElideRight, starsLeft - r.left() - 8));
            const QList<StarKind> kinds = starKinds(stars);
            // Reads five entries, so starKinds has to return at least that many for the stars
            // given.
            for (int k = 0; k < 5; ++k) {
                const QString icon = kinds[k] == StarKind::Full   ? "star"
                                     : kinds[k] == StarKind::Half ? "star_half"
                                                                  : "star_border";
                // Centres the 18 pixel star in the row: in a row of 32 pixels it starts 7 below
                // the top. Dividing by 2.0 keeps the half pixel when the row height is odd.
                material_icon::paint(p, QRectF(starsLeft + k * 18, r.top() + (r.height() - 18) / 2.0, 18, 18), icon, kAmber, 18);
            }
            // The bold font is a copy, so `f` and `small` keep their normal weight. The painter
            // ends the row with `small`, and the next row again sets its size from the start, so
            // no boldness is carried over.
            QFont semi = f;
            semi.setWeight(QFont::DemiBold);
            p.setFont(semi);
            p.setPen(kAmber);
            p.drawText(QRect(right - numberWidth + 2, r.top(), numberWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft, number);
            p.setFont(small);
            p.setPen(muted());
            p.drawText(QRect(right, r.top(), ratedWidth, r.height()), Qt::AlignVCenter | Qt::AlignRight, rated);
        }, outer);
        list->setObjectName(title);
        outer->content()->addWidget(list);
    };
    if (!shelves.isEmpty()) block(QStringLiteral("rating_by_group_shelves"), shelves);
    // The gap separates two blocks and would be stray space above or below a single one.
    if (!shelves.isEmpty() && !collections.isEmpty()) outer->content()->addSpacing(12);
    if (!collections.isEmpty()) block(QStringLiteral("rating_by_group_collections"), collections);
    return outer;
}

// Draws the ring of reading statuses and a legend below it. Both are built from the same slices,
// so the order, the colours and the rounded shares in the legend belong to what the ring was
// given.
QWidget* statusChart(const StatisticsSectionContext& c, QWidget* parent) {
    const QList<StatusSlice> slices = statusSlices(*c.stats);
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("statusChartCard"));
    outer->content()->addWidget(new StatusRing(slices, outer));
    auto* legend = new QWidget(outer);
    auto* grid = new QGridLayout(legend);
    grid->setContentsMargins(0, 0, 0, 0);
    QList<std::pair<QString, qint64>> items;
    int i = 0;
    for (const StatusSlice& s : slices) {
        const QString label = book_status::readingStatusLabel(c.translate, s.status);
        // Collected with the translated label while the legend is built, for the accessible text
        // of the whole card.
        items.append({label, s.count});
        auto* entry = new QWidget(legend);
        auto* h = new QHBoxLayout(entry);
        h->setContentsMargins(0, 0, 0, 0);
        auto* swatch = new QLabel(entry);
        swatch->setFixedSize(12, 12);
        swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(s.colour.name()));
        h->addWidget(swatch);
        auto* text = textLabel(legendText(label, s.count, s.roundedShare), entry, 12, 400, ink());
        // Wrapping together with the ignored width lets a long translation break into lines inside
        // its half of the grid and not widen the card.
        text->setWordWrap(true);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(text, 1);
        // Two entries to a row: the third, with i = 2, goes to row 1, column 0.
        grid->addWidget(entry, i / 2, i % 2);
        ++i;
    }
    outer->content()->addWidget(legend);
    outer->setAccessibleName(countsAccessibleText(c.translate("stat_a11y_reading_status_chart"), items));
    return outer;
}

// Ranks up to ten authors by number of books, with a bar that compares them with the first. The
// list is a copy, as the figures behind the context are read-only and are used by other sections.
QWidget* topAuthors(const StatisticsSectionContext& c, QWidget* parent) {
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("topAuthorsCard"));
    QList<StatCount> authors = c.stats->topAuthors;
    // A stable sort leaves authors with equal counts in the order in which they arrived, so that
    // ties don't change places from one build to the next. Cutting to ten must come after it, or a
    // high count further down would be lost.
    std::stable_sort(authors.begin(), authors.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    authors = authors.mid(0, 10);
    if (authors.isEmpty()) {
        outer->content()->addWidget(emptyNote(c.translate("no_author_data"), outer));
        return outer;
    }
    // The first author has the highest count after the sort. Reading it needs the test for an
    // empty list above.
    const qint64 maxCount = authors.first().count;
    QList<std::pair<QString, qint64>> items;
    for (int i = 0; i < authors.size(); ++i) {
        const int rank = i + 1;
        const QColor colour = rankColour(rank, primary());
        items.append({authors[i].key, authors[i].count});
        auto* r = new QWidget(outer);
        auto* h = new QHBoxLayout(r);
        h->setContentsMargins(0, 2, 0, 2);
        // The first three ranks get a trophy in their colour, the others a number. The cast to
        // QWidget gives both branches of the conditional one type.
        QWidget* rankBadge = rank <= 3 ? static_cast<QWidget*>(iconLabel("emoji_events", colour, 18, r))
                                       : textLabel(QString::number(rank), r, 12, 600, muted());
        rankBadge->setFixedWidth(24);
        // This cast isn't checked at run time, so both branches above must go on returning a
        // QLabel.
        static_cast<QLabel*>(rankBadge)->setAlignment(Qt::AlignCenter);
        h->addWidget(rankBadge);
        auto* name = textLabel(authors[i].key, r, 13, rank <= 3 ? 600 : 400, ink());
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(name, 1);
        auto* bar = new QProgressBar(r);
        bar->setFixedSize(64, 6);
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        // Relative to the leading author and not to the whole library: if the first has 12 books,
        // one with 3 gets 0.25 of the bar, set as 250.
        bar->setValue(static_cast<int>(barFraction(authors[i].count, maxCount) * 1000));
        const QColor track = withAlpha(ink(), 15);
        // The colours are written out as channels to carry an alpha: the track uses that of
        // `track`, the filled part a fixed 178 of 255, about 70 percent.
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(%1,%2,%3,%4); border: none; border-radius: 3px; }"
                                          " QProgressBar::chunk { background: rgba(%5,%6,%7,178); border-radius: 3px; }")
                               .arg(track.red()).arg(track.green()).arg(track.blue()).arg(track.alpha())
                               .arg(colour.red()).arg(colour.green()).arg(colour.blue()));
        h->addWidget(bar);
        auto* count = textLabel(QString::number(authors[i].count), r, 13, 600, colour);
        count->setMinimumWidth(28);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(count);
        outer->content()->addWidget(r);
    }
    outer->setAccessibleName(countsAccessibleText(c.translate("stat_a11y_top_authors_chart"), items));
    return outer;
}

// Groups the publication years into decades and draws them as a chart. When no decade comes out, a
// note takes the place of the chart, which thus isn't created with an empty list.
QWidget* publicationTimeline(const StatisticsSectionContext& c, QWidget* parent) {
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("timelineCard"));
    const QList<DecadeCount> list = decades(c.stats->years);
    if (list.isEmpty()) {
        outer->content()->addWidget(emptyNote(c.translate("no_pub_year_data"), outer));
        return outer;
    }
    outer->content()->addWidget(new TimelineChart(list, c.translate("stat_chart_books_count"), outer));
    outer->setAccessibleName(decadesAccessibleText(c.translate("stat_a11y_publication_timeline"), list));
    return outer;
}

// Shows four loan figures and, below them, the top borrowers and the most lent titles. On a wide
// page the two lists stand side by side, elsewhere one below the other; a list without entries is
// left out together with its heading.
QWidget* loanStatistics(const StatisticsSectionContext& c, QWidget* parent) {
    const LoanFigures f = loanFigures(*c.stats);
    const bool large = c.page && c.wide;
    auto* stats = row({new MiniStat(c.translate("total_loans"), QString::number(f.total), "swap_horiz", kIndigo, large),
                       new MiniStat(c.translate("active_loans"), QString::number(f.active), "arrow_upward", kOrange, large),
                       new MiniStat(c.translate("return_rate"), loan_statistics::formatReturnRate(f.returnRate),
                                    "check_circle", kGreen, large),
                       new MiniStat(c.translate("avg_duration"),
                                    loan_statistics::formatAvgDuration(f.avgDuration, c.translate("avg_duration_under_one_day")),
                                    "timer", kSky, large)},
                      parent);
    stats->setObjectName(QStringLiteral("loanFigures"));
    // Stands in for a borrower whose key is empty, so that the row isn't left without a name.
    const QString unknown = c.translate("stat_unknown_contact");
    // The rows are collected before the blocks exist and start out as children of `parent`;
    // listBlock takes them over.
    QList<QWidget*> borrowers, titles;
    for (const StatCount& b : c.stats->topBorrowers)
        borrowers.append(listRow("person", b.key.isEmpty() ? unknown : b.key, std::nullopt,
                                 QString::number(b.count) + QLatin1Char(' ') + c.translate("loans_label"), kIndigo, parent));
    for (const StatCount& t : c.stats->topLentTitles)
        titles.append(listRow("book", t.key.isEmpty() ? unknown : t.key, std::nullopt,
                              QString::number(t.count) + QLatin1Char('x'), kOrange, parent));
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("loanStatisticsCard"));
    outer->content()->addWidget(stats);
    // Null stands for "nothing to show" and is tested before the block is added to a layout.
    QWidget* b = borrowers.isEmpty() ? nullptr : listBlock(c.translate("top_borrowers"), borrowers, large, outer);
    QWidget* t = titles.isEmpty() ? nullptr : listBlock(c.translate("most_lent_books"), titles, large, outer);
    if (large) {
        auto* h = new QHBoxLayout;
        // The gap is needed between two lists. With one of them missing, the other uses the full
        // width.
        h->setSpacing(b && t ? 24 : 0);
        if (b) h->addWidget(b, 1);
        if (t) h->addWidget(t, 1);
        outer->content()->addLayout(h);
    } else {
        if (b) outer->content()->addWidget(b);
        if (t) outer->content()->addWidget(t);
    }
    return outer;
}

// Shows the number of borrowed books and the first of them as a list, arranged by sideBySide.
QWidget* borrowedStatistics(const StatisticsSectionContext& c, QWidget* parent) {
    const bool large = c.page && c.wide;
    auto* stat = new MiniStat(c.translate("books_borrowed"), QString::number(c.stats->borrowedCount), "arrow_downward",
                              QColor::fromRgba(0xFF8B5CF6), large, parent);
    QWidget* list = nullptr;
    if (!c.stats->firstBorrowed.isEmpty()) {
        QList<QWidget*> rows;
        for (const StatBook& b : c.stats->firstBorrowed)
            rows.append(listRow("book", b.title, b.author, std::nullopt, kIndigo, parent));
        list = listBlock(c.translate("borrowed_books_list"), rows, large, parent);
    } else if (!large) {
        list = emptyNote(c.translate("no_borrowed_books"), parent);
    }
    auto* w = sideBySide(c, stat, list, parent);
    w->setObjectName(QStringLiteral("borrowedStatisticsCard"));
    return w;
}

// Shows the number of shelves and of placements on them, with the top shelves as a list. Without
// top shelves the list stays null, and sideBySide shows the two figures alone.
QWidget* shelfStatistics(const StatisticsSectionContext& c, QWidget* parent) {
    const bool large = c.page && c.wide;
    auto* stats = row({new MiniStat(c.translate("total_shelves"), QString::number(c.stats->shelfCount), "view_list", kIndigo, large),
                       new MiniStat(c.translate("books_in_shelves"), QString::number(c.stats->shelfPlacements),
                                    "library_books", kGreen, large)},
                      parent);
    QWidget* list = nullptr;
    if (!c.stats->topShelves.isEmpty()) {
        QList<QWidget*> rows;
        for (const StatCount& s : c.stats->topShelves)
            rows.append(listRow("label", s.key, std::nullopt, QString::number(s.count), kIndigo, parent));
        list = listBlock(c.translate("top_shelves"), rows, large, parent);
    }
    auto* w = sideBySide(c, stats, list, parent);
    w->setObjectName(QStringLiteral("shelfStatisticsCard"));
    return w;
}

// Has two quite different forms. On the page it is a card with two figures and the five largest
// collections; elsewhere it is three cards and a painted progress list of the whole set. The forms
// use different object names and share the name lookup that turns source and name into the text
// shown.
QWidget* collectionStatistics(const StatisticsSectionContext& c, QWidget* parent) {
    const QList<CollectionFigures>& all = c.stats->collections;
    const TranslateFn translate = c.translate;
    if (c.page) {
        qint64 books = 0;
        // Adds up the totals of the collections without looking for overlap: totals of 12 and 8
        // give 20, even if the same book is in both.
        for (const auto& x : all) books += x.totalBooks;
        const bool large = c.wide;
        auto* stats = row({new MiniStat(translate("total_collections"), QString::number(all.size()),
                                        "collections_bookmark", kIndigo, large),
                           new MiniStat(translate("books_in_collections"), QString::number(books), "library_books", kGreen,
                                        large)},
                          parent);
        QWidget* list = nullptr;
        const auto top = largestCollections(all, 5);
        if (!top.isEmpty()) {
            QList<QWidget*> rows;
            for (const auto& x : top) {
                std::optional<QString> below;
                // An empty description is treated like a missing one, which avoids a blank second
                // line in the row.
                if (x.description && !x.description->isEmpty()) below = x.description;
                rows.append(listRow("bookmark", collection_display::collectionDisplayName(translate, x.source, x.name), below,
                                    QString::number(x.totalBooks), kIndigo, parent));
            }
            list = listBlock(translate("top_collections"), rows, large, parent);
        }
        auto* w = sideBySide(c, stats, list, parent);
        w->setObjectName(QStringLiteral("collectionStatisticsCard"));
        return w;
    }
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("collectionStatisticsTab"));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    QList<QWidget*> cards{new StatCard(translate("stat_total_collections"), QString::number(all.size()),
                                       "collections_bookmark", kIndigo),
                          new StatCard(translate("stat_avg_collection_completion"),
                                       oneDecimalPercent(averageCompletion(all)), "trending_up", kSky),
                          new StatCard(translate("stat_completed_collections"), QString::number(completedCount(all)),
                                       "check_circle", kGreen)};
    // Three columns from a width of 480 on, otherwise one; nothing in between, since two columns
    // would leave the third card alone in its row.
    v->addWidget(new StatGrid(cards, [](int width) { return width >= 480 ? 3 : 1; }, w));
    const QList<CollectionFigures> sorted = sortedByCompletion(all);
    // The spoken text of the painted rows, built from `sorted` so that entry i describes the row
    // that the callback paints for i.
    QStringList texts;
    for (const auto& x : sorted)
        texts.append(collection_display::collectionDisplayName(translate, x.source, x.name) + QStringLiteral(", ") +
                     QString::number(x.ownedBooks) + " / " + QString::number(x.totalBooks));
    auto* outer = card(w);
    // The sorted list is captured by value because painting goes on after the context is gone. A
    // row is 58 pixels high: the name line starts at 4, the bar at 30, and the optional line with
    // the read books covers 38 to 54.
    auto* list = new PaintedRowList(texts, 58, [sorted, translate](QPainter& p, const QRect& r, int i) {
        const CollectionFigures& x = sorted[i];
        const bool complete = isComplete(x);
        const double done = completion(x);
        QFont f = p.font();
        f.setPixelSize(13);
        p.setFont(f);
        const QRect line(r.left(), r.top() + 4, r.width(), 20);
        material_icon::paint(p, QRectF(line.left(), line.top(), 18, 18), complete ? "check_circle" : "bookmark_border",
                             complete ? kGreen : muted(), 18);
        const QString counts = QString::number(x.ownedBooks) + " / " + QString::number(x.totalBooks);
        // The counts are measured first and the name gets what is left: in a line of 400 pixels
        // with counts of 50, that is 400 - 24 - 50 - 8 = 318. A long name is elided there and
        // can't run into the counts.
        const int countsWidth = QFontMetrics(f).horizontalAdvance(counts) + 4;
        p.setPen(ink());
        const QString name = collection_display::collectionDisplayName(translate, x.source, x.name);
        p.drawText(QRect(line.left() + 24, line.top(), line.width() - 24 - countsWidth - 8, 18), Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(name, Qt::ElideRight, line.width() - 24 - countsWidth - 8));
        p.setPen(muted());
        p.drawText(QRect(line.right() - countsWidth, line.top(), countsWidth, 18), Qt::AlignVCenter | Qt::AlignRight, counts);
        // Rounded down, so that a share of 0.995 reads 99% and an unfinished collection doesn't
        // appear as 100%.
        const QString pct = QString::number(static_cast<qint64>(std::floor(done * 100))) + "%";
        // The 52 pixels left free hold the percentage: a gap of 4 and a text box of 48, which ends
        // at the right edge of the row.
        const QRectF track(r.left(), r.top() + 30, r.width() - 52, 6);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 3, 3);
        p.fillPath(trackPath, withAlpha(ink(), 20));
        QPainterPath fill;
        // The share is clamped for the bar, so that a value above 1 can't paint beyond the track.
        fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * std::clamp(done, 0.0, 1.0), 6), 3, 3);
        p.fillPath(fill, complete ? kGreen : kSky);
        QFont small = f;
        small.setPixelSize(11);
        p.setFont(small);
        p.drawText(QRectF(track.right() + 4, r.top() + 24, 48, 18), Qt::AlignVCenter | Qt::AlignRight, pct);
        if (x.readBooks > 0) {
            p.setPen(muted());
            p.drawText(QRect(r.left() + 24, r.top() + 38, r.width() - 24, 16), Qt::AlignVCenter,
                       translate("stat_collection_read").replace("%1", QString::number(x.readBooks)));
        }
    }, outer);
    list->setObjectName(QStringLiteral("collectionProgressList"));
    outer->content()->addWidget(list);
    v->addWidget(outer);
    return w;
}

// Shows the counters of the operation log, a health line with a coloured dot and a button that
// opens the log itself.
QWidget* operationLog(const StatisticsSectionContext& c, QWidget* parent) {
    const OperationLogFigures& log = c.stats->operationLog;
    const bool large = c.page && c.wide;
    auto* outer = card(parent);
    outer->setObjectName(QStringLiteral("operationLogCard"));
    outer->content()->addWidget(row({new MiniStat(QStringLiteral("Total"), QString::number(log.total), "sync", kIndigo, large),
                                     new MiniStat(c.translate("today"), QString::number(log.today), "today", kSky, large),
                                     new MiniStat(c.translate("stat_oplog_pending"), QString::number(log.pending),
                                                  "hourglass_empty", kOrange, large),
                                     new MiniStat(c.translate("errors"), QString::number(log.failed), "error_outline",
                                                  kRed, large)},
                                    outer));
    // The health value picks both the sentence and the colour of the dot, which therefore can't
    // contradict each other. The error text names the failed operations, the warning text the
    // pending ones.
    const Health health = operationLogHealth(log);
    const QString text = health == Health::Error     ? c.translate("stat_oplog_health_error").replace("%1", QString::number(log.failed))
                         : health == Health::Warning ? c.translate("stat_oplog_health_warning").replace("%1", QString::number(log.pending))
                                                     : c.translate("stat_oplog_health_ok");
    const QColor dot = health == Health::Error ? kRed : health == Health::Warning ? kOrange : kGreen;
    auto* healthRow = new QHBoxLayout;
    auto* dotLabel = new QLabel(outer);
    const int d = large ? 12 : 10;
    dotLabel->setFixedSize(d, d);
    // Half the side as radius makes the square label a circle: 6 for a dot of 12, 5 for one of 10.
    dotLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(dot.name()).arg(d / 2));
    healthRow->addWidget(dotLabel);
    auto* healthText = textLabel(text, outer, large ? 14 : 13, 500, ink());
    healthText->setObjectName(QStringLiteral("operationLogHealth"));
    healthRow->addWidget(healthText, 1);
    outer->content()->addLayout(healthRow);
    // Says how many entity types there are, not which. With none, the line is left out and no "0"
    // is shown.
    if (!log.entityTypes.isEmpty()) {
        auto* types = textLabel(QString::number(log.entityTypes.size()) + QLatin1Char(' ') + c.translate("stat_oplog_entity_types"),
                                outer, 12, 400, muted());
        types->setObjectName(QStringLiteral("operationLogEntityTypes"));
        outer->content()->addWidget(types);
    }
    auto* link = new QPushButton(material_icon::icon("arrow_forward", primary(), 16), c.translate("stat_oplog_view_details"), outer);
    link->setObjectName(QStringLiteral("operationLogLink"));
    link->setFlat(true);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; text-align: left;"
                                      " font-weight: 600; padding: 4px; }").arg(primary().name()));
    ShellNavigator* nav = c.navigator;
    // Without a navigator the button is shown but does nothing.
    if (nav)
        QObject::connect(link, &QPushButton::clicked, link, [nav] {
            zone::spawn([](ShellNavigator* n) -> QCoro::Task<> {
                // As a named local the string lives in the coroutine's frame until the awaited
                // push is done. The navigator comes in as a parameter for the same reason, and not
                // as a capture.
                const QString location = QStringLiteral("/operation-log");
                co_await n->push(location);
            }(nav));
        });
    outer->content()->addWidget(link, 0, Qt::AlignLeft);
    return outer;
}

// Shows revenue, number of sales and average price. The two amounts are formatted with the locale
// and the currency symbol from the context, while the number of sales is written as a plain
// figure.
QWidget* salesStatistics(const StatisticsSectionContext& c, QWidget* parent) {
    const SalesFigures& s = c.stats->sales;
    // One row of three; one below the other where a row would cut the amounts.
    QList<QWidget*> cards{new StatCard(c.translate("total_revenue"), formatMoney(s.totalRevenue, c.localeTag, c.currencySymbol),
                                       "euro", kGreen),
                          new StatCard(c.translate("sales_count"), QString::number(s.salesCount), "shopping_cart", kSky),
                          new StatCard(c.translate("average_price"), formatMoney(s.averagePrice, c.localeTag, c.currencySymbol),
                                       "price_check", kIndigo)};
    auto* w = new StatGrid(cards, [](int width) { return width >= 480 ? 3 : 1; }, parent);
    w->setObjectName(QStringLiteral("salesStatistics"));
    return w;
}

// Shown in place of the statistics when there are no books: an icon, a title and a hint to add
// some. The stretches above and below keep the group in the middle of the height.
QWidget* emptyState(const TranslateFn& translate, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("statisticsEmptyState"));
    auto* v = new QVBoxLayout(w);
    v->addStretch(1);
    auto* badgeIcon = iconLabel("analytics", primary(), 40, w, true);
    badgeIcon->setFixedSize(88, 88);
    // A radius of 44 on a square of 88 gives a circle, tinted with the theme's primary colour at
    // an alpha of 36 out of 255.
    badgeIcon->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 44px;")
                                 .arg(primary().red()).arg(primary().green()).arg(primary().blue()));
    v->addWidget(badgeIcon, 0, Qt::AlignHCenter);
    auto* title = textLabel(translate("no_books_analyze"), w, 18, 700, ink());
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto* hint = textLabel(translate("add_books_for_stats"), w, 13, 400, muted());
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    v->addWidget(hint);
    v->addStretch(1);
    return w;
}

// Shows the load error with a button that runs `retry`. The function must be callable: it is
// invoked without a test, and an empty std::function would throw.
QWidget* errorState(const TranslateFn& translate, std::function<void()> retry, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("statisticsErrorState"));
    auto* v = new QVBoxLayout(w);
    v->addStretch(1);
    v->addWidget(iconLabel("error_outline", kRed, 40, w), 0, Qt::AlignHCenter);
    auto* title = textLabel(translate("stat_load_error"), w, 16, 600, ink());
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    v->addWidget(title);
    auto* button = new QPushButton(translate("retry"), w);
    button->setObjectName(QStringLiteral("statisticsRetry"));
    // The callback is copied into the connection, since the parameter is gone when the button is
    // clicked. With `w` as context the connection ends together with the widget.
    QObject::connect(button, &QPushButton::clicked, w, [retry] { retry(); });
    v->addWidget(button, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return w;
}

}  // namespace statistics_sections
