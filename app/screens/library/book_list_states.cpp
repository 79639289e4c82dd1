/*
 * Builds three placeholder pages that can stand in for a book list: a welcome with two ways to add
 * a book, a message with an optional action, and a load failure with a retry button. The welcome
 * and failure pages lay themselves out once in their constructors, taking their texts and colours
 * at that moment, and pass button clicks on as signals. The message page starts blank and gets its
 * content from present(), which may be called repeatedly and keeps the current callback for its
 * button.
 */
#include "screens/library/book_list_states.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/premium_empty_state.h"

namespace {

// Setting the alignment replaces the label's former flags, so only horizontal centring remains and
// no vertical flag is kept.
QLabel* textLabel(const QString& text, qreal scale, QFont::Weight weight, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.scale = scale, .weight = weight});
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Upper limit for the error column. The zero state's two labels set the same 420 themselves, so a
// change here does not reach them.
constexpr int kTextWidth = 420;

// Derives the muted tone from the widget's own text colour at 65% opacity, so it follows a light
// or dark palette. The result is a snapshot taken at the time of the call.
QColor secondaryText(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.65);
    return color;
}

}  // namespace

BookListZeroState::BookListZeroState(const TranslateFn& translate, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookListZeroState"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);
    const QColor primary = palette().color(QPalette::Highlight);

    auto* badge = new QLabel(this);
    // The side of 112 and the corner radius of 56 belong together: half the side turns the square
    // into a circle.
    badge->setFixedSize(112, 112);
    badge->setAlignment(Qt::AlignCenter);
    QColor tint = primary;
    tint.setAlphaF(0.12);
    badge->setStyleSheet(style_sheets::roundedFill(tint, 56));
    // The device pixel ratio goes along so the icon can match the screen: at a ratio of 2, 56
    // logical pixels cover 112 physical ones.
    badge->setPixmap(material_icon::pixmap(QStringLiteral("auto_stories"), primary, 56, devicePixelRatioF()));
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    // Fixed widths: in a centred column a wrapped label would otherwise shrink to its narrowest
    // form and lose its last lines.
    QLabel* title = textLabel(translate(QStringLiteral("welcome_title")), 1.5, QFont::Bold, this);
    title->setFixedWidth(420);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* subtitle = textLabel(translate(QStringLiteral("welcome_subtitle")), 1.0, QFont::Normal, this);
    subtitle->setFixedWidth(420);
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, secondaryText(*this));
    subtitle->setPalette(muted);
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto* scan = new QPushButton(
        material_icon::icon(QStringLiteral("qr_code_scanner"), palette().color(QPalette::HighlightedText), 20),
        translate(QStringLiteral("scan_first_book")), this);
    scan->setObjectName(QStringLiteral("scanFirstBook"));
    scan->setDefault(true);
    scan->setMinimumHeight(40);
    // The radius is half the minimum height of 40, which gives round ends; the height comes from
    // that minimum, so no vertical padding is added.
    scan->setStyleSheet(style_sheets::filledButton(primary.name(), palette().color(QPalette::HighlightedText).name(), {.radius = 20, .paddingV = 0, .paddingH = 24, .weight = 600}));
    auto* online = new QPushButton(material_icon::icon(QStringLiteral("explore"), primary, 20),
                                   translate(QStringLiteral("btn_search_book_online")), this);
    online->setObjectName(QStringLiteral("searchBookOnline"));
    online->setMinimumHeight(40);
    online->setFlat(true);
    online->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                         "padding: 0 24px; font-weight: 600; }")
                              .arg(primary.name()));
    layout->addWidget(scan, 0, Qt::AlignHCenter);
    layout->addWidget(online, 0, Qt::AlignHCenter);
    connect(scan, &QPushButton::clicked, this, &BookListZeroState::scanRequested);
    connect(online, &QPushButton::clicked, this, &BookListZeroState::searchOnlineRequested);
}

// Only the layout exists at first; _view stays null until the first present().
BookListEmptyState::BookListEmptyState(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookListEmptyState"));
    _layout = new QVBoxLayout(this);
    _layout->setAlignment(Qt::AlignCenter);
}

void BookListEmptyState::present(const QString& title, const QString& message, const QString& icon,
                                 const QString& actionLabel, std::function<void()> action) {
    // An action counts only with both a label and a callable function. A label such as "Reset"
    // with an empty function gives no button, and actionLabel() then returns an empty string.
    const bool withAction = !actionLabel.isEmpty() && action;
    if (_view && _title == title && _message == message && _actionLabel == (withAction ? actionLabel : QString())) {
        // The view is kept when its texts are unchanged, but the callback is still replaced, since
        // the new one may capture different state.
        _onAction = withAction ? std::move(action) : nullptr;
        return;
    }
    _title = title;
    _message = message;
    _actionLabel = withAction ? actionLabel : QString();
    _onAction = withAction ? std::move(action) : nullptr;
    // This call may come from the old view's own button through triggerAction(), so the view must
    // survive until control is back in the event loop.
    if (_view) _view->deleteLater();
    PremiumEmptyState::Options options{.title = title, .message = message, .icon = icon};
    if (withAction) {
        options.actionLabel = actionLabel;
        // Captures this state rather than the action itself, so a click runs whatever _onAction
        // holds at that time, including a callback swapped in later without a rebuild.
        options.onAction = [this] { triggerAction(); };
    }
    _view = new PremiumEmptyState(std::move(options), this);
    _layout->addWidget(_view);
}

QString BookListEmptyState::title() const { return _title; }
QString BookListEmptyState::message() const { return _message; }
QString BookListEmptyState::actionLabel() const { return _actionLabel; }

// Does nothing without an action. The local copy matters because present() assigns _onAction,
// which would otherwise destroy the function while it is still running.
void BookListEmptyState::triggerAction() {
    if (_onAction) {
        auto action = _onAction;  // the action may replace this state's contents
        action();
    }
}

BookListErrorState::BookListErrorState(const TranslateFn& translate, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookListErrorState"));
    const ThemeData theme = ThemeData::current();
    const QColor error = theme.colors.error;
    // A centred column at most kTextWidth wide that narrows with the page: its texts take its
    // whole width, so wrapped lines are never squeezed or cut.
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kTextWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factor of 100 against 1 on each side gives the column nearly all the width until its
    // maximum stops it. Leaving margins aside, a 300 wide page gives it about 294, while a 1000
    // wide page gives it 420 and leaves some 290 on each side.
    row->addWidget(column, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* badge = new QLabel(column);
    badge->setFixedSize(96, 96);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(style_sheets::roundedFill(withAlpha(error, 0.12), 48));
    badge->setPixmap(material_icon::pixmap(QStringLiteral("cloud_off"), error, 48, devicePixelRatioF()));
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    QLabel* title = textLabel(translate(QStringLiteral("book_list_load_error_title")), 1.4, QFont::Bold, column);
    title->setObjectName(QStringLiteral("bookListErrorTitle"));
    layout->addWidget(title);
    // Starts empty; the text arrives through setMessage(), so the page can be built before any
    // failure is known.
    _message = textLabel(QString(), 0.95, QFont::Normal, column);
    _message->setObjectName(QStringLiteral("bookListErrorMessage"));
    // Lets the user select the failure text with the mouse, for instance to copy it.
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The application's style sheet colours labels; a muted one needs its own rule.
    _message->setStyleSheet(style_sheets::ink(withAlpha(theme.colors.onSurface, 0.7)));
    layout->addWidget(_message);
    layout->addSpacing(8);

    const QColor primary = theme.colors.primary;
    const QColor onPrimary = theme.colors.onPrimary;
    _retry = new QPushButton(material_icon::icon(QStringLiteral("refresh"), onPrimary, 20),
                             translate(QStringLiteral("retry")), column);
    _retry->setObjectName(QStringLiteral("bookListRetry"));
    _retry->setDefault(true);
    _retry->setMinimumHeight(40);
    _retry->setStyleSheet(style_sheets::filledButton(primary.name(), onPrimary.name(), {.radius = 20, .paddingV = 0, .paddingH = 24, .weight = 600}));
    layout->addWidget(_retry, 0, Qt::AlignHCenter);
    // Only reports the click; loading again and leaving this page are up to the receiver of the
    // signal.
    connect(_retry, &QPushButton::clicked, this, &BookListErrorState::retryRequested);
}

void BookListErrorState::setMessage(const QString& message) { _message->setText(message); }

// The label is the only store of the message, so this returns just what setMessage() last put
// there.
QString BookListErrorState::message() const { return _message->text(); }
