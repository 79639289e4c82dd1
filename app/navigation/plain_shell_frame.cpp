/*
 * Puts a row of section buttons above a shell page. The constructor does all the work: it marks
 * the buttons that fit the given location and connects each one to the router.
 */
#include "plain_shell_frame.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "navigation/router.h"

PlainShellFrame::PlainShellFrame(Router* router, QWidget* child, const QString& location, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("plainShellFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    static const std::pair<const char*, const char*> sections[] = {
        {"Dashboard", "/dashboard"}, {"Library", "/books"},   {"Shelves", "/shelves"},
        {"Network", "/network"},     {"Loans", "/requests"}, {"Settings", "/settings"},
    };
    QPointer<Router> target(router);
    for (const auto& [label, path] : sections) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(label));
        button->setCheckable(true);
        // A prefix test, so "/books/12/edit" still marks "/books". It is made once, for the
        // location given at construction.
        button->setChecked(location.startsWith(QLatin1String(path)));
        button->setAutoRaise(true);
        const QString destination = QString::fromLatin1(path);
        // `destination` is captured by value since the loop variables do not outlive their turn.
        connect(button, &QToolButton::clicked, this, [target, destination] {
            if (target) target->go(destination);
        });
        bar->addWidget(button);
    }
    bar->addStretch();
    layout->addLayout(bar);
    if (child) {
        // The frame becomes the page's parent and so deletes it with itself. A null child leaves
        // just the bar.
        child->setParent(this);
        layout->addWidget(child, 1);
    }
}
