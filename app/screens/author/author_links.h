#pragma once

// The linked author names under a book's title: each name opens the author page; the names are
// separated by ", ". An author text with no names shows nothing.

#include <functional>

#include <QLabel>
#include <QLayout>
#include <QList>
#include <QSet>
#include <QWidget>

#include "utils/translation_lookup.h"

class ShellNavigator;

// Lays its items out in rows that wrap, vertically centred.
class WrapLayout final : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr, int spacing = 0);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _gap;
};

class AuthorNameLink final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthorNameLink)

public:
    AuthorNameLink(QString name, std::function<void(const QString&)> open, const TranslateFn& translate, QWidget* parent = nullptr);

    const QString& name() const { return _name; }
    bool isUnderlined() const { return _hovered || _focused; }
    void activate();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void restyle();

    QString _name;
    std::function<void(const QString&)> _open;
    bool _hovered = false;
    bool _focused = false;
};

class AuthorLinks final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthorLinks)

public:
    // `open` receives the author page's location; unset: pushed on `navigator`.
    AuthorLinks(const QString& authorText, const QSet<QString>& vocabulary, ShellNavigator* navigator,
                const TranslateFn& translate, QWidget* parent = nullptr);

    QList<AuthorNameLink*> links() const;

    // Null when the text has no names.
    static AuthorLinks* create(const QString& authorText, const QSet<QString>& vocabulary, ShellNavigator* navigator,
                               const TranslateFn& translate, QWidget* parent);
};
