#pragma once

// The library's avatar: the round picture (the mascot drawn locally, every other style fetched
// from the avatar-rendering service and kept in a disk cache, so that a picture once fetched
// shows offline), the editor with its live preview and option sections, and the sheet that the
// profile opens it in.

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "models/avatar_config.h"
#include "screens/account/avatar_options.h"
#include "utils/translation_lookup.h"

class CoverFileCache;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ThemeProvider;

namespace avatar_images {
// The disk cache of the service's pictures (one for the run).
std::shared_ptr<CoverFileCache> cache();
// Test seam: the next cache() builds a fresh one in `parentDir`.
void resetForTesting(const QString& parentDir);
}  // namespace avatar_images

class AvatarImageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarImageView)

public:
    // What a picture that cannot be had shows: the profile's grey person, the editor's error mark.
    enum class Failure { Person, ErrorMark };
    enum class State { Empty, Loading, Shown, Failed, Mascot };

    AvatarImageView(int diameter, Failure failure, QWidget* parent = nullptr);
    // None draws the empty address, which fails.
    void setConfig(const std::optional<AvatarConfig>& config);
    // A border drawn around the circle.
    void setRing(const QColor& colour, int width) {
        _ringColour = colour;
        _ringWidth = width;
        update();
    }
    QString url() const { return _url; }
    State state() const { return _state; }
    QSize sizeHint() const override { return {_diameter, _diameter}; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setState(State state);
    void paintPlaceholder(QPainter& painter);

    int _diameter;
    Failure _failure;
    std::optional<AvatarConfig> _config;
    QString _url;
    QPixmap _picture;
    State _state = State::Empty;
    quint64 _generation = 0;
    QColor _ringColour;
    int _ringWidth = 0;
};

class AvatarCustomizer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarCustomizer)

public:
    using OnChanged = std::function<void(const AvatarConfig&)>;
    AvatarCustomizer(AvatarConfig initial, ThemeProvider& settings, TranslateFn translate, OnChanged onChanged,
                     QWidget* parent = nullptr);

    const AvatarConfig& config() const { return _config; }
    AvatarImageView* preview() const { return _preview; }
    // Title keys of the sections shown, in order.
    QStringList sectionKeys() const;
    // The id marked in a section (none: no chip or disc is marked).
    std::optional<QString> markedIn(const QString& sectionKey) const;
    // Chooses `id` in the section, as a click on its chip or disc does.
    void choose(const QString& sectionKey, const QString& id);

private:
    struct Section {
        QString key;
        QString field;
        QList<AvatarOption> options;
        std::optional<QString> marked;
        bool colours = false;
    };
    QList<Section> sections() const;
    void rebuild();
    void apply(const QString& field, const QString& id);
    QWidget* buildSection(const Section& section, QWidget* parent);

    AvatarConfig _config;
    ThemeProvider& _settings;
    TranslateFn _translate;
    OnChanged _onChanged;
    AvatarImageView* _preview;
    QScrollArea* _scroll;
    QWidget* _list = nullptr;
};

// The sheet: a title with a close button, the editor and a save button. Save hands the
// configuration to the settings store, which sends it to the core.
class AvatarSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AvatarSheet)

public:
    AvatarSheet(ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);
    AvatarCustomizer* customizer() const { return _customizer; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* closeButton() const { return _close; }
    const AvatarConfig& edited() const { return _edited; }
    // The configuration being edited: the stored one, else the default.
    static AvatarConfig startingConfig(const ThemeProvider& settings);

private:
    void save();

    ThemeProvider& _settings;
    TranslateFn _translate;
    AvatarConfig _edited;
    AvatarCustomizer* _customizer;
    QPushButton* _save;
    QPushButton* _close;
};
