#include "screens/loans/request_cards.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

constexpr int kRequestCoverWidth = 40;
constexpr int kRequestCoverHeight = 56;
constexpr int kRequestAvatar = 40;
const QColor kSwipeRed(0xD3, 0x2F, 0x2F);
const QColor kHubCloud(0x60, 0x7D, 0x8B);

// The status box: tinted with the status colour, a book icon in that colour.
QLabel* requestStatusBox(const QColor& color, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedSize(kRequestCoverWidth, kRequestCoverHeight);
    box->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), color, 22, box->devicePixelRatioF()));
    QColor tint = color;
    tint.setAlphaF(0.15);
    box->setStyleSheet(style_sheets::roundedFill(tint, 6));
    return box;
}

QLabel* requestHubAvatar(const QColor& color, QWidget* parent) {
    auto* avatar = new QLabel(parent);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(kRequestAvatar, kRequestAvatar);
    avatar->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), Qt::white, 20, avatar->devicePixelRatioF()));
    avatar->setStyleSheet(style_sheets::roundedFill(color.name(), kRequestAvatar / 2));
    return avatar;
}

}  // namespace

QLabel* requestStatusChip(const QString& label, const QColor& color, QWidget* parent) {
    auto* chip = text_labels::plain(label, parent);
    chip->setObjectName(QStringLiteral("requestStatusChip"));
    chip->setAlignment(Qt::AlignCenter);
    QFont f = chip->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    chip->setFont(f);
    chip->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 10px; padding: 2px 10px; }").arg(color.name()));
    return chip;
}

RequestCard::RequestCard(Content content, Handlers handlers, QWidget* parent)
    : QFrame(parent), _content(std::move(content)), _handlers(std::move(handlers)) {
    setObjectName(QStringLiteral("requestCard"));
    setProperty("requestKey", _content.key);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(_content.title);
    setAccessibleDescription(_content.statusLabel);
    setCursor(_content.busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setMinimumHeight(kRequestCoverHeight + 20);

    _face = new QFrame(this);
    _face->setObjectName(QStringLiteral("requestCardFace"));
    _face->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    _face->setStyleSheet(QStringLiteral("#requestCardFace { border: 1px solid palette(mid); border-radius: 12px; background: palette(base); }"));
    auto* row = new QHBoxLayout(_face);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    if (_content.viaHub) {
        row->addWidget(requestHubAvatar(_content.statusColor, _face), 0, Qt::AlignVCenter);
    } else if (!_content.cover) {
        row->addWidget(requestStatusBox(_content.statusColor, _face), 0, Qt::AlignVCenter);
    } else {
        auto* cover = new CachedBookCover(_face);
        cover->setObjectName(QStringLiteral("requestCover"));
        cover->setCoverSize(kRequestCoverWidth, kRequestCoverHeight);
        cover->setFixedSize(kRequestCoverWidth, kRequestCoverHeight);
        cover->setBorderRadius(6);
        cover->setPlaceholder(requestStatusBox(_content.statusColor, nullptr));
        cover->setErrorView(requestStatusBox(_content.statusColor, nullptr));
        cover->setCoverUrl(*_content.cover);
        row->addWidget(cover, 0, Qt::AlignVCenter);
    }

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = text_labels::plain(_content.title, _face);
    title->setObjectName(QStringLiteral("requestTitle"));
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    titleRow->addWidget(title, 1);
    if (_content.viaHub) {
        auto* cloud = new QLabel(_face);
        cloud->setObjectName(QStringLiteral("requestViaHub"));
        cloud->setPixmap(material_icon::pixmap(QStringLiteral("cloud_queue"), kHubCloud, 16, cloud->devicePixelRatioF()));
        cloud->setToolTip(_content.viaHubTooltip);
        titleRow->addWidget(cloud, 0, Qt::AlignTop);
    }
    texts->addLayout(titleRow);
    _subtitle = new QLabel(_face);
    _subtitle->setObjectName(QStringLiteral("requestSubtitle"));
    _subtitle->setWordWrap(true);
    if (_content.subtitleLinks) {
        _subtitle->setTextFormat(Qt::RichText);
        _subtitle->setText(_content.subtitlePrefix.toHtmlEscaped() + QStringLiteral("<a href=\"peer\" style=\"color: %1;\"><u>").arg(palette().color(QPalette::Highlight).name()) +
                           _content.subtitleName.toHtmlEscaped() + QStringLiteral("</u></a>"));
        _subtitle->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(_subtitle, &QLabel::linkActivated, this, [this] {
            if (_handlers.onSubtitle) _handlers.onSubtitle();
        });
    } else {
        _subtitle->setTextFormat(Qt::PlainText);
        _subtitle->setText(_content.subtitlePrefix + _content.subtitleName);
    }
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);

    if (_content.busy) {
        auto* spinner = new ProgressSpinner(palette().color(QPalette::Highlight), 20, 2.5, _face);
        spinner->setObjectName(QStringLiteral("requestBusy"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(requestStatusChip(_content.statusLabel, _content.statusColor, _face), 0, Qt::AlignVCenter);
    }
    setStyleSheet(QStringLiteral("#requestCard:focus #requestCardFace { border: 2px solid palette(highlight); }"));
}

void RequestCard::tap() {
    if (_content.busy || !_handlers.onTap) return;
    _handlers.onTap();
}

void RequestCard::swipe() {
    setOffset(-width());
    if (_handlers.onSwiped) _handlers.onSwiped();
}

void RequestCard::springBack() { setOffset(0); }

void RequestCard::setOffset(int offset) {
    _offset = offset;
    _face->move(_offset, 0);
    update();
}

void RequestCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) _pressX = int(event->position().x());
    _dragging = false;
    QFrame::mousePressEvent(event);
}

void RequestCard::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressX) return;
    const int dx = int(event->position().x()) - *_pressX;
    if (!_dragging && dx < -8) _dragging = true;
    // Towards the start side only.
    if (_dragging) setOffset(std::min(0, dx));
}

void RequestCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDrag = _dragging;
    _pressX.reset();
    _dragging = false;
    if (wasDrag) {
        if (-_offset > width() * 2 / 5) swipe();
        else springBack();
        return;
    }
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

void RequestCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: tap(); return;
    case Qt::Key_Delete: swipe(); return;
    default: QFrame::keyPressEvent(event);
    }
}

void RequestCard::paintEvent(QPaintEvent* event) {
    if (_offset != 0) {
        // Behind the card: the red delete box.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, kSwipeRed);
        const QPixmap icon = material_icon::pixmap(QStringLiteral("delete"), Qt::white, 24, devicePixelRatioF());
        painter.drawPixmap(width() - 24 - 20, (height() - 24) / 2, icon);
    }
    QFrame::paintEvent(event);
}

void RequestCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _face->setGeometry(_offset, 0, width(), height());
}

ConnectionRequestCard::ConnectionRequestCard(const QString& name, const QString& url, const QString& acceptTip,
                                             const QString& rejectTip, std::function<void()> onAccept,
                                             std::function<void()> onReject, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("connectionRequestCard"));
    setStyleSheet(QStringLiteral("#connectionRequestCard { border: 1px solid palette(mid); border-radius: 12px; background: palette(base); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);
    auto* avatar = new QLabel(this);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(kRequestAvatar, kRequestAvatar);
    const QColor accent = palette().color(QPalette::Highlight);
    avatar->setPixmap(material_icon::pixmap(QStringLiteral("person_add"), accent, 20, avatar->devicePixelRatioF()));
    QColor tint = accent;
    tint.setAlphaF(0.15);
    avatar->setStyleSheet(style_sheets::roundedFill(tint, kRequestAvatar / 2));
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = text_labels::plain(name, this);
    title->setObjectName(QStringLiteral("connectionName"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* address = text_labels::plain(url, this);
    address->setObjectName(QStringLiteral("connectionUrl"));
    address->setWordWrap(true);
    address->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    texts->addWidget(address);
    row->addLayout(texts, 1);
    const auto button = [this](const char* name, const QString& icon, const QColor& color, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(material_icon::icon(icon, color, 24));
        b->setIconSize(QSize(24, 24));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    _accept = button("connectionAccept", QStringLiteral("check_circle"), QColor(0x4C, 0xAF, 0x50), acceptTip);
    _reject = button("connectionReject", QStringLiteral("cancel"), QColor(0xF4, 0x43, 0x36), rejectTip);
    row->addWidget(_accept);
    row->addWidget(_reject);
    connect(_accept, &QToolButton::clicked, this, [onAccept] { if (onAccept) onAccept(); });
    connect(_reject, &QToolButton::clicked, this, [onReject] { if (onReject) onReject(); });
}
