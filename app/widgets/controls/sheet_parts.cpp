/*
 * Supplies the shared pieces of a sheet: a row with handle and close button, a link button, and a
 * painter for the sheet's surface. The three functions are independent and keep no state; the
 * widgets they create belong to the parent passed in, and colours come from the theme current at
 * the call.
 */
#include "widgets/controls/sheet_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/url_opener.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace sheet_parts {

QPushButton* addHandleAndClose(QVBoxLayout* column, QWidget* sheet, const QString& closeName, const QString& closeText,
                               int leftMargin, int rightMargin) {
    const ThemeData& t = ThemeData::current();
    auto* top = new QHBoxLayout;
    top->setContentsMargins(leftMargin, 0, rightMargin, 0);
    // The stretches on both sides of the handle are equal, so it is centred in the width that the
    // close button leaves.
    top->addStretch(1);
    auto* handle = new QWidget(sheet);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(t.colors.outlineVariant.name(), 2));
    top->addWidget(handle, 0, Qt::AlignVCenter);
    top->addStretch(1);
    auto* close = new QPushButton(sheet);
    close->setObjectName(closeName);
    close->setIcon(material_icon::icon(QStringLiteral("close"), t.colors.onSurface, 20));
    // A plain push button is drawn as the filled main action; this one is only an icon.
    close->setProperty("variant", QStringLiteral("text"));
    close->setFixedSize(36, 36);
    close->setToolTip(closeText);
    close->setAccessibleName(closeText);
    top->addWidget(close);
    column->addLayout(top);
    return close;
}

QPushButton* websiteLink(const QUrl& site, const QString& objectName, QWidget* parent) {
    const ThemeData& t = ThemeData::current();
    auto* link = new QPushButton(parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setIcon(material_icon::icon(QStringLiteral("language"), t.colors.primary, 18));
    const QString text = site.toString();
    // The parent must not be null, since its font measures the 360 px limit. Only the visible text
    // is shortened; tooltip and accessible name keep the full address.
    link->setText(parent->fontMetrics().elidedText(text, Qt::ElideRight, 360));
    link->setToolTip(text);
    link->setAccessibleName(text);
    link->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; background: transparent; border: none; padding: 2px; }"
                                       "QPushButton:focus { border: 1px solid %1; border-radius: 4px; }")
                            .arg(t.colors.primary.name()));
    // The URL is captured by value because the click comes after the caller's reference may have
    // ended.
    QObject::connect(link, &QPushButton::clicked, link, [site] { UrlOpener::current().open(site); });
    return link;
}

// Call this from the sheet's own paintEvent, because a QPainter can open on a widget only while
// that widget is being painted.
void paintSurfaceAndHandle(QWidget* sheet, qreal radius) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(sheet);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = sheet->rect();
    // The bottom corners fall below the widget: only the top ones show rounded.
    QPainterPath path;
    // A sheet 300 px high gets a path of 324 px. The lower corners curve within the last `radius`
    // pixels, so a radius up to 24 keeps the visible bottom edge square.
    path.addRoundedRect(r.adjusted(0, 0, 0, 24), radius, radius);
    p.fillPath(path, theme.colors.surface);
    QColor handle = theme.colors.onSurfaceVariant;
    handle.setAlpha(90);
    p.setPen(Qt::NoPen);
    p.setBrush(handle);
    p.drawRoundedRect(QRectF(r.center().x() - 20, 10, 40, 4), 2, 2);
}

}  // namespace sheet_parts
