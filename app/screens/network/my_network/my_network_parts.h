#pragma once

// Small pieces the tab's sections share: a card that is one button (click, or Enter, Return or
// Space while focused, with a visible focus ring), the section header, icon labels and the
// confirmation dialog of a deletion.

#include <functional>

#include <QColor>
#include <QFrame>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QLabel;
class QToolButton;
class ShellNavigator;

class TapCard : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TapCard)

public:
    // `background` and `border` tint the card; the focus ring is the theme's primary colour.
    TapCard(const QColor& background, const QColor& border, int radius, QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _background;
    QColor _border;
    int _radius;
    bool _pressed = false;
};

namespace my_network_parts {

// A label showing a material icon.
QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent);
// A flat icon button with a tooltip (its spoken name too), at least `minSize` square.
QToolButton* iconButton(const QString& icon, const QColor& color, const QString& tooltip, QWidget* parent, int minSize = 36);
// A heading row: the icon in the primary colour, the title in bold and the hint beneath.
QWidget* sectionHeader(const QString& objectName, const QString& icon, const QString& title, const QString& hint,
                       QWidget* parent);
// A thin line between sections.
QFrame* divider(QWidget* parent);
// The two-button confirmation of a deletion ("cancel", "delete_contact_btn" in red): true when
// confirmed and `owner` still stands.
QCoro::Task<bool> confirmDeletion(QWidget* owner, QString body, TranslateFn translate);

}  // namespace my_network_parts

namespace my_network_parts {

// Opens a page and forgets what it reports.
QCoro::Task<> pushAndForget(ShellNavigator* navigator, QString location, QVariant extra);
// Awaits a call whose answer nobody reads (the provider keeps its error).
QCoro::Task<> ignoreResult(QCoro::Task<bool> task);

}  // namespace my_network_parts
