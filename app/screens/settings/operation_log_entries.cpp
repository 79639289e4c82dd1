/*
 * Holds a page of log entries for a list view and draws each row as a rounded card that can open
 * to show more. The delegate takes entries and their expanded state straight from the model by row
 * number, so the view has to show that model without a proxy that reorders rows. sizeHint and
 * paint both lay a card out through bodyFor, which picks the texts and measures the wrapped ones.
 * The two must add up the same heights in the same order, or text is cut off or leaves gaps.
 */
#include "screens/settings/operation_log_entries.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "state/ui_text.h"
#include "screens/settings/operation_log_rules.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// Pixels. The margin lies outside the card's outline and the padding inside it, so the usable
// width is the row width less 2 * 4 + 2 * 12 = 32.
constexpr int kCardMargin = 4;
constexpr int kPad = 12;
constexpr int kHeaderHeight = 28;
constexpr int kGap = 8;
constexpr int kSummaryHeight = 20;

QString qs(const std::string& s) { return QString::fromStdString(s); }

QFont sized(QFont f, int pixels, bool bold = false) {
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont monoFont(int pixels) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    return f;
}

// Lines may break at any character, so long text without spaces still fits. The result holds only
// if paint draws with the same wrap flag, font and width; the 100000 is just room to grow.
int wrappedHeight(const QString& text, const QFont& font, int width) {
    if (text.isEmpty() || width <= 0) return 0;
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWrapAnywhere, text).height();
}

// What is drawn below the header: the time (narrow cards), the summary line, the payload box
// and the error.
struct CardBody {
    bool timeBelow = false;
    QString summary;
    QString payload;
    QString error;
    // A height of 0 means the block is absent: sizeHint and paint test the heights, not the texts.
    int payloadHeight = 0;
    int errorHeight = 0;
};

CardBody bodyFor(const corewire::CoreOperationLogEntry& e, bool expanded, int inner, const QFont& font, const TranslateFn& translate) {
    CardBody b;
    b.timeBelow = !OperationLogEntryDelegate::timeInHeader(inner, font);
    if (e.payload) b.summary = operation_log_rules::payloadSummary(qs(*e.payload), translate);
    if (!expanded) return b;
    if (e.payload) {
        b.payload = operation_log_rules::payloadDetails(qs(*e.payload), translate);
        // The text sits in a box with 8 px of padding on each side, so it wraps at inner - 16 and
        // the box is 16 px taller than the text: three 15 px lines give 61.
        b.payloadHeight = wrappedHeight(b.payload, sized(font, 12), inner - 2 * kGap) + 2 * kGap;
    }
    if (e.errorMessage) {
        b.error = qs(*e.errorMessage);
        b.errorHeight = wrappedHeight(b.error, sized(font, 13), inner);
    }
    return b;
}

}  // namespace

void OperationLogEntriesModel::setEntries(const std::vector<corewire::CoreOperationLogEntry>& entries) {
    beginResetModel();
    _entries = entries;
    endResetModel();
}

void OperationLogEntriesModel::toggleExpanded(int row) {
    if (row < 0 || row >= rowCount()) return;
    // Expansion is stored by entry id, not by row, so an entry stays open when a new page moves it
    // to another row.
    const int id = entry(row).id;
    if (!_expanded.remove(id)) _expanded.insert(id);
    emit dataChanged(index(row), index(row));
}

// Unlike toggleExpanded this has no range check: a bad row makes vector::at in entry() throw.
bool OperationLogEntriesModel::isExpanded(int row) const { return _expanded.contains(entry(row).id); }

int OperationLogEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant OperationLogEntriesModel::data(const QModelIndex& index, int role) const {
    // An index kept from a longer page can point past the end of a shorter one, where entry()
    // would throw.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const corewire::CoreOperationLogEntry& e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole: return operation_log_rules::entityLabel(qs(e.entityType), _translate);
    case Qt::AccessibleTextRole: return operation_log_rules::accessibleLabel(e, ui_text::locale(), _translate);
    case Qt::ToolTipRole: return {};
    case ExpandedRole: return isExpanded(index.row());
    case EntryIdRole: return e.id;
    default: return {};
    }
}

bool OperationLogEntryDelegate::timeInHeader(int innerWidth, const QFont& font) {
    // QFontInfo gives the pixel size in use even when the font was set in points, where
    // QFont::pixelSize() is -1. At 14 px the time needs 420 px of inner width, at 21 px 630; the
    // 0.5 floor keeps the limit from falling below 210.
    const qreal scale = QFontInfo(font).pixelSize() / 14.0;
    return innerWidth >= 420 * std::max(scale, 0.5);
}

QSize OperationLogEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // With an empty rectangle there is no width to wrap against, so the height is worked out for a
    // 360 px row.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    const int inner = width - 2 * kCardMargin - 2 * kPad;
    const CardBody b = bodyFor(_model.entry(index.row()), _model.isExpanded(index.row()), inner, option.font, _model.translate());
    // A collapsed card with a summary and the time in its header comes to 12 + 28 + 12 + 20 = 72,
    // plus 8 for the margins, so 80; with the time below it is 98.
    int h = kPad + kHeaderHeight + kPad;
    if (b.timeBelow) h += 18;
    if (!b.summary.isEmpty()) h += kSummaryHeight;
    if (b.payloadHeight) h += kGap + b.payloadHeight;
    if (b.errorHeight) h += kGap + b.errorHeight;
    return {width, h + 2 * kCardMargin};
}

void OperationLogEntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ThemeData& theme = ThemeData::current();
    const corewire::CoreOperationLogEntry& e = _model.entry(index.row());
    const bool expanded = _model.isExpanded(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p->fillPath(path, theme.colors.surface);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? theme.colors.primary : theme.colors.outlineVariant, focused ? 2 : 1));
    p->drawPath(path);

    // The same inner width as in sizeHint, since the card is the row less its margins; another
    // value would wrap the text differently from the height reserved.
    const int inner = qRound(card.width()) - 2 * kPad;
    const CardBody body = bodyFor(e, expanded, inner, option.font, _model.translate());
    const QString entity = operation_log_rules::entityLabel(qs(e.entityType), _model.translate());
    const QString time = operation_log_rules::formatTime(qs(e.createdAt), ui_text::locale());
    qreal x = card.left() + kPad;
    const qreal top = card.top() + kPad;
    const QRectF header(x, top, inner, kHeaderHeight);
    const QFont timeFont = monoFont(12);
    p->setPen(theme.colors.onSurfaceVariant);
    if (!body.timeBelow) {
        p->setFont(timeFont);
        const int w = QFontMetrics(timeFont).horizontalAdvance(time);
        p->drawText(QRectF(x, top, w, kHeaderHeight), Qt::AlignVCenter, time);
        x += w + kGap;
    }
    // The operation badge.
    const QString op = qs(e.operation);
    const operation_log_rules::BadgeColors badge = operation_log_rules::badgeColors(op, theme.colors.dark);
    const QFont badgeFont = sized(option.font, 10 * 4 / 3, true);
    const int badgeW = QFontMetrics(badgeFont).horizontalAdvance(op) + 12;
    const QRectF badgeRect(x, top + 4, badgeW, kHeaderHeight - 8);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badgeRect, 4, 4);
    p->fillPath(badgePath, badge.box);
    p->setFont(badgeFont);
    p->setPen(badge.text);
    p->drawText(badgeRect, Qt::AlignCenter, op);
    x += badgeW + kGap;

    // The expand arrow and the status dot, from the right.
    const qreal right = header.right();
    material_icon::paint(*p, QRectF(right - 20, top + 4, 20, 20), expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                         theme.colors.onSurfaceVariant, 20);
    p->setPen(Qt::NoPen);
    p->setBrush(operation_log_rules::statusColor(qs(e.status)));
    p->drawEllipse(QRectF(right - 20 - kGap - 8, top + kHeaderHeight / 2.0 - 4, 8, 8));
    // From the right edge: arrow 20, gap 8, dot 8, gap 8, so the text ends 44 px before it.
    const qreal textRight = right - 20 - 2 * kGap - 8;

    const QString shortId = operation_log_rules::shortId(qs(e.entityId));
    const QFont idFont = sized(option.font, 11);
    const int idW = shortId.isEmpty() ? 0 : QFontMetrics(idFont).horizontalAdvance(shortId);
    const QFont typeFont = sized(option.font, 14, true);
    // The id's width is set aside first, so a long entity label is shortened before the id is. A
    // narrow card could make the rest negative, hence the floor at 0.
    const qreal typeW = std::max<qreal>(0, textRight - x - (idW ? idW + kGap : 0));
    p->setFont(typeFont);
    p->setPen(theme.colors.onSurface);
    p->drawText(QRectF(x, top, typeW, kHeaderHeight), Qt::AlignVCenter,
                QFontMetrics(typeFont).elidedText(entity, Qt::ElideRight, qRound(typeW)));
    if (idW) {
        p->setFont(idFont);
        p->setPen(theme.colors.onSurfaceVariant);
        // The id follows the label as drawn: with typeW 200 and a label 120 px wide it starts at x
        // + 128, after a shortened label at x + 208.
        const qreal idX = x + std::min<qreal>(typeW, QFontMetrics(typeFont).horizontalAdvance(entity)) + kGap;
        p->drawText(QRectF(idX, top, std::max<qreal>(0, textRight - idX), kHeaderHeight), Qt::AlignVCenter,
                    QFontMetrics(idFont).elidedText(shortId, Qt::ElideRight, qRound(std::max<qreal>(0, textRight - idX))));
    }

    qreal y = top + kHeaderHeight;
    if (body.timeBelow) {
        p->setFont(timeFont);
        p->setPen(theme.colors.onSurfaceVariant);
        p->drawText(QRectF(card.left() + kPad, y, inner, 18), Qt::AlignVCenter, time);
        y += 18;
    }
    if (!body.summary.isEmpty()) {
        const QFont summaryFont = sized(option.font, 13);
        p->setFont(summaryFont);
        p->setPen(theme.colors.onSurfaceVariant);
        p->drawText(QRectF(card.left() + kPad, y, inner, kSummaryHeight), Qt::AlignVCenter,
                    QFontMetrics(summaryFont).elidedText(body.summary, Qt::ElideRight, inner));
        y += kSummaryHeight;
    }
    if (body.payloadHeight) {
        y += kGap;
        const QRectF box(card.left() + kPad, y, inner, body.payloadHeight);
        QPainterPath boxPath;
        boxPath.addRoundedRect(box, 8, 8);
        p->fillPath(boxPath, theme.colors.dark ? theme.colors.surface.lighter(160) : theme.colors.surface.darker(108));
        p->setFont(sized(option.font, 12));
        p->setPen(theme.colors.onSurface);
        // The 8 px inset brings back the inner - 16 width the text was measured at.
        p->drawText(box.adjusted(kGap, kGap, -kGap, -kGap), Qt::TextWrapAnywhere, body.payload);
        y += body.payloadHeight;
    }
    if (body.errorHeight) {
        y += kGap;
        p->setFont(sized(option.font, 13));
        p->setPen(theme.colors.error);
        p->drawText(QRectF(card.left() + kPad, y, inner, body.errorHeight), Qt::TextWrapAnywhere, body.error);
    }
    p->restore();
}
