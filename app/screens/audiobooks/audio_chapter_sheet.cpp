/*
 * Shows a book's chapters in a bottom sheet and reports the row that was picked. open() puts the
 * chapters in a model and hangs it on a list view, whose delegate paints each row from the model's
 * roles alone. A click and Enter run the same callback, which asks the sheet to close and then
 * hands over the row number. The delegate's size hint and the sheet's height share one row height,
 * so neither can change alone.
 */
#include "screens/audiobooks/audio_chapter_sheet.h"

#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/text_labels.h"

AudioChapterModel::AudioChapterModel(QList<AudioChapter> chapters, int current, QObject* parent)
    : QAbstractListModel(parent), _chapters(std::move(chapters)), _current(current) {}

// A valid parent is itself a row, and rows have no children in this flat list.
int AudioChapterModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_chapters.size()); }

QVariant AudioChapterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _chapters.size()) return {};
    const AudioChapter& c = _chapters.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return c.title;
    case NumberRole: return index.row() + 1;
    // The placeholder for an unknown length becomes an empty string, which the delegate takes as a
    // sign to leave the whole width to the title.
    case DurationRole: return c.formattedDuration() == QLatin1String("--:--") ? QString() : c.formattedDuration();
    // A current position outside the list, such as -1, matches no row, so none is marked.
    case CurrentRole: return index.row() == _current;
    default: return {};
    }
}

namespace audio_chapter_sheet {

constexpr int kRowHeight = 56;
constexpr int kCircle = 28;

}  // namespace audio_chapter_sheet

// The height doesn't depend on the row, which is what allows uniform item sizes in open().
QSize AudioChapterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), audio_chapter_sheet::kRowHeight};
}

void AudioChapterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace audio_chapter_sheet;
    const ThemeData& theme = ThemeData::current();
    const bool current = index.data(AudioChapterModel::CurrentRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (current || (option.state & QStyle::State_Selected) || (option.state & QStyle::State_HasFocus)) {
        QColor tint = theme.colors.primary;
        tint.setAlpha(current ? 36 : 20);
        painter->fillRect(r, tint);
    }
    // In a row from y 0 to 55 the centre is 27, so the circle starts at 13.
    const QRect circle(r.left() + 16, r.center().y() - kCircle / 2, kCircle, kCircle);
    painter->setPen(current ? Qt::NoPen : QPen(theme.colors.outline, 1));
    painter->setBrush(current ? theme.colors.primary : Qt::transparent);
    painter->drawEllipse(circle);
    QFont small = option.font;
    small.setPixelSize(12);
    small.setWeight(QFont::DemiBold);
    painter->setFont(small);
    painter->setPen(current ? theme.colors.onPrimary : theme.colors.onSurface);
    painter->drawText(circle, Qt::AlignCenter, QString::number(index.data(AudioChapterModel::NumberRole).toInt()));

    const QString duration = index.data(AudioChapterModel::DurationRole).toString();
    QFont body = option.font;
    body.setPixelSize(12);
    const QFontMetrics dm(body);
    // Measured before the title is laid out, because the title gets what is left over.
    const int durationWidth = duration.isEmpty() ? 0 : dm.horizontalAdvance(duration) + 16;
    if (!duration.isEmpty()) {
        painter->setFont(body);
        painter->setPen(theme.colors.onSurfaceVariant);
        painter->drawText(QRect(r.right() - durationWidth - 8, r.top(), durationWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                          duration);
    }

    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    titleFont.setWeight(current ? QFont::Bold : QFont::Normal);
    painter->setFont(titleFont);
    painter->setPen(theme.colors.onSurface);
    // With a row 400 wide at x 0, the circle ends at 43 and the title starts at 55. A duration
    // width of 50 leaves 399 - 50 - 16 - 55 = 278 for it, no duration 328.
    const QRect textBox(circle.right() + 12, r.top() + 4, r.right() - durationWidth - 16 - (circle.right() + 12), r.height() - 8);
    // Two lines at most, the second cut with an ellipsis.
    const QFontMetrics fm(titleFont);
    const QString title = index.data(Qt::DisplayRole).toString();
    QString first = title;
    QString rest;
    if (fm.horizontalAdvance(title) > textBox.width()) {
        int cut = int(title.size());
        while (cut > 0 && fm.horizontalAdvance(title.left(cut)) > textBox.width()) --cut;
        // Steps back to the last space that fits so words stay whole. A first word wider than the
        // line has no such space and is split at the cut; a space at position 0 is refused because
        // it would leave the first line empty.
        const int space = int(title.left(cut).lastIndexOf(QLatin1Char(' ')));
        if (space > 0) cut = space;
        first = title.left(cut);
        rest = fm.elidedText(title.mid(cut).trimmed(), Qt::ElideRight, textBox.width());
    }
    if (rest.isEmpty()) {
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, first);
    } else {
        const int lh = fm.height();
        // One line height above the centre, so the two lines meet in the middle of the row.
        const int top = textBox.center().y() - lh;
        painter->drawText(QRect(textBox.left(), top, textBox.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, first);
        painter->drawText(QRect(textBox.left(), top + lh, textBox.width(), lh), Qt::AlignLeft | Qt::AlignVCenter, rest);
    }
    painter->restore();
}

namespace audio_chapter_sheet {

namespace {

// Enter picks the current row, as a click does.
class ChapterList final : public QListView {
public:
    using QListView::QListView;
    std::function<void(int)> onActivate;

protected:
    // Enter is used up here; other keys, such as the arrows that move the current row, stay with
    // the list view.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
            if (onActivate) onActivate(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

}  // namespace

QListView* open(QWidget* context, const QString& heading, const QList<AudioChapter>& chapters, int current,
                std::function<void(int)> onPick) {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("audioChapterSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(8);
    QLabel* title = text_labels::plain(heading, content, {18, 0, QFont::DemiBold});
    title->setObjectName(QStringLiteral("audioChapterSheetHeading"));
    title->setContentsMargins(16, 0, 16, 0);
    column->addWidget(title);
    auto* list = new ChapterList(content);
    list->setObjectName(QStringLiteral("audioChapterList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(style_sheets::clearListView());
    list->setUniformItemSizes(true);
    // Views don't take ownership of their model or delegate, so both get the list as parent.
    list->setModel(new AudioChapterModel(chapters, current, list));
    list->setItemDelegate(new AudioChapterDelegate(list));
    list->setAccessibleName(heading);
    column->addWidget(list, 1);
    QWidget* window = context->window();
    const int rowsHeight = int(chapters.size()) * kRowHeight + 2;
    // The 40 is the two margins of 16 plus the spacing of 8. In a window 800 high the cap is 480:
    // five chapters under a heading of 24 need 282 + 24 + 40 = 346 and get it, twenty need 1186
    // and scroll within 480.
    content->setFixedHeight(qMin(int(window->height() * 0.6), rowsHeight + title->sizeHint().height() + 40));
    ModalBottomSheet* sheet = ModalBottomSheet::open(context, content, theme.colors.surface);
    if (current >= 0 && current < chapters.size()) list->setCurrentIndex(list->model()->index(current, 0));
    // Turns null if the sheet is destroyed first, so a late pick doesn't call into a dead object.
    QPointer<ModalBottomSheet> guard(sheet);
    const auto pick = [guard, onPick](int row) {
        if (guard) guard->close();
        if (onPick) onPick(row);
    };
    list->onActivate = pick;
    QObject::connect(list, &QListView::clicked, list, [pick](const QModelIndex& index) { pick(index.row()); });
    list->setFocus();
    return list;
}

}  // namespace audio_chapter_sheet
