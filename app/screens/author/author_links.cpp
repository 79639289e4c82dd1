/*
 * Turns an author line into separate clickable names that wrap over as many rows as the width
 * demands. AuthorLinks splits the text, puts a comma label between neighbouring names and hands
 * each name a shared callback that pushes the author's page on the navigator. AuthorNameLink
 * reacts to mouse and keyboard alike through activate(), and redraws its underline whenever hover
 * or focus changes. WrapLayout does the arranging, using one routine that can either position the
 * items or merely measure them.
 */
#include "screens/author/author_links.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "theme/theme_data.h"
#include "utils/author_identity.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"

// ---- WrapLayout

WrapLayout::WrapLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items and must delete them itself. takeAt() returns null once the list is
// empty, which ends the loop.
WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { _items.append(item); }

// Hands ownership of the item to the caller. An index out of range gives null, as QLayout's
// contract demands, since callers loop until they get it.
QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

// The widest and tallest single item decide, as rows can shrink to one item each: items of 80x20
// and 50x30 give 80x30.
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    return size;
}

// Asks for enough width to keep everything on one row; wrapping starts only when the parent grants
// less.
QSize WrapLayout::sizeHint() const {
    int width = 0, height = 0;
    for (QLayoutItem* item : _items) {
        width += item->sizeHint().width() + _gap;
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Returns the height the items need at the width of rect. With apply false nothing moves, so it
// can serve purely for measuring.
int WrapLayout::place(const QRect& rect, bool apply) const {
    // Rows first, so that each can be centred on its tallest item.
    struct Row {
        QList<QLayoutItem*> items;
        int height = 0;
    };
    // Starting with one empty row keeps last() valid from the first item on, and gives a height of
    // 0 when there are no items.
    QList<Row> rows(1);
    int x = 0;
    for (QLayoutItem* item : _items) {
        const QSize hint = item->sizeHint();
        // In a width of 100 with no gap, items of 60, 30 and 40 wrap before the third, as 90 + 40
        // exceeds 100. An item wider than the whole rect gets a row to itself, with no empty row
        // in front.
        if (x > 0 && x + hint.width() > rect.width() && !rows.last().items.isEmpty()) {
            rows.append(Row{});
            x = 0;
        }
        rows.last().items.append(item);
        rows.last().height = std::max(rows.last().height, hint.height());
        x += hint.width() + _gap;
    }
    int y = rect.y();
    for (const Row& row : rows) {
        int rx = rect.x();
        for (QLayoutItem* item : row.items) {
            const QSize hint = item->sizeHint();
            // Half the spare height goes above the item: one 20 high in a row of 30 sits 5 down.
            // Each item gets its hinted size and is never stretched.
            if (apply) item->setGeometry(QRect(QPoint(rx, y + (row.height - hint.height()) / 2), hint));
            rx += hint.width() + _gap;
        }
        y += row.height;
    }
    return y - rect.y();
}

// ---- AuthorNameLink

AuthorNameLink::AuthorNameLink(QString name, std::function<void(const QString&)> open, const TranslateFn& translate,
                               QWidget* parent)
    : QLabel(parent), _name(std::move(name)), _open(std::move(open)) {
    setObjectName(QStringLiteral("authorLink"));
    setText(_name);
    // Keeps QLabel from detecting markup, so a name containing tags is shown literally.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QString label = translate(QStringLiteral("author_page_open_semantic"));
    label.replace(QStringLiteral("{author}"), _name);
    setAccessibleName(label);
    restyle();
}

// The single exit for click and key. The path is derived from the name at this moment, and an
// empty callback makes it a no-op.
void AuthorNameLink::activate() {
    if (_open) _open(AuthorIdentity::pagePath(_name));
}

// Reads the current theme on each call, so a link picks up changed colours at the latest when
// hover or focus next changes.
void AuthorNameLink::restyle() {
    const ThemeData& theme = ThemeData::current();
    QFont f = theme.text.titleLarge.font(theme.fontFamily);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    QColor underline = theme.colors.primary;
    // HexArgb is needed below because the default name() leaves out the alpha; 0.4 becomes 66 in
    // hex. When not underlined, the border turns transparent instead of vanishing, so the label
    // keeps its height and the row does not jump.
    underline.setAlphaF(0.4);
    // The underline is a bottom border, so it can be lighter than the text.
    setStyleSheet(QStringLiteral("QLabel { color: %1; border-bottom: 1px solid %2; }")
                      .arg(theme.colors.primary.name(), isUnderlined() ? underline.name(QColor::HexArgb) : QStringLiteral("transparent")));
}

void AuthorNameLink::enterEvent(QEnterEvent* event) {
    _hovered = true;
    restyle();
    QLabel::enterEvent(event);
}

void AuthorNameLink::leaveEvent(QEvent* event) {
    _hovered = false;
    restyle();
    QLabel::leaveEvent(event);
}

void AuthorNameLink::focusInEvent(QFocusEvent* event) {
    _focused = true;
    restyle();
    QLabel::focusInEvent(event);
}

void AuthorNameLink::focusOutEvent(QFocusEvent* event) {
    _focused = false;
    restyle();
    QLabel::focusOutEvent(event);
}

void AuthorNameLink::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the label, so a user can cancel a press by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void AuthorNameLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

// ---- AuthorLinks

AuthorLinks::AuthorLinks(const QString& authorText, const QSet<QString>& vocabulary, ShellNavigator* navigator,
                         const TranslateFn& translate, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("authorLinks"));
    auto* layout = new WrapLayout(this, 0);
    const ThemeData& theme = ThemeData::current();
    auto open = [navigator](const QString& location) {
        if (!navigator) return;
        // Navigator and path are passed as parameters and so copied into the coroutine's frame.
        // Captures would die with the temporary lambda at the first suspension, and location is
        // only a reference.
        zone::spawn([](ShellNavigator* nav, QString to) -> QCoro::Task<> { co_await nav->push(to); }(navigator, location));
    };
    const QStringList names = AuthorIdentity::split(authorText, vocabulary);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) {
            auto* separator = new QLabel(QStringLiteral(", "), this);
            separator->setObjectName(QStringLiteral("authorSeparator"));
            QFont f = theme.text.titleLarge.font(theme.fontFamily);
            f.setWeight(QFont::DemiBold);
            separator->setFont(f);
            // The transparent border gives the comma the same height as the names, which keeps
            // their text level when a row is centred.
            separator->setStyleSheet(QStringLiteral("QLabel { color: %1; border-bottom: 1px solid transparent; }").arg(theme.colors.primary.name()));
            separator->setAccessibleName(QString());
            separator->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(separator);
        }
        layout->addWidget(new AuthorNameLink(names[i], open, translate, this));
    }
}

// The comma labels are plain QLabel objects and do not match the type, so only the names come
// back.
QList<AuthorNameLink*> AuthorLinks::links() const { return findChildren<AuthorNameLink*>(Qt::FindDirectChildrenOnly); }

// Returns null when the text yields no names, so callers must check before adding the result to a
// layout. Otherwise the new widget belongs to parent.
AuthorLinks* AuthorLinks::create(const QString& authorText, const QSet<QString>& vocabulary, ShellNavigator* navigator,
                                 const TranslateFn& translate, QWidget* parent) {
    if (AuthorIdentity::split(authorText, vocabulary).isEmpty()) return nullptr;
    return new AuthorLinks(authorText, vocabulary, navigator, translate, parent);
}
