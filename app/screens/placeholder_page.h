#pragma once

// The plain page a route shows until its screen exists: the route's translated title, a short
// note, and a way back (the previous page, else the library).

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

class PlaceholderPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderPage)

public:
    // `titleKey` is a translation key; a text without translation is shown as it is.
    PlaceholderPage(const QString& titleKey, const QString& location, QWidget* parent = nullptr);

    QString titleKey() const { return _titleKey; }
    // The title in the current UI language.
    QString title() const;
    QString location() const { return _location; }
    // Where a placeholder adds controls below its texts.
    QVBoxLayout* contentLayout() const { return _layout; }
    QPushButton* backButton() const { return _back; }
    // A page embedded in another screen (a tab) has no way back of its own.
    void setBackActionShown(bool shown);
    // Back to the previous page when there is one, else to the library.
    void goBack();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool canGoBack() const;
    void retranslate();

    QString _titleKey;
    QString _location;
    QVBoxLayout* _layout = nullptr;
    QLabel* _heading = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _back = nullptr;
};
