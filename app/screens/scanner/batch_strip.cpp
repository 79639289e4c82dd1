/*
 * Shows a scanned batch as a narrow, scrollable column of cover tiles. setEntries throws the old
 * tiles away and builds new ones, each bound to its entry's position in the list. A click or key
 * press on a tile changes no data here: it becomes openRequested or removeRequested with that
 * position, and the receiver acts on it. Positions are fixed when the tiles are built, so
 * setEntries has to run again after the batch changes, or the tiles report outdated ones.
 */
#include "screens/scanner/batch_strip.h"

#include <QKeyEvent>
#include <QTextLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kStripTileWidth = 58;
constexpr int kStripTileHeight = 80;

// The title on blue-grey, where there is no cover: at most three lines, broken anywhere (an ISBN
// has no spaces), the rest cut with an ellipsis.
class StripTitleBox final : public QWidget {
public:
    StripTitleBox(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {
        setFixedSize(kStripTileWidth, kStripTileHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(material_palette::kBlueGrey);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        QFont f = font();
        f.setPixelSize(9);
        p.setFont(f);
        p.setPen(Qt::white);
        const QFontMetrics metrics(f);
        // Leaves a 3 pixel margin on each side, which makes a text area of 52 by 74 in a tile of
        // 58 by 80.
        const QRect box = rect().adjusted(3, 3, -3, -3);
        QTextLayout layout(_title, f);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (int n = 0; n < 3; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width must be set before the line's start and length are read, since it decides
            // where the text breaks.
            line.setLineWidth(box.width());
            lines << _title.mid(line.textStart(), line.textLength()).trimmed();
            // Text is left over after the third line, so that line is rebuilt from its start to
            // the end of the title and shortened to fit. In a title of 40 characters, a third line
            // starting at 22 with 11 characters ends at 33, so everything from 22 on is elided.
            if (n == 2 && line.textStart() + line.textLength() < _title.size()) {
                lines.last() = metrics.elidedText(_title.mid(line.textStart()), Qt::ElideRight, box.width());
            }
        }
        layout.endLayout();
        const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
        // Centres the block of lines vertically. Two lines with a spacing of 11 are 22 high and
        // start at 3 + (74 - 22) / 2 = 29.
        int y = box.top() + (box.height() - height) / 2;
        for (const QString& line : lines) {
            p.drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString _title;
};

QWidget* stripPlaceholder(const QString& title, QWidget* parent) { return new StripTitleBox(title, parent); }

// A button that knows its entry's position and emits the strip's own signal for the delete keys.
// The strip pointer is not owned; the tile sits inside the strip's widget tree.
class StripTile final : public QPushButton {
public:
    StripTile(int index, BatchStrip* strip, QWidget* parent) : QPushButton(parent), _index(index), _strip(strip) {}

protected:
    // Delete and Backspace ask for removal, like the small button on the tile. Other keys go to
    // the base class, which keeps keyboard activation working.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            emit _strip->removeRequested(_index);
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }

private:
    int _index;
    BatchStrip* _strip;
};

}  // namespace

BatchStrip::BatchStrip(TranslateFn translate, QWidget* parent) : QWidget(parent), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("batchStrip"));
    // A QWidget subclass paints its style sheet background only with this attribute. The selector
    // below names the object, so the background does not spread to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#batchStrip { background: rgba(0,0,0,0.54); border-top-right-radius: 12px; "
                                 "border-bottom-right-radius: 12px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body grow to the viewport's height, which gives the stretch in the list room to
    // push a few tiles down.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* body = new QWidget(scroll);
    _list = new QVBoxLayout(body);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(6);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // The tile's 58, the 6 pixel margins on both sides and 8 spare beside the tile: 78 in all.
    setFixedWidth(kStripTileWidth + 12 + 8);
}

// Replaces the whole column. An empty list leaves just the stretch.
void BatchStrip::setEntries(const QList<scan_rules::BatchedBook>& entries) {
    while (QLayoutItem* item = _list->takeAt(0)) {
        // Deletion is deferred because this can run from a signal sent by one of these very tiles,
        // whose handler has yet to return. Deleting the layout item does not delete its widget.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    _list->addStretch(1);
    // The first entry at the bottom.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        const scan_rules::BatchedBook& entry = entries.at(i);
        auto* tile = new StripTile(i, this, _list->parentWidget());
        tile->setObjectName(QStringLiteral("batchTile"));
        tile->setFixedSize(kStripTileWidth, kStripTileHeight);
        tile->setFlat(true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setAccessibleName(entry.title);
        tile->setToolTip(entry.title);
        tile->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
        if (entry.coverUrl) {
            auto* cover = new CachedBookCover(tile);
            cover->setGeometry(0, 0, kStripTileWidth, kStripTileHeight);
            cover->setCoverSize(kStripTileWidth, kStripTileHeight);
            cover->setBorderRadius(4);
            cover->setPlaceholder(stripPlaceholder(entry.title, cover));
            cover->setErrorView(stripPlaceholder(entry.title, cover));
            cover->setCoverUrl(*entry.coverUrl);
            // The cover fills the tile and would otherwise take the click; this lets it through to
            // the button beneath.
            cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            QWidget* box = stripPlaceholder(entry.title, tile);
            box->setGeometry(0, 0, kStripTileWidth, kStripTileHeight);
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("batchTileRemove"));
        remove->setAccessibleName(_translate(QStringLiteral("batch_scan_remove")));
        remove->setToolTip(_translate(QStringLiteral("batch_scan_remove")));
        remove->setIcon(material_icon::icon(QStringLiteral("close"), Qt::white, 12));
        remove->setIconSize(QSize(12, 12));
        remove->setFixedSize(18, 18);
        remove->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,0.7); border-radius: 9px; border: none; }"
                                             "QToolButton:focus { border: 2px solid white; }"));
        // At x = 38 and 18 wide, the button ends 2 pixels from the right edge, matching the gap at
        // the top.
        remove->move(kStripTileWidth - 20, 2);
        // Keeps the button above the cover or title box. It handles its own clicks, so removing
        // does not also open the entry.
        remove->raise();
        connect(tile, &QPushButton::clicked, this, [this, i] { emit openRequested(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { emit removeRequested(i); });
        _list->addWidget(tile, 0, Qt::AlignHCenter);
    }
    _tiles = static_cast<int>(entries.size());
}
