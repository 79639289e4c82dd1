#pragma once

// Parts that the book sheets and library headers of the network screens share.

#include <QtGlobal>

class QPushButton;
class QString;
class QUrl;
class QVBoxLayout;
class QWidget;

namespace sheet_parts {

// The sheet's top row: the drag handle in the middle, the close button (named `closeName`,
// read out as `closeText`) at the end; the caller connects the button.
QPushButton* addHandleAndClose(QVBoxLayout* column, QWidget* sheet, const QString& closeName, const QString& closeText,
                               int leftMargin = 0, int rightMargin = 0);

// Paints a bottom sheet's surface, its top corners rounded by `radius`, and the drag handle
// centred near its top edge.
void paintSurfaceAndHandle(QWidget* sheet, qreal radius);

// A flat link that opens `site` in the browser, its address elided to fit a header.
QPushButton* websiteLink(const QUrl& site, const QString& objectName, QWidget* parent);

}  // namespace sheet_parts
