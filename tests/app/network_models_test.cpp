// Contact card, audience, network members, relations and the LAN address rules.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "models/contact.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/json_type_error.h"
#include "models/library_relation.h"
#include "models/network_member.h"
#include "platform/lan_address.h"
#include "services/mdns_service.h"

namespace {

// The text is compared byte by byte, so key order counts: "v" comes first, and email precedes
// note. An empty card gives an empty string, not a bare version object. Accented letters stay as
// they are while quotes and line breaks are escaped. Six hundred quotes double to 1200 characters
// once escaped, and there the note is left out entirely.
TEST(ContactCardTest, EncodesByteExactAndCutsTheNoteTo500) {
    const struct {
        ContactCard card;
        QString encoded;
    } cases[] = {
        {ContactCard(), QString()},
        {ContactCard({}, {}, QStringLiteral("ring twice")), QStringLiteral(R"({"v":1,"note":"ring twice"})")},
        {ContactCard({}, QStringLiteral("+33612345678"), {}), QStringLiteral(R"({"v":1,"phone":"+33612345678"})")},
        {ContactCard(QStringLiteral("a@b.c"), {}, QStringLiteral("é \"q\"\n")),
         QString::fromUtf8(R"({"v":1,"email":"a@b.c","note":"é \"q\"\n"})")},
        {ContactCard({}, {}, QString(600, QLatin1Char('"'))), QStringLiteral(R"({"v":1})")},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactCard::encode(c.card), c.encoded);

    // The limit of 500 applies to the encoded text, not to the note. The wrapping takes 17
    // characters, 15 before the note and 2 after it, so 617 is 117 too many and 483 letters
    // remain.
    const QString long600(600, QLatin1Char('a'));
    const QString text = ContactCard::encode(ContactCard({}, {}, long600));
    EXPECT_EQ(text.size(), 500);
    EXPECT_EQ(text, QStringLiteral(R"({"v":1,"note":")") + QString(483, QLatin1Char('a')) + QStringLiteral("\"}"));
}

// Text counts as a card only if it is JSON with a version; without "v" even valid JSON is kept
// whole as a note. Plain text is sorted by its look: an address becomes the email, a number with a
// leading plus the phone, anything else the note, including "06 12 34 56 78". Inside a card, a
// field of the wrong type is dropped and the others survive.
TEST(ContactCardTest, DecodesJsonLegacyAndBlanks) {
    const struct {
        QString text;
        ContactCard expected;
    } cases[] = {
        {QStringLiteral("   "), ContactCard()},
        {QStringLiteral(R"({"v":1,"email":"x@y.org"})"), ContactCard(QStringLiteral("x@y.org"), {}, {})},
        {QStringLiteral(R"({"email":"x@y.org"})"), ContactCard({}, {}, QStringLiteral(R"({"email":"x@y.org"})"))},
        {QStringLiteral("me@example.com"), ContactCard(QStringLiteral("me@example.com"), {}, {})},
        {QStringLiteral("06 12 34 56 78"), ContactCard({}, {}, QStringLiteral("06 12 34 56 78"))},
        {QStringLiteral("+33.6.12.34.56"), ContactCard({}, QStringLiteral("+33.6.12.34.56"), {})},
        {QStringLiteral("{not json"), ContactCard({}, {}, QStringLiteral("{not json"))},
        {QStringLiteral(R"({"v":1,"email":5,"note":"<b>hi</b>"})"), ContactCard({}, {}, QStringLiteral("hi"))},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactCard::decode(c.text), c.expected) << c.text.toStdString();

    // Sanitizing removes tags and also the blank inside the address, and cuts a phone number to 32
    // characters.
    EXPECT_EQ(ContactCard::sanitized(QStringLiteral("<i>a b</i>@c.de")).email(), QStringLiteral("ab@c.de"));
    EXPECT_EQ(ContactCard::sanitized({}, QString(40, QLatin1Char('1'))).phone().size(), 32);
    // The input has 603 characters. Trimming the two leading blanks leaves 601, and the cut to 500
    // keeps 300 x, the line break and 199 y. Line breaks within a note are therefore preserved.
    const QString note = QStringLiteral("  ") + QString(300, QLatin1Char('x')) + QStringLiteral("\n") +
                         QString(300, QLatin1Char('y'));
    const QString cleaned = ContactCard::sanitizeNote(note);
    EXPECT_EQ(cleaned.size(), 500);
    EXPECT_TRUE(cleaned.startsWith(QLatin1Char('x')));
    EXPECT_TRUE(cleaned.contains(QLatin1Char('\n')));
}

TEST(ContactCardTest, Getters) {
    // Each refused address breaks one rule: a dot right after the at sign or at the very end,
    // nothing before the at sign, no dot in the domain, two at signs, or a comma.
    const struct {
        const char* email;
        bool ok;
    } emails[] = {{"a@b.c", true},   {"a@.bc", false}, {"a@bc.", false}, {"@b.c", false},
                  {"a@bc", false},   {"a@b@c.d", false}, {"a,b@c.d", false}};
    for (const auto& e : emails) {
        EXPECT_EQ(ContactCard(QString::fromUtf8(e.email), {}, {}).canSendEmail(), e.ok) << e.email;
    }
    // Well formed but 255 characters long, so it is refused for its length alone.
    EXPECT_FALSE(ContactCard(QString(250, QLatin1Char('a')) + QStringLiteral("@b.cd"), {}, {}).canSendEmail());
    // Only digits count: "(12)-3.4" has four and is too short, while "(12)-3.45" has five and
    // passes.
    EXPECT_FALSE(ContactCard({}, QStringLiteral("(12)-3.4"), {}).canSendMessage());
    EXPECT_TRUE(ContactCard({}, QStringLiteral("(12)-3.45"), {}).canSendMessage());
    // The result is digits only, without the plus. A number lacking the international prefix gives
    // nothing, since its country is unknown, and so does one with just seven digits.
    EXPECT_EQ(ContactCard({}, QStringLiteral("+33 6 12 34 56 78"), {}).whatsAppNumber(), QStringLiteral("33612345678"));
    EXPECT_EQ(ContactCard({}, QStringLiteral("06 12 34 56 78"), {}).whatsAppNumber(), std::nullopt);
    EXPECT_EQ(ContactCard({}, QStringLiteral("+1234567"), {}).whatsAppNumber(), std::nullopt);
    // The text form ends with the length of the note, 42 here, and not with its content.
    EXPECT_TRUE(ContactCard({}, {}, QString(42, QLatin1Char('n'))).toString().endsWith(QStringLiteral("42 chars)")));
}

TEST(ContactAudienceTest, EncodeDecodeAndPlan) {
    // Decoding accepts either order, blanks around the names, empty parts and unknown words.
    // Encoding writes "paired" first, so a decoded value may come back in a different order than
    // it was stored.
    EXPECT_EQ(ContactAudience::decode(QStringLiteral("directory, paired")), ContactAudience(true, true));
    EXPECT_EQ(ContactAudience::decode(QStringLiteral("paired,,foo")), ContactAudience(true, false));
    EXPECT_EQ(ContactAudience::decode(QString()), ContactAudience());
    EXPECT_EQ(ContactAudience().encode(), QString());
    EXPECT_EQ(ContactAudience(true, true).encode(), QStringLiteral("paired,directory"));

    // Three follows for three outcomes. The first is active, paired through "n1" and has a key, so
    // it is sent to. The second is active but outside the audience and already holds a sealed
    // value, so that is withdrawn. The third would match by its node, yet it is pending and
    // appears in neither list.
    const HubFollow paired{1, QStringLiteral("n1"), {}, QStringLiteral("active"), {}, {}, QStringLiteral("key1")};
    const HubFollow other{2, QStringLiteral("n2"), {}, QStringLiteral("active"), {}, QStringLiteral("sealed"), {}};
    const HubFollow pending{3, QStringLiteral("n1"), {}, QStringLiteral("pending"), {}, QStringLiteral("s"), QStringLiteral("k")};
    const QSet<QString> uuids{QStringLiteral("n1")};
    const ContactSyncPlan plan = planContactSync(ContactAudience(true, false), {paired, other, pending}, true, uuids);
    ASSERT_EQ(plan.send.size(), 1);
    EXPECT_EQ(plan.send[0].id, 1);
    ASSERT_EQ(plan.withdraw.size(), 1);
    EXPECT_EQ(plan.withdraw[0].id, 2);
    // With the third argument false nothing is sent, but the withdrawal still takes place.
    const ContactSyncPlan none = planContactSync(ContactAudience(true, false), {paired, other, pending}, false, uuids);
    EXPECT_TRUE(none.send.isEmpty());
    EXPECT_EQ(none.withdraw.size(), 1);
    // The directory audience admits a node that is not among the paired ones; the paired audience
    // on its own does not.
    EXPECT_TRUE(ContactAudience(false, true).includes(QStringLiteral("x"), {}));
    EXPECT_FALSE(ContactAudience(true, false).includes(QStringLiteral("x"), uuids));
}

// Starts from the smallest valid peer, an id and a name, and lays the extra fields over it. A key
// given in both takes the extra value, so a test case states only what it changes.
QJsonObject peer(QJsonObject extra) {
    QJsonObject json{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("Bob")}};
    for (auto it = extra.begin(); it != extra.end(); ++it) json.insert(it.key(), it.value());
    return json;
}

TEST(NetworkMemberTest, FromPeerReadsAndRefusesWrongTypes) {
    // When both status fields are present, connection_status wins. The number 1 counts as true for
    // the key exchange. An empty mailbox id is enough to lose the relay credentials, even with URL
    // and token given. The avatar arrives as JSON inside a string and is parsed a second time.
    const NetworkMember m = NetworkMember::fromPeer(peer({{QStringLiteral("connection_status"), QStringLiteral("pending")},
                                                          {QStringLiteral("status"), QStringLiteral("accepted")},
                                                          {QStringLiteral("key_exchange_done"), 1},
                                                          {QStringLiteral("relay_url"), QStringLiteral("http://r")},
                                                          {QStringLiteral("mailbox_id"), QString()},
                                                          {QStringLiteral("relay_write_token"), QStringLiteral("t")},
                                                          {QStringLiteral("avatar_config"), QStringLiteral("{\"style\":\"bottts\"}")}}));
    EXPECT_EQ(m.status(), QStringLiteral("pending"));
    EXPECT_TRUE(m.keyExchangeDone());
    EXPECT_FALSE(m.hasRelayCredentials());
    ASSERT_TRUE(m.avatarConfig());
    EXPECT_EQ(m.avatarConfig()->style(), QStringLiteral("bottts"));
    // With neither status field present the member counts as connected.
    EXPECT_EQ(NetworkMember::fromPeer(peer({})).status(), QStringLiteral("connected"));

    // Wrong types are refused, not converted: an id as text, a numeric URL, a boolean uuid, or
    // "yes" where 1 was accepted above. The last object lacks the required name.
    const QJsonObject wrong[] = {
        QJsonObject{{QStringLiteral("id"), QStringLiteral("7")}, {QStringLiteral("name"), QStringLiteral("Bob")}},
        peer({{QStringLiteral("url"), 5}}),
        peer({{QStringLiteral("library_uuid"), true}}),
        peer({{QStringLiteral("key_exchange_done"), QStringLiteral("yes")}}),
        QJsonObject{{QStringLiteral("id"), 7}},
    };
    for (const QJsonObject& w : wrong) EXPECT_THROW(NetworkMember::fromPeer(w), ModelJsonTypeError);
}

TEST(NetworkMemberTest, CaptionContactAndStaleness) {
    NetworkMember::Fields f;
    f.name = QStringLiteral("Doe");
    f.firstName = QStringLiteral("Jane");
    f.type = NetworkMemberType::borrower;
    f.caption = QStringLiteral("Jane's");
    f.hasRelayCredentials = true;
    f.relayWriteTokenInvalidAt = QString();
    const NetworkMember m(f);
    // Passing nullopt clears the caption, as opposed to leaving it alone, and the other fields
    // carry over. Without a caption the display name is built from first and last name.
    const NetworkMember bare = m.withCaption(std::nullopt);
    EXPECT_FALSE(bare.caption());
    EXPECT_TRUE(bare.hasRelayCredentials());
    EXPECT_EQ(bare.displayName(), QStringLiteral("Jane Doe"));
    // An empty invalidation time is treated like none at all; only a real value, as set below,
    // marks the connection as stale.
    EXPECT_FALSE(m.hasStaleConnection());
    f.relayWriteTokenInvalidAt = QStringLiteral("2026-01-01");
    EXPECT_TRUE(NetworkMember(f).hasStaleConnection());
    const Contact c = m.toContact();
    EXPECT_EQ(c.type(), QStringLiteral("borrower"));
    EXPECT_TRUE(c.isActive());
    f.type = NetworkMemberType::library;
    EXPECT_EQ(NetworkMember(f).toContact().type(), QStringLiteral("library"));
    EXPECT_EQ(toString(NetworkMemberSource::local), QStringLiteral("NetworkMemberSource.local"));
}

TEST(LibraryRelationTest, NamesAndCatalogueAccess) {
    // An id of 36 characters is shortened to an ellipsis and its last eight, while the short
    // "peer_42" is shown whole.
    const QString node36 = QStringLiteral("12345678-1234-4234-8234-1234567890ab");
    EXPECT_EQ(LibraryRelation(node36).name(), QStringLiteral("…567890ab"));
    EXPECT_EQ(LibraryRelation(QStringLiteral("peer_42")).name(), QStringLiteral("peer_42"));
    NetworkMember::Fields f;
    f.name = QStringLiteral("Bob");
    const NetworkMember member(f);
    const HubFollow active{1, {}, {}, QStringLiteral("active"), {}, {}, {}};
    const HubFollow pending{2, {}, {}, QStringLiteral("pending"), {}, {}, {}};
    // Either a known member or an active follow opens the catalogue. A pending follow does not,
    // and a relation without any follow is not pending either.
    EXPECT_TRUE(LibraryRelation(node36, std::nullopt, member).canBrowseCatalog());
    EXPECT_TRUE(LibraryRelation(node36, std::nullopt, std::nullopt, active).canBrowseCatalog());
    EXPECT_FALSE(LibraryRelation(node36, std::nullopt, std::nullopt, pending).canBrowseCatalog());
    EXPECT_FALSE(LibraryRelation(node36).followPending());
    EXPECT_TRUE(LibraryRelation(node36, std::nullopt, std::nullopt, pending).followPending());
    // Names are chosen in order: the display name set here, then the member's name, then the
    // shortened id. Adding an avatar afterwards must keep the display name, as these methods
    // return a changed copy.
    const LibraryRelation named = LibraryRelation(node36, std::nullopt, member).withDisplayName(QStringLiteral("Mine"));
    EXPECT_EQ(named.name(), QStringLiteral("Mine"));
    EXPECT_EQ(named.withHubAvatarConfig(AvatarConfig::defaultConfig()).displayName(), QStringLiteral("Mine"));
    EXPECT_EQ(LibraryRelation(node36, std::nullopt, member).name(), QStringLiteral("Bob"));
}

TEST(LanAddressTest, PrefersWiredAndWirelessAndSkipsLoopbackLinkLocalAndCellular) {
    // Interface names decide first, regardless of case: "ENP3s0" counts as wired, whereas docker0
    // and the cellular rmnet0 are passed over although their addresses are private. Within an
    // accepted interface, loopback and link-local addresses are skipped, so fe80::1 gives way to
    // 10.0.0.2. If nothing suitable remains, there is no address instead of a poor guess.
    const struct {
        QList<LanInterface> interfaces;
        std::optional<QString> expected;
    } cases[] = {
        {{{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}}}, std::nullopt},
        {{{QStringLiteral("docker0"), {QStringLiteral("172.17.0.1")}}, {QStringLiteral("wlan0"), {QStringLiteral("192.168.1.5")}}},
         QStringLiteral("192.168.1.5")},
        {{{QStringLiteral("ENP3s0"), {QStringLiteral("fe80::1"), QStringLiteral("10.0.0.2")}}}, QStringLiteral("10.0.0.2")},
        {{{QStringLiteral("eth0"), {QStringLiteral("169.254.1.1")}}, {QStringLiteral("rmnet0"), {QStringLiteral("10.1.1.1")}}},
         std::nullopt},
        {{{QStringLiteral("eth0"), {QStringLiteral("192.168.0.9")}}}, QStringLiteral("192.168.0.9")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pickLanAddress(c.interfaces), c.expected);
    // No discovery has run in this test, so a well-formed LAN URL is as unknown as text that is no
    // URL.
    EXPECT_FALSE(MdnsService::isUrlDiscovered(QStringLiteral("not a url")));
    EXPECT_FALSE(MdnsService::isUrlDiscovered(QStringLiteral("http://192.168.1.5:8000")));
}

}  // namespace
