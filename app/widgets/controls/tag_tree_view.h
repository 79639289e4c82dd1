#pragma once

// A list of shelves as a tree that folds and unfolds, built from the shelves' parent ids at each
// new input. It marks the selected shelves and reports every tap on a row; the owner keeps the
// selection and hands in the new one. A search text narrows the tree to the shelves on a path to
// a match, unfolded, with the first occurrence in each matching name highlighted; clearing it
// brings the folding back as the user left it. With sub-shelves switched off it is a flat list
// (the search then has no effect). Shelves whose parent is not in the list appear nowhere.

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "models/tag.h"
#include "utils/translation_lookup.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

class TagTreeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagTreeView)

public:
    using TapFn = std::function<void(const Tag&)>;

    TagTreeView(TranslateFn translate, TapFn onTap, QWidget* parent = nullptr);

    // The owner's inputs: the shelves in display order, the selected ids, the search text.
    void setInputs(QList<Tag> tags, QSet<QString> selectedIds, std::optional<QString> search);
    // The sub-shelves switch; unset: the application's.
    void setHierarchyEnabled(std::function<bool()> enabled);

    bool isSearching() const;
    bool isExpanded(const QString& id) const;
    // Does nothing while searching.
    void toggleExpansion(const QString& id);
    const QSet<QString>& expandedIds() const { return _expanded; }

    // The ids of the rows shown, top to bottom, and each row's depth.
    QStringList shownIds() const;
    QList<int> shownDepths() const;
    // The text shown instead of rows ("no_shelves_yet" or "no_shelves_match"), or empty.
    QString message() const;
    // The row of a shelf, null when it is not shown.
    QWidget* rowFor(const QString& id) const;
    // The name as the row shows it (rich text while searching).
    QString shownName(const QString& id) const;

    // A name matches when it holds the search text, case aside; every name matches without one.
    static bool tagMatchesSearch(const Tag& tag, const std::optional<QString>& search);

private:
    struct Node {
        Tag tag;
        QList<Node> children;
    };
    QList<Node> buildTree() const;
    void attachChildren(Node& node, QSet<QString>& walked) const;
    bool subtreeHasMatch(const Node& node) const;
    void rebuild();
    void addNode(const Node& node, int depth);
    void addRow(const Tag& tag, int depth, bool hasChildren, bool flat);
    QString nameMarkup(const Tag& tag) const;
    void showMessage(const QString& icon, const QString& key);

    TranslateFn _translate;
    TapFn _onTap;
    std::function<bool()> _hierarchy;
    QList<Tag> _tags;
    QSet<QString> _selected;
    std::optional<QString> _search;
    QSet<QString> _expanded;
    // The angle each chevron was drawn at, so a toggle turns it from there.
    QHash<QString, qreal> _chevronAngles;

    QScrollArea* _scroll = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
    QWidget* _messageBox = nullptr;
    QLabel* _messageIcon = nullptr;
    QLabel* _message = nullptr;
    QString _messageKey;
    QStringList _shownIds;
    QList<int> _shownDepths;
    QHash<QString, QWidget*> _rowById;
    QHash<QString, QString> _shownNames;
};
