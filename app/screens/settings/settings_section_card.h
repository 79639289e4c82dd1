#pragma once

// One section of the settings page: a card whose header opens and closes the section's body
// (click, Enter or Space). The body is built the first time the section opens.

#include <functional>

#include <QFrame>

class QLabel;
class QToolButton;
class QVBoxLayout;

class SettingsSectionCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSectionCard)

public:
    SettingsSectionCard(const QString& idPrefix, const QString& icon, const QString& title, QWidget* helpButton,
                        std::function<QWidget*(QWidget* parent)> buildBody, QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    QToolButton* header() const { return _header; }
    // Null until the section first opens.
    QWidget* body() const { return _body; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintHeader();

    std::function<QWidget*(QWidget* parent)> _buildBody;
    QToolButton* _header = nullptr;
    QLabel* _chevron = nullptr;
    QVBoxLayout* _layout = nullptr;
    QWidget* _body = nullptr;
    bool _expanded = false;
};
