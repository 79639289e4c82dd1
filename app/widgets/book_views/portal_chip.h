#pragma once

// A chip that opens one book link (a bookshop page, a library catalogue search) in the browser.

#include <QPushButton>
#include <QString>
#include <QUrl>

class PortalChip final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalChip)

public:
    // `icon` is a material icon name; `tooltip` the translated "opens_external_site".
    PortalChip(const QString& icon, const QString& label, const QUrl& uri, const QString& tooltip,
               QWidget* parent = nullptr);

    const QUrl& uri() const { return _uri; }
    QString label() const { return _label; }

    QSize sizeHint() const override;

private:
    QUrl _uri;
    QString _label;
};
