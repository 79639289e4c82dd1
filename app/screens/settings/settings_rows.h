#pragma once

// The pieces the network, place and springboard parts of the settings page are built from:
// headings, cards, switch rows, tappable rows and the destructive confirmation.

#include <QAbstractButton>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class QLabel;
class QVBoxLayout;
class ToggleSwitch;

namespace settings_rows {

// 16 px bold, read as a heading.
QLabel* heading(const QString& text, QWidget* parent, int pixelSize = 16, bool semiBold = false);
// 13 px grey wrapped text.
QLabel* note(const QString& text, QWidget* parent, int pixelSize = 13);
QFrame* divider(QWidget* parent);
// A rounded card; its rows go into the returned layout.
QFrame* card(QWidget* parent, QVBoxLayout** rows, bool lowSurface = false);

// The alert with "cancel" and a filled error-coloured action: true only for the action.
QCoro::Task<bool> confirmDestructiveAction(QWidget* context, TranslateFn translate, QString actionKey, QString bodyKey,
                                           QString titleKey);

}  // namespace settings_rows

// Icon, title and subtitle beside a switch; a click on the row flips the switch.
class SettingsSwitchRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSwitchRow)

public:
    SettingsSwitchRow(const QString& icon, const QString& title, const QString& subtitle, bool value, QWidget* parent);
    ToggleSwitch* toggle() const { return _toggle; }
    void setIcon(const QString& icon);
    void setSubtitle(const QString& subtitle);

signals:
    // The user flipped the switch.
    void toggled(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* _icon;
    QLabel* _subtitle;
    ToggleSwitch* _toggle;
};

// A row that acts as a button: icon, title, optional subtitle, optional trailing chevron.
class SettingsTapRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsTapRow)

public:
    SettingsTapRow(const QString& icon, const QString& title, const QString& subtitle, bool chevron, QWidget* parent,
                   const QColor& colour = QColor());
    void setSubtitle(const QString& subtitle);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _icon;
    QString _subtitle;
    bool _chevron;
    QColor _colour;
};
