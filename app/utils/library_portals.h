#pragma once

// Links of the user's own: a library catalogue or a bookshop that the built-in table lacks. Each
// is a name and an https address template holding "{ean13}", "{title}" or both. The user never
// writes the template: they paste the result page of a search for a witness book, and
// parseLibraryResultUrl puts the placeholder where the witness was.

#include <optional>

#include <QString>
#include <QUrl>

class QJsonObject;
class QJsonValue;

struct LocalLibraryPortal final {
    QString name;
    QString urlTemplate;

    bool operator==(const LocalLibraryPortal&) const = default;

    // Absent unless the value is an object with a non-blank "name" and a safe https
    // "url_template" holding "{ean13}" or "{title}".
    static std::optional<LocalLibraryPortal> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    // Whether this entry would be accepted by fromJson.
    bool isValid() const;
    // The book's address in this catalogue; absent when the template needs an ISBN and the
    // ISBN is not a valid one, needs a title and the title is blank, or the result is not https.
    std::optional<QUrl> bookUri(const QString& isbn, const QString& title) const;
};

enum class LibraryTemplateError {
    notHttps,        // not a safe https address
    witnessMissing,  // neither the witness ISBN nor the witness title is in it
};

// A pasted result address read: the template, or why none could be made.
struct LibraryTemplateParse final {
    std::optional<QString> urlTemplate;
    std::optional<LibraryTemplateError> error;
};

namespace library_portals {

// The witness book the wizard asks the user to search for.
inline constexpr char16_t witnessIsbn[] = u"9782070408504";
inline constexpr char16_t witnessTitle[] = u"Le Petit Prince";

// False for any character from U+0000 to U+0020; otherwise whether it parses as an https address.
bool isSafeHttpsTemplate(const QString& text);
LibraryTemplateParse parseLibraryResultUrl(const QString& text);

}  // namespace library_portals
