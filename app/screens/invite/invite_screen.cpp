/*
 * Shows this library's invitation as a widget covering the whole window, with buttons to copy or
 * send its link. The constructor builds the fixed parts and starts load, which awaits the loader,
 * stores the result, rebuilds the content view and calls render to pick one of three views:
 * loading, unavailable or content. The work that waits can outlast the widget, so the coroutines
 * hold a QPointer and test it before they touch members again. showInviteScreen owns the life
 * cycle: it creates the screen as a direct child of the window, and closeRequested leads to its
 * deletion.
 */
#include "screens/invite/invite_screen.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "screens/invite/invite_screen_parts.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/failure_text.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/message_share.h"
#include "widgets/controls/share_origin.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/page_bar.h"

namespace {

// Keeps the screen over the whole of its window as the window changes size.
class FullWindowFit final : public QObject {
public:
    // Being a child of the screen, the filter is destroyed with it, and Qt then drops it from the
    // window's filter list.
    FullWindowFit(QWidget* screen, QWidget* window) : QObject(screen), _screen(screen) {
        window->installEventFilter(this);
        // The first fit is made by hand, since a resize event comes only when the window next
        // changes size.
        _screen->setGeometry(window->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) _screen->setGeometry(static_cast<QWidget*>(watched)->rect());
        // False lets the window handle the event as usual; the filter merely watches.
        return false;
    }

private:
    QWidget* _screen;
};

QPushButton* actionButton(const QString& name, const QString& icon, const QString& label, bool filled, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* button = new QPushButton(material_icon::icon(icon, filled ? colors.onPrimary : colors.primary, 20), label, parent);
    button->setObjectName(name);
    button->setMinimumHeight(44);
    // Equal halves of the bar whatever the labels; a label too long for its half is cut.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The tooltip carries the whole label for the case where the button shows it cut.
    button->setToolTip(label);
    if (!filled) button->setProperty("variant", QStringLiteral("outlined"));
    return button;
}

}  // namespace

InviteScreen::InviteScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    // openInviteScreen finds the screen by this name and the style sheet below selects by it, so
    // the three must change together.
    setObjectName(QStringLiteral("showMyCodeDialog"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and the
    // window's contents would show through.
    setAttribute(Qt::WA_StyledBackground, true);
    // With no translator the keys themselves are shown, so later code can call translate without a
    // check. This has to come before the default sharer and the reference `t`, which both use it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    if (!_deps.sharer) _deps.sharer = makeMailMessageSharer(_deps.translate);
    const TranslateFn& t = _deps.translate;
    const auto& colors = ThemeData::current().colors;
    setStyleSheet(QStringLiteral("#showMyCodeDialog { background: %1; }").arg(cssColor(colors.surface)));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* bar = new PageBar(this);
    QToolButton* close = bar->addLeaveButton(QStringLiteral("close"), colors.onSurface, t(QStringLiteral("close")),
                                             QStringLiteral("closeShowMyCode"));
    connect(close, &QToolButton::clicked, this, &InviteScreen::closeRequested);
    bar->addTitle(t(QStringLiteral("invite_screen_title")), QStringLiteral("inviteScreenTitle"));
    root->addWidget(bar);

    _body = new QStackedWidget(this);
    _loadingView = invite_screen_parts::loadingState(t, _body);
    _body->addWidget(_loadingView);
    // The retry callback is held by a view, so it checks that the screen still exists before
    // starting a load.
    QPointer<InviteScreen> self(this);
    _unavailableView = invite_screen_parts::unavailableState(
        t, [self] { if (self) zone::spawn(self->load()); }, _body);
    _body->addWidget(_unavailableView);
    root->addWidget(_body, 1);

    _actionBar = new QFrame(this);
    _actionBar->setObjectName(QStringLiteral("inviteActionBar"));
    _actionBar->setStyleSheet(QStringLiteral("#inviteActionBar { border-top: 1px solid %1; }").arg(cssColor(colors.outlineVariant)));
    auto* actions = new QHBoxLayout(_actionBar);
    actions->setContentsMargins(16, 12, 16, 12);
    actions->setSpacing(12);
    QPushButton* copy = actionButton(QStringLiteral("copyInviteLinkBtn"), QStringLiteral("content_copy"),
                                     t(QStringLiteral("copy_invite_link")), true, _actionBar);
    connect(copy, &QPushButton::clicked, this, &InviteScreen::copyLink);
    QPushButton* share = actionButton(QStringLiteral("shareInviteLinkBtn"), QStringLiteral("share"), t(QStringLiteral("invite_send")),
                                      false, _actionBar);
    connect(share, &QPushButton::clicked, this, [this, share] { zone::spawn(shareLink(share)); });
    actions->addWidget(copy, 1);
    actions->addWidget(share, 1);
    root->addWidget(_actionBar);

    // Sets the loading view and hides the action bar before the load begins, so no button is
    // offered without a link.
    render();
    zone::spawn(load());
}

InviteScreen::~InviteScreen() = default;

bool InviteScreen::reachableRemotely(const invite_payload::InvitePayload& payload) {
    // The presence of the key decides; its value is not looked at.
    return payload.contains(QStringLiteral("mi"));
}

QString InviteScreen::shareMessage(const QString& templateText, const QString& name, const QString& link) {
    // Works on a copy, and QString::replace changes each occurrence: "{name}: {link}" with "Attic"
    // and "L" gives "Attic: L".
    QString message = templateText;
    message.replace(QStringLiteral("{name}"), name);
    message.replace(QStringLiteral("{link}"), link);
    return message;
}

void InviteScreen::render() {
    if (_loading) {
        _body->setCurrentWidget(_loadingView);
    } else if (!_data) {
        _body->setCurrentWidget(_unavailableView);
    } else {
        // load creates _content whenever it stores data and before it calls render, so the pointer
        // is set in this branch.
        _body->setCurrentWidget(_content);
    }
    _actionBar->setVisible(!_loading && _data.has_value());
}

QCoro::Task<> InviteScreen::load() {
    // A second call while one is waiting returns at once. _loading cannot serve as this guard,
    // because it is already true before the first load has begun.
    if (_inFlight) co_return;
    _inFlight = true;
    _loading = true;
    render();
    QPointer<InviteScreen> self(this);
    // The copy lives in the coroutine frame, so the function being awaited survives even if the
    // screen and its _deps are destroyed meanwhile.
    Loader loader = _deps.load;
    std::optional<invite_payload::InviteLinkData> data;
    if (loader) data = co_await loader();
    // The screen may have been closed during the wait; from here on members are used, so this test
    // must come first.
    if (!self) co_return;
    _inFlight = false;
    _data = std::move(data);
    _loading = false;
    // A repeated load replaces the earlier content. It leaves the stack at once but is deleted
    // from the event loop, after any handler still running in it.
    if (_content) {
        _body->removeWidget(_content);
        _content->deleteLater();
        _content = nullptr;
    }
    if (_data) {
        auto* scroll = new QScrollArea(_body);
        scroll->setObjectName(QStringLiteral("inviteScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the content, so deleting _content later removes both.
        scroll->setWidget(invite_screen_parts::inviteContent(*_data, reachableRemotely(_data->payload), _deps.libraryName,
                                                             _deps.translate, scroll));
        _content = scroll;
        _body->addWidget(_content);
    }
    render();
}

void InviteScreen::copyLink() {
    // The method is public, so it cannot rely on the button being hidden while there is no link.
    if (!_data || _data->link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(_data->link, QClipboard::Clipboard);
    AppSnackBar::success(this, _deps.translate(QStringLiteral("invite_link_copied")),
                         SnackBarOptions{.duration = std::chrono::milliseconds(2000)});
}

QCoro::Task<> InviteScreen::shareLink(QWidget* button) {
    if (!_data || _data->link.isEmpty()) co_return;
    const QString message = shareMessage(_deps.translate(QStringLiteral("invite_share_message")), _deps.libraryName, _data->link);
    std::optional<QRectF> anchor;
    if (button && button->isVisible() && !button->size().isEmpty()) {
        // The button's rectangle in global coordinates, as a place for the share sheet to point
        // at; a hidden or empty button gives no anchor.
        anchor = QRectF(button->mapToGlobal(QPoint(0, 0)), QSizeF(button->size()));
    }
    QPointer<InviteScreen> self(this);
    // The extra reference keeps the sharer alive through the wait, even if the screen goes away.
    std::shared_ptr<MessageSharer> sharer = _deps.sharer;
    auto step = [&] { return sharer->share(this, message, anchor); };
    // The step captures locals by reference, which holds because they live in this coroutine's
    // frame until the await is over. No text back means the share went through.
    std::optional<QString> failure = co_await failureText(step);
    if (!failure) co_return;
    // The failure is logged even when the screen is gone; the message on screen needs it to be
    // still there.
    logLine(QStringLiteral("InviteScreen: share failed: ") + *failure);
    if (self) AppSnackBar::error(self, _deps.translate(QStringLiteral("share_failed")));
}

void InviteScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        // Accepting the key stops it from travelling on to the window underneath, which could act
        // on Escape too.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace invite_screen {

InviteScreen* openInviteScreen(QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    // Looks at direct children alone, which is enough because showInviteScreen parents the screen
    // to the window itself. A null context gives null.
    return window ? window->findChild<InviteScreen*>(QStringLiteral("showMyCodeDialog"), Qt::FindDirectChildrenOnly) : nullptr;
}

QCoro::Task<> showInviteScreen(QWidget* context, InviteScreen::Dependencies deps) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) co_return;
    auto* screen = new InviteScreen(std::move(deps), window);
    new FullWindowFit(screen, window);
    // closeRequested is emitted from the screen's own key handler and close button, so deletion
    // waits for the event loop instead of happening inside that call.
    QObject::connect(screen, &InviteScreen::closeRequested, screen, &QObject::deleteLater);
    screen->show();
    screen->raise();
    // Takes the keyboard from the covered widgets, so that Escape reaches this screen.
    screen->setFocus();
    QPointer<InviteScreen> open(screen);
    // Waiting for the destruction and not for closeRequested also ends the task when the window
    // itself is destroyed and takes the screen with it.
    co_await qCoro(screen, &QObject::destroyed);
    (void)open;
}

}  // namespace invite_screen
