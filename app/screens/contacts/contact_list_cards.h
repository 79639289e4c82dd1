#pragma once

// The rows of the contacts list: one row of a model per contact, painted by a delegate as the
// list's themed items (the avatar of the contact's kind, the name over its role and a way to
// reach it). The view lays out a few rows at a time, so a long address book shows at once.

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

struct ContactListRow {
    // What keeps it the same row across loads: the contact's id.
    QString key;
    QString name;
    // The role, then the e-mail or the phone, as shown under the name.
    QStringList details;
    QString avatarIcon;
    QColor avatarColor;

    bool operator==(const ContactListRow& other) const = default;
};

class ContactListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactListModel)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NameRole,
        AvatarIconRole,   // the material icon's name
        AvatarColorRole,  // its colour
    };

    explicit ContactListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the rows: rows that stay keep their place and change in place, the rest come as
    // one removal and one insertion, so the view keeps its scroll.
    void setRows(QList<ContactListRow> rows);
    const ContactListRow& row(int row) const { return _rows.at(row); }
    const QList<ContactListRow>& rows() const { return _rows; }

private:
    QList<ContactListRow> _rows;
};

// Paints a row as the list's style sheet draws an item, its avatar drawn once per kind.
class ContactCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactCardDelegate)

public:
    explicit ContactCardDelegate(QObject* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QIcon avatar(const QString& name, const QColor& color) const;

    mutable QHash<QString, QIcon> _avatars;
};
