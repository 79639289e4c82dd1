#pragma once

// One entry of the data section, or one reset level of its choice dialog: a tinted rounded
// panel with the icon in a circle, the title in the entry's colour, a small grey subtitle and a
// chevron. The whole panel is the button (click, Space, Enter).

#include <QColor>
#include <QPushButton>

class QFont;

// The data section's small text: nine tenths of the font, in points or pixels as it is set.
void backupSmallFont(QFont& font);

class BackupActionTile final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupActionTile)

public:
    BackupActionTile(const QColor& colour, const QString& icon, const QString& title, const QString& subtitle,
                    QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor _colour;
};
