/*
 * Lays out a centred column with an error icon, a title, a message and a button that sends the
 * router to the book list. Everything is built in the constructor, and the page keeps no members
 * of its own.
 */
#include "not_found_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "theme/font_scale.h"
#include "navigation/router.h"
#include "state/ui_text.h"

NotFoundPage::NotFoundPage(Router* router, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notFoundPage"));
    auto* layout = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which centres the column
    // vertically.
    layout->addStretch();

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(16);

    auto* title = new QLabel(ui_text::translated("page_not_found_title", "Page not found"), this);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    title->setAlignment(Qt::AlignCenter);
    // font() gives no access for changing the label's font in place, so a copy is scaled and set
    // back.
    QFont titleFont = title->font();
    scaleFont(titleFont, 1.5);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addSpacing(8);

    auto* message = new QLabel(
        ui_text::translated("page_not_found_message", "The page you are looking for does not exist."), this);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(24);

    auto* back = new QPushButton(style()->standardIcon(QStyle::SP_DirHomeIcon),
                                 ui_text::translated("back_to_library", "Back to the library"), this);
    back->setObjectName(QStringLiteral("backToLibrary"));
    // The click comes long after the constructor has returned, when the router may be gone; the
    // button then does nothing. A null router is accepted for the same reason.
    QPointer<Router> target(router);
    connect(back, &QPushButton::clicked, this, [target] {
        if (target) target->go(QStringLiteral("/books"));
    });
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch();
}
