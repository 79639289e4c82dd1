#pragma once

// The user's choice of bookshops: the chosen shops in their order, a search field that offers
// the shops not chosen yet, the user's own bookshops, and the way to add one through the portal
// wizard. It follows the settings store.

#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QVBoxLayout;
class ThemeProvider;

class MyBookshopsPicker final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyBookshopsPicker)

public:
    MyBookshopsPicker(ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);

    // The ids the search field offers for its current text, in table order.
    QStringList optionIds() const;
    // What picking an option does: the shop joins the chosen ones and the field empties.
    void choose(const QString& id);
    QLineEdit* searchField() const { return _search; }
    QCompleter* completer() const { return _completer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshOptions();

    ThemeProvider& _settings;
    TranslateFn _translate;
    QWidget* _chosen = nullptr;
    QVBoxLayout* _chosenLayout = nullptr;
    QLineEdit* _search = nullptr;
    QCompleter* _completer = nullptr;
    QStringListModel* _options = nullptr;
    QStringList _optionIds;
    QWidget* _own = nullptr;
    QVBoxLayout* _ownLayout = nullptr;
    QPushButton* _addCustom = nullptr;
};
