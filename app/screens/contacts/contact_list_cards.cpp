/*
 * Holds the contacts as a flat list model and draws its rows with an avatar. New rows enter
 * through setRows, which matches them by key against the held ones and reports one changed block
 * to the view; data then serves texts, icon name and colour by role. The delegate turns that name
 * and colour into an icon while it fills a row's style option, and keeps the icon for later rows.
 */
#include "screens/contacts/contact_list_cards.h"

#include "widgets/controls/material_icon.h"

namespace contact_list_cards {

constexpr int kAvatarSize = 28;

}  // namespace contact_list_cards

// ---- Model

ContactListModel::ContactListModel(QObject* parent) : QAbstractListModel(parent) {}

int ContactListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

Qt::ItemFlags ContactListModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ContactListRow& r = _rows.at(index.row());
    switch (role) {
    // The line break puts the name over its details; the accessible text below uses commas, so it
    // reads as one sentence.
    case Qt::DisplayRole: return r.name + QLatin1Char('\n') + r.details.join(QStringLiteral(" · "));
    case Qt::AccessibleTextRole: return r.name + QStringLiteral(", ") + r.details.join(QStringLiteral(", "));
    case KeyRole: return r.key;
    case NameRole: return r.name;
    case AvatarIconRole: return r.avatarIcon;
    case AvatarColorRole: return r.avatarColor;
    default: return {};
    }
}

// Keeps the common start and end and replaces what lies between. From A B C D to A X C D the
// prefix is 1 and the suffix 2, so B is removed and X inserted at row 1.
void ContactListModel::setRows(QList<ContactListRow> rows) {
    const qsizetype oldCount = _rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && _rows[prefix].key == rows[prefix].key) ++prefix;
    qsizetype suffix = 0;
    // Stopping short of the prefix keeps a row from counting twice: from A A to A the prefix takes
    // 1, the suffix 0, and one row goes.
    while (suffix < oldCount - prefix && suffix < newCount - prefix && _rows[oldCount - 1 - suffix].key == rows[newCount - 1 - suffix].key) {
        ++suffix;
    }
    QList<int> changed;
    for (qsizetype i = 0; i < prefix; ++i)
        if (!(_rows[i] == rows[i])) changed << int(i);
    // Numbered as in the new list, so these rows can be written only after the removal and the
    // insertion.
    for (qsizetype i = 0; i < suffix; ++i)
        if (!(_rows[oldCount - 1 - i] == rows[newCount - 1 - i])) changed << int(newCount - 1 - i);
    const qsizetype removed = oldCount - prefix - suffix;
    const qsizetype inserted = newCount - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        _rows.remove(prefix, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        _rows.insert(prefix, inserted, ContactListRow{});
        // Filled before endInsertRows, so the view does not read blank rows.
        for (qsizetype i = 0; i < inserted; ++i) _rows[prefix + i] = std::move(rows[prefix + i]);
        endInsertRows();
    }
    for (int row : std::as_const(changed)) {
        _rows[row] = std::move(rows[row]);
        emit dataChanged(index(row), index(row));
    }
}

// ---- Delegate

ContactCardDelegate::ContactCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The key joins icon and colour, as in "local_library:#ff8e24aa", so one icon in two colours gets
// two entries.
QIcon ContactCardDelegate::avatar(const QString& name, const QColor& color) const {
    const QString key = name + QLatin1Char(':') + color.name(QColor::HexArgb);
    auto it = _avatars.constFind(key);
    if (it == _avatars.constEnd()) it = _avatars.insert(key, material_icon::icon(name, color, contact_list_cards::kAvatarSize));
    return *it;
}

void ContactCardDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString icon = index.data(ContactListModel::AvatarIconRole).toString();
    if (icon.isEmpty()) return;
    // As the base does for an icon of the decoration role.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = avatar(icon, index.data(ContactListModel::AvatarColorRole).value<QColor>());
    const QIcon::Mode mode = !(option->state & QStyle::State_Enabled) ? QIcon::Disabled
                             : (option->state & QStyle::State_Selected) ? QIcon::Selected
                                                                         : QIcon::Normal;
    const QIcon::State state = (option->state & QStyle::State_Open) ? QIcon::On : QIcon::Off;
    const QSize actual = option->icon.actualSize(option->decorationSize, mode, state);
    // Shrinks the space to the icon's real size but does not widen it past the view's icon size.
    option->decorationSize = QSize(qMin(option->decorationSize.width(), actual.width()), qMin(option->decorationSize.height(), actual.height()));
}
