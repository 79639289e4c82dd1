#pragma once

// Long pages of titled sections that the user reorders and hides: ReorderableSections shows the
// sections in the user's order, with an edit mode (drag handles, an eye per section, a reset to
// the page's own order). The order and the hidden set are stored per page under
// "<id>_section_order" and "<id>_hidden_sections", each a JSON array of section ids.
// Beside it, the frames and headings that pages share for their sections: SectionCard,
// SectionHeader and FriezeSectionHeader.

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "theme/app_design.h"
#include "utils/translation_lookup.h"

class PreferencesStore;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct SectionConfig {
    QString id;
    // Already translated.
    QString title;
    QString icon;
    // Its first colour fills the icon chip.
    GradientSpec gradient;
    std::function<QWidget*(QWidget* parent)> builder;
    // Whether the page offers the section in this run; every page passes true.
    bool available = true;
    std::optional<QString> helpText;
    std::optional<QString> subtitle;
};

namespace section_order {

// The stored order kept where the page still offers its ids, then the page's new ids in the
// page's order.
QStringList merge(const QStringList& saved, const QStringList& current);
// Moves the id at `oldIndex` so that it lands before the entry that stood at `newIndex` (a list
// position counted before the move: moving down, the index is one past the target).
void move(QStringList& order, int oldIndex, int newIndex);
// The ids of a stored JSON array of texts; none for anything else.
std::optional<QStringList> decode(const std::optional<QString>& stored);
QString encode(const QStringList& ids);
// The gradient of section frames and headings for a theme style.
GradientSpec gradientFor(const QString& themeStyle);

}  // namespace section_order

class EditModeTile;

class ReorderableSections final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReorderableSections)

public:
    ReorderableSections(QString id, QList<SectionConfig> sections, PreferencesStore& preferences, TranslateFn translate,
                        QWidget* header = nullptr, QWidget* parent = nullptr);

    // The page's fresh descriptions (titles and builders may change; the ids are what the order
    // refers to).
    void setSections(QList<SectionConfig> sections);

    QString orderKey() const { return _id + QStringLiteral("_section_order"); }
    QString hiddenKey() const { return _id + QStringLiteral("_hidden_sections"); }
    bool isEditing() const { return _isEditing; }
    void setEditing(bool editing);
    const QStringList& sectionOrder() const { return _sectionOrder; }
    const QStringList& hiddenSections() const { return _hiddenSections; }
    // The ids of the sections the normal list shows, in order.
    QStringList visibleSectionIds() const;
    QList<EditModeTile*> editTiles() const;

    void onReorder(int oldIndex, int newIndex);
    void toggleVisibility(const QString& id);
    void resetToDefaults();

signals:
    void editModeChanged(bool editing);
    void resetDone();

private:
    void _loadPreferences();
    QList<SectionConfig> _orderedSections() const;
    const SectionConfig* _configById(const QString& id) const;
    void _rebuild();
    QWidget* _buildSectionHeader(const SectionConfig& section, QWidget* parent);
    void _buildEditBar();

    QString _id;
    QList<SectionConfig> _sections;
    PreferencesStore& _preferences;
    TranslateFn _translate;
    bool _isEditing = false;
    bool _loaded = false;
    QStringList _sectionOrder;
    QStringList _hiddenSections;
    QPointer<QWidget> _header;
    QVBoxLayout* _layout = nullptr;
    QWidget* _editBar = nullptr;
    QPushButton* _editButton = nullptr;
    QPushButton* _resetButton = nullptr;
    QPushButton* _doneButton = nullptr;
    QWidget* _body = nullptr;
};

// One row of the edit list: the drag handle, the section's chip and title, and its eye.
class EditModeTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditModeTile)

public:
    EditModeTile(int index, const SectionConfig& section, bool isHidden, const TranslateFn& translate,
                 QWidget* parent = nullptr);

    int index() const { return _index; }
    QString sectionId() const { return _id; }
    bool isHiddenSection() const { return _hidden; }
    QWidget* handle() const { return _handle; }
    QPushButton* eyeButton() const { return _eye; }
    void setLifted(bool lifted);

signals:
    void toggleVisibility();
    void dragStarted();
    void dragMoved(int dy);
    void dragEnded();
    // Ctrl+Up / Ctrl+Down on the handle: -1 or +1.
    void stepRequested(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int _index;
    QString _id;
    bool _hidden;
    QWidget* _handle = nullptr;
    QPushButton* _eye = nullptr;
    int _pressY = 0;
    bool _dragging = false;
    bool _lifted = false;
};

// The edit list of a reorderable set: the hint, one tile per entry in order (an absent entry keeps
// its place without a tile, so the indexes match the order) and the drop line while a tile is
// dragged by its handle. A drop, or Ctrl+Up/Down on a handle, asks for a move by
// `section_order::move`'s rule; the owner applies it and builds a new list.
class EditTileList final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditTileList)

public:
    EditTileList(const QList<std::optional<SectionConfig>>& entries, const QStringList& hidden,
                 const TranslateFn& translate, QWidget* parent = nullptr);

    QList<EditModeTile*> tiles() const;

signals:
    void moveRequested(int oldIndex, int newIndex);
    // A tile dropped where it was: the owner lays the list out again.
    void dropCancelled();
    void toggleRequested(const QString& id);

private:
    void _dragStarted(int index);
    void _dragMoved(int index, int dy);
    void _dragEnded(int index);
    int _gapFor(int index) const;

    QWidget* _dropLine = nullptr;
    QList<QRect> _dragGeometries;
    int _dragY = 0;
};

// A card on the surface colour, corners 24, with the card shadow and a 3-high strip of the
// theme style's gradient along its top.
class SectionCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionCard)

public:
    SectionCard(QWidget* child, QMargins padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A heading: a gradient bar, a tinted chip with the icon, and the title (weight 800, size 18).
class SectionHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionHeader)

public:
    SectionHeader(const QString& icon, const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
};

// A lighter heading: the icon and the title in the primary colour, cut to `maxLines` lines.
class FriezeSectionHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FriezeSectionHeader)

public:
    FriezeSectionHeader(const QString& icon, const QString& title, std::optional<int> maxLines = std::nullopt,
                        QWidget* parent = nullptr);
};
