#pragma once

// The settings page's way to the reset levels: a red-bordered card with a delete-forever icon,
// the title over the subtitle and a chevron. The whole card is one button: click, Space or
// Enter opens the levels.

#include <QAbstractButton>

class QLabel;

class SystemResetCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemResetCard)

public:
    SystemResetCard(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
};
