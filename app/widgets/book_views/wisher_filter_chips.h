#pragma once

// Above the wished books: one chip for all of them and one per household reader who wishes
// some, in a row that scrolls sideways. It keeps no selection: the screen passes it back in.

#include <functional>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QToolButton;

class WisherFilterChips final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WisherFilterChips)

public:
    using OnSelected = std::function<void(const std::optional<QString>& wisher)>;

    WisherFilterChips(QStringList wishers, std::optional<QString> selectedWisher, OnSelected onSelected,
                      TranslateFn translate, QWidget* parent = nullptr);

    // The chip of a reader, or of all books for nothing; null when not shown.
    QToolButton* chip(const std::optional<QString>& wisher) const;

private:
    QStringList _wishers;
    std::optional<QString> _selected;
    OnSelected _onSelected;
    QList<QToolButton*> _chips;
};
