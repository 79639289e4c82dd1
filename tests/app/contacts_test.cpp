// The contacts: the link builders and message texts as tables (hostile e-mails and phones,
// non-ASCII, the characters kept as they are), the form's and page's rules, the form and the
// page over the real core in both modes (create, edit, reload), the actions sheet and the own
// card's views, and screenshots in light and dark themes and a narrow window.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "models/contact.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/hub_follow.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "recording_url_opener.h"
#include "screens/contacts/add_contact_screen.h"
#include "screens/contacts/contact_actions_sheet.h"
#include "screens/contacts/contact_card_views.h"
#include "screens/contacts/contact_details_screen.h"
#include "screens/contacts/contact_list_cards.h"
#include "screens/contacts/contact_links.h"
#include "screens/contacts/contact_rules.h"
#include "screens/contacts/contacts_screen.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/model_check.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "support/test_core.h"
#include "platform/http_types.h"

namespace {

using contact_rules::ContactAction;
using test_support::english;
using test_support::spinUntil;
namespace crules = contact_rules;

// toEncoded gives pure ASCII with percent escapes, so the Latin-1 conversion loses nothing.
// Comparing this form shows the escapes as they leave the program; a display form of the URL could
// already have decoded some of them.
QString encodedLink(const QUrl& url) { return QString::fromLatin1(url.toEncoded()); }

// ---- Links --------------------------------------------------------------------------------------

TEST(ContactLinksTest, MailLinksKeepEveryPartInItsPlace) {
    // One row of the table: the three inputs and the exact encoded link they must give. The row's
    // name goes into the failure text, since the checks run in one loop.
    struct Case {
        const char* what;
        QString address, subject, body;
        const char* link;
    };
    // The rows pin which characters stay as typed. In the address '=' , '@' and ':' stay while
    // '?', '#', '/' and line breaks are escaped. An address already holding "%0A" has its percent
    // sign escaped too, giving "%250A": decoded once, that is the text "%0A" again and not a line
    // break.
    const Case cases[] = {
        {"plain", QStringLiteral("ada@example.org"), {}, {}, "mailto:ada@example.org"},
        {"subject only", QStringLiteral("ada@example.org"), QStringLiteral("Hi"), {}, "mailto:ada@example.org?subject=Hi"},
        {"body only", QStringLiteral("ada@example.org"), {}, QStringLiteral("Hi"), "mailto:ada@example.org?body=Hi"},
        {"query marks in the texts", QStringLiteral("ada@example.org"), QStringLiteral("A & B = C?"), QStringLiteral("x#y\nz"),
         "mailto:ada@example.org?subject=A%20%26%20B%20%3D%20C%3F&body=x%23y%0Az"},
        {"non-ASCII", QStringLiteral("zoë@exemple.fr"), QStringLiteral("À propos de « Dune »"), {},
         "mailto:zo%C3%AB@exemple.fr?subject=%C3%80%20propos%20de%20%C2%AB%20Dune%20%C2%BB"},
        {"kept marks", QStringLiteral("ada@example.org"), QStringLiteral("-_.!~*'()"), QStringLiteral("a+b/c"),
         "mailto:ada@example.org?subject=-_.!~*'()&body=a%2Bb%2Fc"},
        {"an address asking for a copy", QStringLiteral("x?bcc=y@example.org"), QStringLiteral("Hi"), {},
         "mailto:x%3Fbcc=y@example.org?subject=Hi"},
        {"an address with a fragment", QStringLiteral("a@b.org#cc=y@example.org"), {}, {}, "mailto:a@b.org%23cc=y@example.org"},
        {"an address with a header break", QStringLiteral("a@b.org\r\nBcc: y@example.org"), {}, {},
         "mailto:a@b.org%0D%0ABcc:%20y@example.org"},
        {"an address with an encoded break", QStringLiteral("a@b.org%0ABcc:y@example.org"), {}, {},
         "mailto:a@b.org%250ABcc:y@example.org"},
        {"an address like an authority", QStringLiteral("//evil.example/x@b.org"), {}, {}, "mailto:%2F%2Fevil.example%2Fx@b.org"},
    };
    for (const Case& c : cases) {
        const QUrl url = ContactLinks::mailto(c.address, c.subject, c.body);
        EXPECT_EQ(encodedLink(url), QString::fromUtf8(c.link)) << c.what;
        EXPECT_TRUE(url.isValid()) << c.what;
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto")) << c.what;
        // An address that begins with "//" would be read as a host if its slashes were left bare.
        // With them written as %2F the link has no host and the address stays in the path.
        EXPECT_TRUE(url.host().isEmpty()) << c.what;
        EXPECT_TRUE(url.fragment().isEmpty()) << c.what;
        // The address comes back whole from the path, and the query holds only our keys.
        EXPECT_EQ(url.path(QUrl::FullyDecoded), c.address) << c.what;
        // The query is split while still encoded, so an '&' inside a text, written %26, does not
        // count as a separator. The subject "A & B = C?" with a body gives two parts; split after
        // decoding it would give a third, " B = C?", which matches neither key. A link without a
        // query gives no parts.
        for (const QString& part : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(part.startsWith(QLatin1String("subject=")) || part.startsWith(QLatin1String("body="))) << c.what;
        }
    }
}

TEST(ContactLinksTest, TextMessageAndChatLinks) {
    struct SmsCase {
        QString phone, body;
        const char* link;
    };
    // The phone is kept as typed, blanks included, and only escaped. In "x?body=evil" the first
    // '?' becomes %3F, so the query starts at the second one and holds just the body passed in.
    // With an empty body there is no '?' at all.
    const SmsCase sms[] = {
        {QStringLiteral("+33 6 12 34 56 78"), QStringLiteral("Hi & bye"), "sms:+33%206%2012%2034%2056%2078?body=Hi%20%26%20bye"},
        {QStringLiteral("0612345678"), {}, "sms:0612345678"},
        {QStringLiteral("x?body=evil"), QStringLiteral("Hi"), "sms:x%3Fbody=evil?body=Hi"},
        {QStringLiteral("06#1"), {}, "sms:06%231"},
        {QStringLiteral("06 12"), QStringLiteral("Zoë (ici)"), "sms:06%2012?body=Zo%C3%AB%20(ici)"},
    };
    for (const SmsCase& c : sms) {
        const QUrl url = ContactLinks::sms(c.phone, c.body);
        EXPECT_EQ(encodedLink(url), QString::fromUtf8(c.link)) << c.link;
        EXPECT_EQ(url.path(QUrl::FullyDecoded), c.phone) << c.link;
    }
    struct ChatCase {
        QString phone, message;
        std::optional<const char*> link;
    };
    // A chat link needs a leading '+' and at least eight digits, and nothing but the digits enters
    // the path. "+1234567" has seven and gives no link, "+12345678" has eight and does. "+33
    // 6/../evil?x=1" leaves 3361, too short; "+336123456/../../evil?x=1" leaves 3361234561, so the
    // slashes and letters are gone. An empty message still leaves "text=" in the link.
    const ChatCase chats[] = {
        {QStringLiteral("+33 6 12 34 56 78"), QStringLiteral("Bonjour ?"), "https://wa.me/33612345678?text=Bonjour%20%3F"},
        {QStringLiteral("+1 (234) 567-89"), {}, "https://wa.me/123456789?text="},
        {QStringLiteral("+12345678"), QStringLiteral("a&text=b"), "https://wa.me/12345678?text=a%26text%3Db"},
        {QStringLiteral("+1234567"), QStringLiteral("Hi"), std::nullopt},
        {QStringLiteral("0612345678"), QStringLiteral("Hi"), std::nullopt},
        {QStringLiteral("+33 6/../evil?x=1"), QStringLiteral("Hi"), std::nullopt},
        {QStringLiteral("+336123456/../../evil?x=1"), QStringLiteral("Hi"), "https://wa.me/3361234561?text=Hi"},
    };
    for (const ChatCase& c : chats) {
        const std::optional<QUrl> url = ContactLinks::whatsApp(ContactCard({}, c.phone, {}), c.message);
        // This stops the test when one side has a link and the other has none, so the line below
        // may read both once the link is known to exist.
        ASSERT_EQ(url.has_value(), c.link.has_value()) << c.phone.toStdString();
        if (url) EXPECT_EQ(encodedLink(*url), QString::fromUtf8(*c.link));
    }
}

// The parts that are filled are joined by line breaks in the order e-mail, phone, note. A missing
// part leaves no blank line, and an empty card gives an empty text.
TEST(ContactLinksTest, ClipboardText) {
    EXPECT_EQ(ContactLinks::clipboardText(ContactCard({}, QStringLiteral("0612"), {})), QStringLiteral("0612"));
    EXPECT_EQ(ContactLinks::clipboardText(ContactCard(QStringLiteral("a@b.org"), {}, QStringLiteral("Evenings"))),
              QStringLiteral("a@b.org\nEvenings"));
    EXPECT_EQ(ContactLinks::clipboardText(ContactCard(QStringLiteral("a@b.org"), QStringLiteral("0612"), QStringLiteral("n"))),
              QStringLiteral("a@b.org\n0612\nn"));
    EXPECT_EQ(ContactLinks::clipboardText(ContactCard()), QString());
}

// ---- Messages -----------------------------------------------------------------------------------

QString contactMessageText(const QString& key) {
    // Short markers replace the real wording, so a result such as "BA:Dune/Herbert" tells at once
    // which key was chosen and which placeholders were filled. A change to the translations cannot
    // break the table tests that use it.
    static const QHash<QString, QString> texts{
        {QStringLiteral("contact_message_subject"), QStringLiteral("S:{title}")},
        {QStringLiteral("contact_message_subject_plain"), QStringLiteral("SP")},
        {QStringLiteral("contact_message_short"), QStringLiteral("SH:{title}")},
        {QStringLiteral("contact_message_short_plain"), QStringLiteral("SHP")},
        {QStringLiteral("contact_message_body_plain"), QStringLiteral("BP")},
        {QStringLiteral("contact_message_body_with_author"), QStringLiteral("BA:{title}/{author}")},
        {QStringLiteral("contact_message_body"), QStringLiteral("B:{title}")},
        {QStringLiteral("contact_message_reciprocity"), QStringLiteral("RECIP")},
        {QStringLiteral("contact_message_closing"), QStringLiteral("CLOSE")},
    };
    // A key the table lacks comes back as itself and so shows up by name in the failed comparison.
    return texts.value(key, key);
}

TEST(ContactMessagesTest, SubjectAndBody) {
    const TranslateFn t = contactMessageText;
    const std::optional<QString> none;
    // blank is an optional that has a value, an empty string, unlike none. The rules must treat
    // both alike, or a message would name a book with no title.
    const std::optional<QString> dune = QStringLiteral("Dune"), herbert = QStringLiteral("Herbert"), blank = QString();
    const std::optional<QString> sig = QStringLiteral("Ada's books");
    EXPECT_EQ(crules::messageSubject(t, dune), QStringLiteral("S:Dune"));
    EXPECT_EQ(crules::messageSubject(t, none), QStringLiteral("SP"));
    EXPECT_EQ(crules::messageSubject(t, blank), QStringLiteral("SP"));
    struct Case {
        const char* what;
        std::optional<QString> author, title;
        bool reciprocal, shortForm;
        std::optional<QString> signature;
        const char* body;
    };
    // The long body is made of paragraphs with an empty line between them: the opening, the
    // reciprocity if asked for, the closing. The signature follows after a single line break. The
    // signed row shows the whole chain: BA, RECIP, CLOSE, then the name. An author without a title
    // is dropped, and the short form leaves out reciprocity and closing even when reciprocal is
    // true, but keeps the signature.
    const Case cases[] = {
        {"title and author", herbert, dune, false, false, none, "BA:Dune/Herbert\n\nCLOSE"},
        {"title only", none, dune, false, false, none, "B:Dune\n\nCLOSE"},
        {"blank author", blank, dune, false, false, none, "B:Dune\n\nCLOSE"},
        {"author without title", herbert, none, false, false, none, "BP\n\nCLOSE"},
        {"blank title", herbert, blank, false, false, none, "BP\n\nCLOSE"},
        {"reciprocal", none, dune, true, false, none, "B:Dune\n\nRECIP\n\nCLOSE"},
        {"signed", herbert, dune, true, false, sig, "BA:Dune/Herbert\n\nRECIP\n\nCLOSE\nAda's books"},
        {"short", herbert, dune, true, true, none, "SH:Dune"},
        {"short plain", herbert, none, true, true, none, "SHP"},
        {"short signed", none, dune, false, true, sig, "SH:Dune\nAda's books"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crules::messageBody(t, c.author, c.title, c.reciprocal, c.shortForm, c.signature), QString::fromUtf8(c.body)) << c.what;
    }
}

// The first argument says whether the library name was chosen by the user; while it is false even
// a good name does not sign. A name made of blanks counts as none, and outer blanks are trimmed
// from the rest.
TEST(ContactMessagesTest, OnlyAChosenLibraryNameSigns) {
    EXPECT_EQ(crules::senderSignature(false, QStringLiteral("Ada's books")), std::nullopt);
    EXPECT_EQ(crules::senderSignature(true, QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(crules::senderSignature(true, QStringLiteral("  Ada's books ")), QStringLiteral("Ada's books"));
}

// The marker table cannot show a mismatch between the placeholders in the real translations and
// the names the code fills. Here a '{' left in the body would mean such a placeholder was missed.
TEST(ContactMessagesTest, TheEnglishTextsFillTheirPlaceholders) {
    const TranslateFn t = english();
    const QString body = crules::messageBody(t, QStringLiteral("Herbert"), QStringLiteral("Dune"), true, false, std::nullopt);
    EXPECT_TRUE(body.contains(QLatin1String("Dune")) && body.contains(QLatin1String("Herbert"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QLatin1Char('{'))) << body.toStdString();
    const QString shortBody = crules::messageBody(t, QStringLiteral("Herbert"), QStringLiteral("Dune"), true, true, std::nullopt);
    EXPECT_FALSE(shortBody.contains(t(QStringLiteral("contact_message_reciprocity"))));
    EXPECT_FALSE(shortBody.contains(t(QStringLiteral("contact_message_closing"))));
}

// ---- The actions a card offers ------------------------------------------------------------------

TEST(ContactActionsTest, WhatACardOffers) {
    using A = ContactAction;
    // 250 characters make the length limit easy to count: "@b.c" adds four for 254, which still
    // offers an e-mail, and "@bb.c" adds five for 255, which does not.
    const QString local(250, QLatin1Char('a'));
    struct Case {
        const char* what;
        ContactCard card;
        QList<ContactAction> actions;
    };
    // An address or number that cannot be used for a link loses its action, but the card still
    // offers copying, because the text itself can be of use. Six digits are enough for a text
    // message and four are not; blanks are not counted. Without the leading '+' there is no chat.
    const Case cases[] = {
        {"254 characters", ContactCard(local + QStringLiteral("@b.c"), {}, {}), {A::email, A::copy}},
        {"255 characters", ContactCard(local + QStringLiteral("@bb.c"), {}, {}), {A::copy}},
        {"two at signs", ContactCard(QStringLiteral("a@b@c.org"), {}, {}), {A::copy}},
        {"a comma", ContactCard(QStringLiteral("a,b@c.org"), {}, {}), {A::copy}},
        {"a semicolon", ContactCard(QStringLiteral("a;b@c.org"), {}, {}), {A::copy}},
        {"an ampersand", ContactCard(QStringLiteral("a&b@c.org"), {}, {}), {A::copy}},
        {"angle brackets", ContactCard(QStringLiteral("<a@c.org>"), {}, {}), {A::copy}},
        {"a quote", ContactCard(QStringLiteral("\"a\"@c.org"), {}, {}), {A::copy}},
        {"domain starts with a dot", ContactCard(QStringLiteral("a@.c.org"), {}, {}), {A::copy}},
        {"domain ends with a dot", ContactCard(QStringLiteral("a@c.org."), {}, {}), {A::copy}},
        {"domain without a dot", ContactCard(QStringLiteral("a@corg"), {}, {}), {A::copy}},
        {"domain too short", ContactCard(QStringLiteral("a@c."), {}, {}), {A::copy}},
        {"four digits with blanks", ContactCard({}, QStringLiteral("12 34"), {}), {A::copy}},
        {"six digits", ContactCard({}, QStringLiteral("123456"), {}), {A::textMessage, A::copy}},
        {"international", ContactCard({}, QStringLiteral("+33 6 12 34 56 78"), {}), {A::chat, A::textMessage, A::copy}},
        {"everything", ContactCard(QStringLiteral("ada@example.org"), QStringLiteral("+33612345678"), QStringLiteral("n")),
         {A::email, A::chat, A::textMessage, A::copy}},
    };
    // The lists are compared in order, so this also fixes the order of the rows in the sheet:
    // e-mail, chat, text message, copy.
    for (const Case& c : cases) EXPECT_EQ(crules::actionsFor(c.card, QStringLiteral("Hi")), c.actions) << c.what;
}

// ---- The form's and page's rules ----------------------------------------------------------------

Contact contactFromFields(Contact::Fields f) { return Contact(std::move(f)); }

// The form is more lenient than the actions: "a@b" may be saved although a domain without a dot
// offers no e-mail action, and a name of three blanks passes while an empty one does not. An empty
// e-mail is no error, since the field is optional.
TEST(ContactFormRulesTest, ChecksFillingAndPayload) {
    EXPECT_EQ(crules::nameError(QString()), QStringLiteral("contact_name_required"));
    EXPECT_EQ(crules::nameError(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(crules::emailError(QStringLiteral("abc")), QStringLiteral("contact_email_invalid"));
    EXPECT_EQ(crules::emailError(QString()), std::nullopt);
    EXPECT_EQ(crules::emailError(QStringLiteral("a@b")), std::nullopt);

    // This contact has just the older address field. valuesOf puts that text into the street
    // field, so an older contact opens with its address filled in and saving sends it as
    // street_address. Missing values become empty strings.
    const crules::FormValues older = crules::valuesOf(contactFromFields({.type = QStringLiteral("library"), .name = QStringLiteral("Médiathèque"),
                                                               .firstName = QStringLiteral("kept"), .address = QStringLiteral("1 rue Haute")}));
    EXPECT_EQ(older.type, QStringLiteral("library"));
    EXPECT_EQ(older.streetAddress, QStringLiteral("1 rue Haute"));
    EXPECT_EQ(older.firstName, QStringLiteral("kept"));
    EXPECT_EQ(older.email, QString());
    // When both fields are filled, the street address wins and the older text is not shown.
    const crules::FormValues both = crules::valuesOf(
        contactFromFields({.name = QStringLiteral("N"), .address = QStringLiteral("old"), .streetAddress = QStringLiteral("new")}));
    EXPECT_EQ(both.streetAddress, QStringLiteral("new"));

    // Empty form values are sent as null, and so is the owner when no library id is known. The
    // fields are still present in the object, which is how an edit can clear a value. QJsonObject
    // writes its keys in alphabetical order, so comparing the whole text is stable.
    const QJsonObject sent = crules::payload(older, std::nullopt);
    EXPECT_EQ(QJsonDocument(sent).toJson(QJsonDocument::Compact),
              QByteArray(R"({"city":null,"country":null,"email":null,"first_name":"kept","is_active":true,"library_owner_id":null,)"
                         R"("name":"Médiathèque","notes":null,"phone":null,"postal_code":null,"street_address":"1 rue Haute","type":"library"})"));
    EXPECT_EQ(crules::payload(older, 7).value(QStringLiteral("library_owner_id")).toInt(), 7);
}

TEST(ContactPageRulesTest, WhichCardsTheFieldsMake) {
    // Flattens the cards to "label=value" joined by '|', so one comparison checks which cards
    // exist, their values and their order.
    const auto keys = [](const Contact& c) {
        QStringList out;
        for (const crules::InfoCard& card : crules::infoCards(c)) out << card.labelKey + QLatin1Char('=') + card.value;
        return out.join(QLatin1Char('|'));
    };
    EXPECT_EQ(keys(contactFromFields({.name = QStringLiteral("Moreau")})), QStringLiteral("contact_name_label=Moreau"));
    // Empty strings count as missing here. The empty first name makes no card, and the empty
    // street and city let the older address through, as "1 rue Haute".
    EXPECT_EQ(keys(contactFromFields({.name = QStringLiteral("Moreau"), .firstName = QString(), .address = QStringLiteral("1 rue Haute"),
                              .streetAddress = QString(), .city = QString()})),
              QStringLiteral("contact_name_label=Moreau|contact_address_label=1 rue Haute"));
    // Street, postal code and city share one address card, joined by ", ". The e-mail and phone
    // stand between the names and the address, and the notes come last.
    EXPECT_EQ(keys(contactFromFields({.name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada"), .email = QStringLiteral("a@b.org"),
                              .phone = QStringLiteral("06"), .streetAddress = QStringLiteral("2 rue Basse"), .postalCode = QStringLiteral("75001"),
                              .city = QStringLiteral("Paris"), .notes = QStringLiteral("n")})),
              QStringLiteral("contact_name_label=Moreau|contact_first_name_label=Ada|contact_email_label=a@b.org|contact_phone_label=06|"
                             "contact_address_label=2 rue Basse, 75001, Paris|contact_notes_label=n"));
    EXPECT_EQ(contactFromFields({.name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada")}).fullName(), QStringLiteral("Ada Moreau"));
    EXPECT_EQ(crules::roleKey(QStringLiteral("borrower")), QStringLiteral("role_borrower"));
    // A type with no role of its own falls back to the library role, so an unknown type still gets
    // a label.
    EXPECT_EQ(crules::roleKey(QStringLiteral("shop")), QStringLiteral("role_library"));
}

// The warning needs two things: a card with something on it, and an audience with both switches
// off. An empty card never warns, because there is nothing to see.
TEST(ContactCardRulesTest, WarningAndPrompt) {
    const ContactCard empty, filled(QStringLiteral("a@b.org"), {}, {});
    EXPECT_TRUE(crules::warnsNobody(filled, ContactAudience(false, false)));
    EXPECT_FALSE(crules::warnsNobody(filled, ContactAudience(true, false)));
    EXPECT_FALSE(crules::warnsNobody(filled, ContactAudience(false, true)));
    EXPECT_FALSE(crules::warnsNobody(empty, ContactAudience(false, false)));
    const HubFollow active{.id = 1, .status = QStringLiteral("active")}, pending{.id = 2, .status = QStringLiteral("pending")};
    // The prompt needs the flag, an empty card and at least one active follow, wherever it stands
    // in the list. A pending follow does not count. A card with just a phone or just a note is no
    // longer empty, so it stops the prompt too.
    EXPECT_TRUE(crules::shouldOfferContactPrompt(true, empty, {pending, active}));
    EXPECT_FALSE(crules::shouldOfferContactPrompt(false, empty, {active}));
    EXPECT_FALSE(crules::shouldOfferContactPrompt(true, ContactCard({}, QStringLiteral("06"), {}), {active}));
    EXPECT_FALSE(crules::shouldOfferContactPrompt(true, ContactCard({}, {}, QStringLiteral("n")), {active}));
    EXPECT_FALSE(crules::shouldOfferContactPrompt(true, empty, {pending}));
}

// ---- The form and the page over the real core ---------------------------------------------------

class ContactScreensTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    // The order matters: the repository is built on the lending backend, which must exist first,
    // and the theme provider reads from the store.
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        _contacts = std::make_unique<ContactRepositoryImpl>(_backend->lending());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }
    // The screens go first, since they hold plain pointers to the repository, navigator and theme.
    // The short turn of the event loop lets work they left behind end while the backend is still
    // there.
    void TearDown() override {
        _form.reset();
        _page.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        _backend.reset();
    }
    // The pointers handed out belong to the fixture, so a screen made from them must not outlive
    // it. The borrowing callback is left unset, which is why pages built from these have no borrow
    // button. The library id answers with no value, so payloads carry a null owner.
    ContactScreenDeps deps() {
        ContactScreenDeps d;
        d.contacts = _contacts.get();
        d.navigator = &_navigator;
        d.theme = _theme.get();
        d.translate = english();
        d.libraryId = []() -> QCoro::Task<std::optional<int>> { co_return std::optional<int>(); };
        return d;
    }
    // The new form is built first and then replaces the old one, which is deleted. A reference
    // returned by an earlier call is dangling from then on. The form must be shown, as the tests
    // move the focus in it.
    AddContactScreen& openForm(std::optional<Contact> contact) {
        _form = std::make_unique<AddContactScreen>(std::move(contact), deps());
        _form->resize(480, 820);
        _form->show();
        return *_form;
    }
    // Types into a field as the keyboard does.
    void type(AddContactScreen::Field which, const QString& text, bool clear = false) {
        QLineEdit* edit = _form->field(which);
        edit->setFocus();
        if (clear) edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Gives an empty text when there is no messenger or no message, so a missing snack bar fails a
    // comparison and does not crash the test.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_form.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }
    // Asks the repository itself and waits for the answer, so it counts what was really stored and
    // not what a screen shows.
    int storedCount() { return int(test_support::waitFor(_contacts->getContacts()).size()); }

    // Declared first and so destroyed last: the preferences file lies in this directory, and the
    // store that uses it is gone by then.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<ContactRepositoryImpl> _contacts;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    // Keeps the routes pushed with their extras and the values popped, without showing other
    // screens. pushAnswer is what a push is answered with, so a test can play the part of the
    // screen that would have been opened.
    test_support::RecordingNavigator _navigator{QStringLiteral("/contacts")};
    std::unique_ptr<AddContactScreen> _form;
    std::unique_ptr<ContactDetailsScreen> _page;
};

// Runs the TEST_P cases once over each of the two backends, so the screens must behave the same
// whichever one answers.
INSTANTIATE_TEST_SUITE_P(BothModes, ContactScreensTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

TEST_P(ContactScreensTest, CreateEditAndReload) {
    using F = AddContactScreen::Field;
    // A new contact is a person; nothing is sent while a check fails.
    AddContactScreen& form = openForm(std::nullopt);
    EXPECT_FALSE(form.firstNameRow()->isHidden());
    type(F::email, QStringLiteral("ada"));
    // Return in a field saves the form. Both checks run in one go, so the name and the e-mail show
    // their errors together.
    QTest::keyClick(form.field(F::email), Qt::Key_Return);
    EXPECT_EQ(form.errorOf(F::name), QStringLiteral("Please enter a name"));
    EXPECT_EQ(form.errorOf(F::email), QStringLiteral("Please enter a valid e-mail address"));
    // The focus moves to the first field in error, the name, although the key was pressed in the
    // e-mail field. focusWidget is asked on the form because it answers even when the window is
    // not the active one.
    EXPECT_EQ(form.focusWidget(), form.field(F::name));
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(_navigator.popped.isEmpty());

    type(F::name, QStringLiteral("Moreau"));
    type(F::firstName, QStringLiteral("Ada"));
    type(F::email, QStringLiteral("@example.org"));
    type(F::phone, QStringLiteral("+33 6 12 34 56 78"));
    type(F::streetAddress, QStringLiteral("2 rue Basse"));
    type(F::postalCode, QStringLiteral("75001"));
    type(F::city, QStringLiteral("Paris"));
    QTest::keyClick(form.field(F::city), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    const QVariant result = _navigator.popped.first();
    // The type must be checked before the cast below: constData is an untyped pointer, and reading
    // another type through it would be undefined behaviour.
    ASSERT_EQ(result.metaType(), QMetaType::fromType<Contact>());
    const Contact created = *static_cast<const Contact*>(result.constData());
    ASSERT_TRUE(created.id().has_value());
    EXPECT_EQ(snackText(), QStringLiteral("Contact created"));
    // Read back from the core, since the contact handed to the navigator does not prove what was
    // stored.
    Contact stored = test_support::waitFor(_contacts->getContact(*created.id()));
    EXPECT_EQ(stored.type(), QStringLiteral("borrower"));
    EXPECT_EQ(stored.fullName(), QStringLiteral("Ada Moreau"));
    EXPECT_EQ(stored.email(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(stored.formattedAddress(), QStringLiteral("2 rue Basse, 75001, Paris"));
    // The country was left empty. It may come back as no value or as an empty string; both are
    // accepted.
    EXPECT_FALSE(stored.country().has_value() && !stored.country()->isEmpty());
    EXPECT_TRUE(stored.isActive());

    // Edited: the form starts from the contact; the answer is true.
    _navigator.popped.clear();
    // From here the earlier form is deleted and its reference must not be used. The answers were
    // emptied just before, or the wait after saving would end at once on the first form's answer.
    AddContactScreen& edit = openForm(stored);
    EXPECT_EQ(edit.field(F::name)->text(), QStringLiteral("Moreau"));
    EXPECT_EQ(edit.field(F::city)->text(), QStringLiteral("Paris"));
    type(F::name, QStringLiteral("Moreau-Lee"), true);
    // The emptied field is sent as null and must remove the stored address. That is checked
    // further down, on the page that has read the contact again.
    edit.field(F::email)->clear();
    type(F::country, QStringLiteral("France"));
    edit.notesField()->setPlainText(QStringLiteral("Prefers paperbacks"));
    edit.save();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    // An edit answers true, while a new contact is answered with the Contact itself. Callers have
    // to handle both kinds.
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
    EXPECT_EQ(snackText(), QStringLiteral("Contact updated"));

    // The page of the old copy reads the contact again after the form answered true.
    _navigator.pushAnswer = true;
    // stored was read before the edit, so the page starts with the old name "Moreau". The new name
    // can appear only by reading the contact again.
    _page = std::make_unique<ContactDetailsScreen>(stored, deps());
    _page->resize(480, 820);
    _page->show();
    _page->edit();
    ASSERT_TRUE(spinUntil([&] { return _page->idle() && _page->contact().name() == QLatin1String("Moreau-Lee"); }));
    EXPECT_EQ(_navigator.pushed, QStringList{QStringLiteral("/contacts/add")});
    EXPECT_EQ(_navigator.extras.first().metaType(), QMetaType::fromType<Contact>());
    EXPECT_FALSE(_page->contact().email().has_value() && !_page->contact().email()->isEmpty());
    EXPECT_EQ(_page->contact().country(), QStringLiteral("France"));
    EXPECT_EQ(_page->contact().notes(), QStringLiteral("Prefers paperbacks"));
    QStringList shown;
    for (QLabel* l : _page->findChildren<QLabel*>(QStringLiteral("contactInfoValue"))) shown << l->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("2 rue Basse, 75001, Paris, France"))) << shown.join(QLatin1Char('|')).toStdString();
    // infoCards makes no card for this, so the page adds the state itself next to the cards from
    // the rules.
    EXPECT_TRUE(shown.contains(QStringLiteral("Active")));
    // Leaving the form without saving: no reload.
    const int rebuilt = _page->rebuilds();
    _navigator.pushAnswer = QVariant();
    _page->edit();
    ASSERT_TRUE(spinUntil([&] { return _page->idle(); }));
    // An empty answer from the form must cause neither a read nor a rebuild; a changed count would
    // show either the page or its scroll position was redone for nothing.
    EXPECT_EQ(_page->rebuilds(), rebuilt);
    // Still one contact: the save with an id changed the stored one and did not add a second.
    EXPECT_EQ(storedCount(), 1);
}

TEST_P(ContactScreensTest, TheListShowsEveryContactAndTheKeyboardOpensOne) {
    const auto create = [&](QJsonObject data) { return test_support::waitFor(_contacts->createContact(std::move(data))); };
    // Zola is created first but has to come last, so a list in order of creation would fail below.
    create({{QStringLiteral("type"), QStringLiteral("borrower")}, {QStringLiteral("name"), QStringLiteral("Zola")}});
    const Contact ada = create({{QStringLiteral("type"), QStringLiteral("borrower")}, {QStringLiteral("name"), QStringLiteral("Moreau")},
                                {QStringLiteral("first_name"), QStringLiteral("Ada")}, {QStringLiteral("email"), QStringLiteral("ada@example.org")}});
    const Contact place = create({{QStringLiteral("type"), QStringLiteral("library")}, {QStringLiteral("name"), QStringLiteral("Médiathèque")},
                                  {QStringLiteral("first_name"), QStringLiteral("Centre")}, {QStringLiteral("phone"), QStringLiteral("+33 1 23 45 67 89")}});
    ContactsScreen screen(deps());
    screen.resize(480, 820);
    screen.show();
    // The test later asks QApplication for the focus widget, and that is null unless one of the
    // application's windows is active.
    screen.activateWindow();
    // Both conditions are needed: a screen may be idle with its first load not yet applied, and
    // its list would then be empty.
    ASSERT_TRUE(spinUntil([&] { return screen.idle() && screen.loadsApplied() >= 1; }));
    QAbstractItemView* view = screen.list();
    ContactListModel* model = screen.model();
    ASSERT_EQ(view->model(), model);
    test_support::checkModel(model);

    // Sorted by name; the role, then the e-mail or else the phone, under the name.
    const TranslateFn tr = english();
    const auto text = [&](int row, int role) { return model->index(row, 0).data(role).toString(); };
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(text(0, Qt::DisplayRole), QStringLiteral("Ada Moreau\n") + tr(QStringLiteral("role_borrower")) + QStringLiteral(" · ada@example.org"));
    EXPECT_EQ(text(1, Qt::DisplayRole),
              QStringLiteral("Centre Médiathèque\n") + tr(QStringLiteral("role_library")) + QStringLiteral(" · +33 1 23 45 67 89"));
    // Without an e-mail and a phone the line ends after the role, with no separator left hanging.
    EXPECT_EQ(text(2, Qt::DisplayRole), QStringLiteral("Zola\n") + tr(QStringLiteral("role_borrower")));
    // The spoken text has commas where the shown one has a line break and a dot, and keeps the
    // same order of parts.
    EXPECT_EQ(text(0, Qt::AccessibleTextRole), QStringLiteral("Ada Moreau, ") + tr(QStringLiteral("role_borrower")) + QStringLiteral(", ada@example.org"));
    EXPECT_EQ(text(2, Qt::AccessibleTextRole), QStringLiteral("Zola, ") + tr(QStringLiteral("role_borrower")));
    // The avatar of each kind, in its colour.
    EXPECT_EQ(model->row(0).avatarIcon, QStringLiteral("person"));
    EXPECT_EQ(model->row(0).avatarColor, QColor(0x1E88E5));
    EXPECT_EQ(model->row(1).avatarIcon, QStringLiteral("local_library"));
    EXPECT_EQ(model->row(1).avatarColor, QColor(0x8E24AA));
    // Assistive technologies read each row by that text.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), tr(QStringLiteral("contacts_title")));
    QAccessibleInterface* first = list->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), text(0, Qt::AccessibleTextRole));
    // The first row is current as soon as the list is filled, so the arrows and Enter work without
    // a click. The single Down below relies on it to reach row 1.
    EXPECT_EQ(view->currentIndex().row(), 0);

    // Tab from the add button into the list; the arrows walk it and Enter opens the contact.
    screen.addButton()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(screen.addButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Return);
    // Coming back from a contact's page makes the list read again, hence the second load. Waiting
    // for it before the checks below makes them look at the fresh rows.
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 1 && screen.idle() && screen.loadsApplied() >= 2; }));
    EXPECT_EQ(_navigator.pushed.first(), QStringLiteral("/contacts/") + *place.id());
    ASSERT_EQ(_navigator.extras.first().metaType(), QMetaType::fromType<Contact>());
    EXPECT_EQ(static_cast<const Contact*>(_navigator.extras.first().constData())->id(), place.id());
    // Read again on the way back, the same row stays current.
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_EQ(model->rowCount(), 3);
    QTest::keyClick(view, Qt::Key_Up);
    // Key_Enter is the keypad's key and differs from Key_Return used above; both must open the
    // contact.
    QTest::keyClick(view, Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 2 && screen.idle(); }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/contacts/") + *ada.id());

    // A contact removed elsewhere leaves the list once it is read again.
    test_support::waitFor(_contacts->deleteContact(*ada.id()));
    // The count is taken before the reload, so the wait ends on a new load and not on one of the
    // earlier ones.
    const int loads = screen.loadsApplied();
    screen.reload();
    ASSERT_TRUE(spinUntil([&] { return screen.idle() && screen.loadsApplied() > loads; }));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(text(0, Qt::DisplayRole).startsWith(QStringLiteral("Centre Médiathèque\n")));

    // Both themes, the current row marked.
    if (GetParam() != test_support::CatalogMode::Native) return;
    // Reached in Native mode only, because of the return above; the pictures' names do not hold
    // the mode, so one run is enough. Checks that both modes need must stand before that return. A
    // new screen is made for each theme, after the theme is applied.
    for (const auto& [style, suffix] : {std::pair{"default", "light"}, std::pair{"dark", "dark"}}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        ContactsScreen shown(deps());
        shown.resize(480, 520);
        shown.show();
        ASSERT_TRUE(spinUntil([&] { return shown.idle() && shown.loadsApplied() >= 1; }));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
            shown, QStringLiteral("contacts_list_%1").arg(QLatin1String(suffix)))));
    }
    // The theme belongs to the whole application and would otherwise stay on for the tests that
    // follow.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

TEST_P(ContactScreensTest, APlaceKeepsItsTypeAndAFailedSaveKeepsTheForm) {
    using F = AddContactScreen::Field;
    const Contact place = test_support::waitFor(_contacts->createContact(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("library")}, {QStringLiteral("name"), QStringLiteral("Médiathèque")},
        {QStringLiteral("first_name"), QStringLiteral("Centre")}}));
    AddContactScreen& form = openForm(place);
    EXPECT_TRUE(form.firstNameRow()->isHidden());
    // Moves the cursor to the end without selecting, so the insert adds to the name: "Médiathèque"
    // becomes "Médiathèque Zoë".
    form.field(F::name)->end(false);
    form.field(F::name)->insert(QStringLiteral(" Zoë"));
    form.save();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    const Contact stored = test_support::waitFor(_contacts->getContact(*place.id()));
    EXPECT_EQ(stored.type(), QStringLiteral("library"));
    EXPECT_EQ(stored.name(), QStringLiteral("Médiathèque Zoë"));
    // The form of a place hides the first name row, yet the value has to travel through the form
    // and back. If the hidden field were left out of the payload or sent as null, saving would
    // erase "Centre".
    EXPECT_EQ(stored.firstName(), QStringLiteral("Centre"));

    // The page of a place: purple library avatar, its role, no borrowing without a way to record it.
    _page = std::make_unique<ContactDetailsScreen>(stored, deps());
    EXPECT_EQ(_page->findChild<QLabel*>(QStringLiteral("contactRole"))->text(), QStringLiteral("Library"));
    EXPECT_EQ(_page->borrowButton(), nullptr);

    // A contact the core does not know: the message, and the form stays as typed.
    _navigator.popped.clear();
    // Giving a contact puts the form in edit mode, so the save is an update of an id the store
    // does not hold.
    AddContactScreen& gone = openForm(Contact({.id = QStringLiteral("00000000-0000-4000-8000-000000000000"), .name = QStringLiteral("Gone")}));
    type(F::phone, QStringLiteral("0612"));
    gone.save();
    // A failed save pops nothing, so the wait watches the save itself end and not the navigator.
    ASSERT_TRUE(spinUntil([&] { return gone.saveIdle() && !gone.isSaving(); }));
    EXPECT_TRUE(_navigator.popped.isEmpty());
    // Only the start is compared: what follows is the text of the error, which may differ between
    // the two modes.
    EXPECT_TRUE(snackText().startsWith(QLatin1String("Could not save the contact: "))) << snackText().toStdString();
    EXPECT_EQ(gone.field(F::phone)->text(), QStringLiteral("0612"));
}

// ---- The page's borrowing button ----------------------------------------------------------------

TEST(ContactPageTest, BorrowingFollowsTheSwitch) {
    english();
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    ThemeProvider theme(store);
    test_support::RecordingNavigator navigator;
    // Captured by reference in the callback below, so it has to be declared before the page and
    // live longer than it.
    int asked = 0;
    ContactScreenDeps d;
    d.navigator = &navigator;
    d.theme = &theme;
    d.translate = english();
    // The callback is a coroutine and reaches asked through its closure. The closure is kept in
    // the dependencies, which live until the end of the test, so it is still there whenever the
    // coroutine runs.
    d.borrowFromContact = [&asked](QWidget*, Contact) -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    };
    const Contact ada({.id = QStringLiteral("c1"), .name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada")});
    // The switch is set before the page is made, because the button is checked right after
    // construction. The off state further down uses a second page in the same way.
    theme.setCanBorrowBooks(true);
    ContactDetailsScreen page(ada, d);
    ASSERT_NE(page.borrowButton(), nullptr);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("contactFullName"))->text(), QStringLiteral("Ada Moreau"));
    const int before = page.rebuilds();
    page.borrowButton()->click();
    ASSERT_TRUE(spinUntil([&] { return page.idle() && asked == 1; }));
    // An answer of true rebuilds the page exactly once, so the count must be one higher and not
    // just different.
    EXPECT_EQ(page.rebuilds(), before + 1);
    theme.setCanBorrowBooks(false);
    ContactDetailsScreen off(ada, d);
    EXPECT_EQ(off.borrowButton(), nullptr);
}

// ---- The actions sheet --------------------------------------------------------------------------

class ContactSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        // Links are recorded and not opened, so the tests start no mail or phone application and
        // can look at the URL.
        UrlOpener::setCurrent(&_opener);
        _host.resize(560, 720);
        _host.show();
    }
    void TearDown() override {
        // The opener is a member of the fixture and dies with it, so the global pointer to it must
        // be cleared first.
        UrlOpener::setCurrent(nullptr);
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    }
    ContactActionsSheet* openSheet(const ContactCard& card, std::optional<QString> title = QStringLiteral("Dune")) {
        ContactMessageContext messages{english(), nullptr};
        _done = false;
        // The lambda captures nothing and takes what it needs as parameters. Those are copied into
        // the coroutine's frame, while captures would live in the closure, a temporary that is
        // gone at the end of this statement. The task is kept in a member so that it lives while
        // the sheet is open; done turns true after the sheet's call has returned.
        _task.emplace([](QWidget* host, ContactCard c, ContactMessageContext m, std::optional<QString> t, bool* done) -> QCoro::Task<> {
            const std::optional<QString> author = QStringLiteral("Frank Herbert");
            co_await contact_actions_sheet::showContactActionsSheet(host, c, true, m, t, author);
            *done = true;
        }(&_host, card, messages, std::move(title), &_done));
        ContactActionsSheet* sheet = nullptr;
        // Being visible is part of the condition, so a sheet closed earlier that still waits for
        // its deletion is not taken for the new one. On a timeout the pointer may be null or
        // hidden, which is why a caller checks it.
        EXPECT_TRUE(spinUntil([&] { return (sheet = _host.findChild<ContactActionsSheet*>()) && sheet->isVisible(); }));
        return sheet;
    }
    QString snack() {
        SnackBarMessenger* m = SnackBarMessenger::of(&_host);
        return m && m->current() ? m->current()->message() : QString();
    }

    RecordingUrlOpener _opener;
    QWidget _host;
    bool _done = false;
    // Declared last and so destroyed first: the coroutine holds pointers to the host and to the
    // flag above.
    std::optional<QCoro::Task<>> _task;
};

TEST_F(ContactSheetTest, TheKeyboardPicksAnActionThatRunsOnceTheSheetIsClosed) {
    const ContactCard card(QStringLiteral("x?bcc=y@example.org"), QStringLiteral("+33 6 12 34 56 78"), QStringLiteral("Evenings only"));
    ContactActionsSheet* sheet = openSheet(card);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->actions(), (QList<ContactAction>{ContactAction::email, ContactAction::chat, ContactAction::textMessage, ContactAction::copy}));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("contactSheetNote"))->text(), QStringLiteral("Evenings only"));
    // The first row takes the focus by itself, and the keys below count on it. Sent earlier,
    // Return could find no row chosen.
    ASSERT_TRUE(spinUntil([&] { return sheet->row(ContactAction::email)->hasFocus(); }));
    QTest::keyClick(sheet, Qt::Key_Return);
    // The flag is set once the sheet is closed and its call has returned, so the opener is looked
    // at after the chosen action has run.
    ASSERT_TRUE(spinUntil([&] { return _done; }));
    ASSERT_EQ(_opener.opened.size(), 1);
    const QUrl mail = _opener.opened.first();
    // The '?' in the address must not begin the query: decoded, the path gives back the entire
    // address, and the query checked below knows nothing of "bcc".
    EXPECT_EQ(mail.path(QUrl::FullyDecoded), card.email());
    const QString query = mail.query(QUrl::FullyDecoded);
    EXPECT_TRUE(query.startsWith(QLatin1String("subject=About \"Dune\"&body=Hello,\n\nI saw that you have \"Dune\" by Frank Herbert.")))
        << query.toStdString();
    EXPECT_TRUE(query.contains(QLatin1String("in return."))) << "the long body carries the reciprocity";
    EXPECT_FALSE(query.contains(QLatin1String("bcc")));

    // Down twice to the text message: the short body, without reciprocity or closing.
    sheet = openSheet(card);
    ASSERT_TRUE(spinUntil([&] { return sheet->row(ContactAction::email)->hasFocus(); }));
    // From the e-mail row the first Down reaches the chat and the second the text message, in the
    // order the sheet offers them.
    QTest::keyClick(sheet, Qt::Key_Down);
    QTest::keyClick(sheet, Qt::Key_Down);
    EXPECT_TRUE(sheet->row(ContactAction::textMessage)->hasFocus());
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return _done; }));
    ASSERT_EQ(_opener.opened.size(), 2);
    // Cuts the link at its first bare '?', leaving scheme and number. The body has its own check
    // on the next line.
    EXPECT_EQ(encodedLink(_opener.opened[1]).section(QLatin1Char('?'), 0, 0), QStringLiteral("sms:+33%206%2012%2034%2056%2078"));
    EXPECT_FALSE(_opener.opened[1].query(QUrl::FullyDecoded).contains(QLatin1String("in return.")));

    // Escape closes it with nothing done.
    sheet = openSheet(card);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return _done; }));
    // Still the two links from before: the call returns after Escape as well, but without an
    // action to run.
    EXPECT_EQ(_opener.opened.size(), 2);
}

TEST_F(ContactSheetTest, CopyingAndALinkNothingOpens) {
    // "06 12" has four digits, too few for a text message, so copying is the one row left.
    ContactActionsSheet* sheet = openSheet(ContactCard({}, QStringLiteral("06 12"), {}));
    EXPECT_EQ(sheet->actions(), QList<ContactAction>{ContactAction::copy});
    sheet->row(ContactAction::copy)->click();
    ASSERT_TRUE(spinUntil([&] { return _done; }));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("06 12"));
    EXPECT_EQ(snack(), QStringLiteral("Copied to the clipboard"));

    struct Refusing final : UrlOpener {
        bool open(const QUrl&) override { return false; }
    } refusing;
    // Replaces the recording opener with one that reports failure. The link is then launched
    // directly, without a sheet, and the user must be told by a snack bar.
    UrlOpener::setCurrent(&refusing);
    contact_actions_sheet::launchContactUri(&_host, ContactLinks::sms(QStringLiteral("0612")), english());
    EXPECT_EQ(snack(), QStringLiteral("No application could open this link"));
}

TEST_F(ContactSheetTest, TheHeaderButtonNamesTheLibrary) {
    ContactHeaderButton button(ContactCard(QStringLiteral("a@b.org"), {}, {}), false, QStringLiteral("Bob's shelf"),
                               {english(), nullptr}, &_host);
    EXPECT_EQ(button.text(), QStringLiteral("Contact"));
    // The visible text is short; the accessible name adds the library, so that several such
    // buttons can be told apart by ear.
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Contact: Bob's shelf"));
    button.click();
    ContactActionsSheet* sheet = nullptr;
    // The button opens the sheet itself and not through openSheet, so the done flag plays no part
    // here and the test waits for the sheet and then for the opened link.
    ASSERT_TRUE(spinUntil([&] { return (sheet = _host.findChild<ContactActionsSheet*>()) != nullptr; }));
    EXPECT_EQ(sheet->actions(), (QList<ContactAction>{ContactAction::email, ContactAction::copy}));
    sheet->row(ContactAction::email)->click();
    ASSERT_TRUE(spinUntil([&] { return _opener.opened.size() == 1; }));
    // No book title is given to the button, so the subject is the plain one.
    EXPECT_TRUE(_opener.opened.first().query(QUrl::FullyDecoded).startsWith(QLatin1String("subject=Hello from a fellow library")));
}

TEST_F(ContactSheetTest, Screenshots) {
    const ContactCard card(QStringLiteral("ada@example.org"), QStringLiteral("+33 6 12 34 56 78"), QStringLiteral("Evenings and weekends; meet at the café on the square."));
    for (const auto& [style, suffix] : {std::pair{"default", "light"}, std::pair{"dark", "dark"}}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        ContactActionsSheet* sheet = openSheet(card);
        // Gives the sheet the size it asks for, so the picture holds its whole content whatever
        // the host's size.
        sheet->resize(sheet->sizeHint());
        const QImage shot = test_support::saveScreenshot(*sheet, QStringLiteral("contact_actions_sheet_%1").arg(QLatin1String(style)));
        EXPECT_FALSE(test_support::isBlank(shot));
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The next round puts a new task in the place of this one, which destroys it; it has to be
        // finished by then.
        ASSERT_TRUE(spinUntil([&] { return _done; }));
    }
}

// ---- The own card's views -----------------------------------------------------------------------

class ContactCardViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        // Keeps the secrets in memory, so the tests neither need nor touch the platform's secure
        // store.
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("p.ini")));
        _hub = std::make_unique<HubDirectoryProvider>(HubDirectoryBackends{_noHub, _peers, _relay}, _auth, _prefs.get());
        // One hour, 3,600,000 ms: a typed change stays pending for the length of any test, so the
        // pending state can be checked without a race against the timer.
        _hub->contact().setContactDebounceMs(60 * 60 * 1000);
    }
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }

    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    AuthService _auth;
    // No core in this process: the card is kept and never published.
    Backends::Send _noServer = [](HttpRequest) -> QCoro::Task<HttpResponse> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The exception
        // is then carried by the task to whoever awaits it, as a failed request would be, and is
        // not thrown at the call.
        throw std::runtime_error("no server");
        co_return HttpResponse{};
    };
    // The order of these members matters: both backends are built from the function above, and the
    // provider declared after them is destroyed before them.
    HttpPeersBackend _peers{_noServer};
    HttpRelayBackend _relay{_noServer};
    HubDirectoryBackend _noHub;
    std::unique_ptr<HubDirectoryProvider> _hub;
};

TEST_F(ContactCardViewsTest, TheFieldsSeedWithoutOverwritingAndSaveAsTyped) {
    _prefs->setString(QStringLiteral("hub_contact_info"), QStringLiteral(R"({"v":1,"email":"a@b.org","phone":"0612","note":"n"})"));
    ContactCardFields fields(*_hub, english());
    // Typed before the fields are shown and seeded. The stored "0612" must then not replace the
    // user's "07", while the two untouched fields are filled from the store.
    QTest::keyClicks(fields.phoneField(), QStringLiteral("07"));
    fields.show();
    ASSERT_TRUE(spinUntil([&] { return fields.seeded(); }));
    EXPECT_EQ(fields.emailField()->text(), QStringLiteral("a@b.org"));
    EXPECT_EQ(fields.phoneField()->text(), QStringLiteral("07"));
    EXPECT_EQ(fields.noteField()->toPlainText(), QStringLiteral("n"));
    // Every keystroke goes to the provider, which stores the card and waits to publish it.
    fields.emailField()->setFocus();
    fields.emailField()->selectAll();
    QTest::keyClicks(fields.emailField(), QStringLiteral("z@b.org"));
    EXPECT_EQ(_hub->contactCard().email(), QStringLiteral("z@b.org"));
    EXPECT_TRUE(_hub->contact().contactPublishPending());
    for (QLineEdit* e : {fields.emailField(), fields.phoneField()}) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
    }
    fields.noteField()->clear();
    EXPECT_FALSE(_hub->contactCard().isNotEmpty());
    // With its last field emptied the card is stored as an empty text and not as JSON with blank
    // values.
    EXPECT_EQ(_prefs->getString(QStringLiteral("hub_contact_info")), QString());
}

TEST_F(ContactCardViewsTest, TheAudienceWarnsWhenNobodyMaySeeACard) {
    // The audience is read from the preferences first; the views are built on what the provider
    // holds after that.
    test_support::waitFor(_hub->contact().loadContactInfo());
    ContactAudienceFields audience(*_hub, english());
    audience.show();
    // First start without a card: paired peers only.
    EXPECT_EQ(_hub->contactAudience(), ContactAudience(true, false));
    EXPECT_TRUE(audience.nobodyWarning()->isHidden()) << "an empty card warns nobody";
    _hub->contact().setContactEmail(QStringLiteral("a@b.org"));
    EXPECT_TRUE(audience.nobodyWarning()->isHidden()) << "paired peers see it";
    audience.pairedBox()->setFocus();
    QTest::keyClick(audience.pairedBox(), Qt::Key_Space);
    EXPECT_EQ(_hub->contactAudience(), ContactAudience(false, false));
    // The e-mail set a few lines above was waiting out its hour. Changing the audience ends that
    // wait, because who may see the card should not lag behind the switch.
    EXPECT_FALSE(_hub->contact().contactPublishPending()) << "an audience publishes at once";
    EXPECT_FALSE(audience.nobodyWarning()->isHidden());
    // An audience with both switches off is stored as an empty text.
    EXPECT_EQ(_prefs->getString(QStringLiteral("hub_contact_audience")), QString());
    audience.directoryBox()->click();
    EXPECT_EQ(_hub->contactAudience(), ContactAudience(false, true));
    EXPECT_TRUE(audience.pairedBox()->isChecked() == false && audience.directoryBox()->isChecked());
    EXPECT_TRUE(audience.nobodyWarning()->isHidden());
    audience.directoryBox()->click();
    EXPECT_FALSE(audience.nobodyWarning()->isHidden());
    // The audience is still nobody, but the card is empty again, so the warning goes away. The
    // view must follow changes of the card as well as those of its own boxes.
    _hub->contact().setContactEmail({});
    EXPECT_TRUE(audience.nobodyWarning()->isHidden());
}

TEST_F(ContactCardViewsTest, TheSheetClosesOnDoneAndTheBannerOpensIt) {
    QWidget host;
    host.resize(560, 760);
    host.show();
    int dismissed = 0;
    // The sheet's call is a coroutine and the button's callback is a plain function, so it is
    // spawned and runs on by itself. It refers to the host, so the sheet has to be closed before
    // the test ends.
    ContactPromptBanner banner(english(), [&] { zone::spawn(contact_card_prompt::showContactCardSheet(&host, *_hub, english())); },
                               [&] { ++dismissed; }, &host);
    banner.show();
    banner.actionButton()->click();
    ContactCardSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = host.findChild<ContactCardSheet*>()) && sheet->isVisible(); }));
    // The e-mail field takes the focus by itself, so the user can type at once.
    ASSERT_TRUE(spinUntil([&] { return sheet->fields()->emailField()->hasFocus(); }));
    QTest::keyClicks(sheet->fields()->emailField(), QStringLiteral("ada@example.org"));
    for (const auto& [style, suffix] : {std::pair{"default", "light"}, std::pair{"dark", "dark"}}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        // A second sheet is made for the picture and the open one is left alone. Both share the
        // provider, so the address typed above shows up in it. The height is limited to the 760 of
        // the host.
        ContactCardSheet shown(*_hub, english(), &host);
        shown.resize(shown.sizeHint().width(), std::min(760, shown.sizeHint().height()));
        shown.show();
        // The fields are filled after the sheet is shown; a picture taken before that would have
        // them blank.
        ASSERT_TRUE(spinUntil([&] { return shown.fields()->seeded(); }));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(shown, QStringLiteral("contact_card_sheet_%1").arg(QLatin1String(style)))));
        shown.close();
    }
    sheet->doneButton()->click();
    // Waits until the host has no such child left. The sheets made for the pictures do not get in
    // the way: they are local to the loop and leave the host when they are destroyed.
    ASSERT_TRUE(spinUntil([&] { return host.findChild<ContactCardSheet*>() == nullptr; }));
    EXPECT_EQ(_hub->contactCard().email(), QStringLiteral("ada@example.org"));
    banner.closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

// ---- Screenshots of the form and the page --------------------------------------------------------

class ContactScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override { english(); }
    // Done here and not at the end of the test, so the default theme returns even if the test
    // stops early.
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }
};

TEST_F(ContactScreenshotsTest, FormAndPageInBothThemesAndNarrow) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    ThemeProvider theme(store);
    theme.setCanBorrowBooks(true);
    test_support::RecordingNavigator navigator;
    ContactScreenDeps d;
    d.navigator = &navigator;
    d.theme = &theme;
    d.translate = english();
    // With the switch on and this callback set, the page has its borrow button, so the button
    // appears in the pictures.
    d.borrowFromContact = [](QWidget*, Contact) -> QCoro::Task<bool> { co_return false; };
    const Contact ada({.id = QStringLiteral("c1"), .name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada"),
                       .email = QStringLiteral("ada.moreau@example.org"), .phone = QStringLiteral("+33 6 12 34 56 78"),
                       .streetAddress = QStringLiteral("2 rue Basse"), .postalCode = QStringLiteral("75001"),
                       .city = QStringLiteral("Paris"), .notes = QStringLiteral("Prefers paperbacks; returns them on time.")});
    struct Shot {
        const char* style;
        QSize size;
        const char* suffix;
    };
    for (const Shot s : {Shot{"default", {560, 900}, "light"}, Shot{"dark", {560, 900}, "dark"}, Shot{"default", {340, 760}, "narrow"}}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(s.style), QColor(0x2196F3)));
        AddContactScreen form(std::nullopt, d);
        form.resize(s.size);
        form.show();
        // Return on the empty form fails the name check, so the picture shows the error text.
        // Nothing goes on to be saved, which matters because no repository is set here.
        QTest::keyClick(form.field(AddContactScreen::Field::name), Qt::Key_Return);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(form, QStringLiteral("contact_form_%1").arg(QLatin1String(s.suffix)))));
        // The same form filled from a contact, so its editing state is pictured next to the empty
        // one.
        AddContactScreen edit(ada, d);
        edit.resize(s.size);
        edit.show();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(edit, QStringLiteral("contact_form_edit_%1").arg(QLatin1String(s.suffix)))));
        ContactDetailsScreen page(ada, d);
        page.resize(s.size);
        page.show();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(page, QStringLiteral("contact_page_%1").arg(QLatin1String(s.suffix)))));
    }
}

}  // namespace
