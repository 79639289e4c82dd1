// Invitation payloads: what a library's configuration gives, the JSON text and the links made of
// it, what any scanned or linked text yields (hostile and cut texts included), the link service
// on loopback, short-link pages, the log's redaction, and every payload size through a QR code
// and back.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "fake_http_server.h"
#include "platform/qr_decode.h"
#include "screens/invite/invite_screen_parts.h"
#include "services/invite_payload.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using namespace invite_payload;
using test_support::LogCapture;

// The plain token the log tests search for. It is 26 characters long, the number the redaction
// test expects to read in "<redacted 26 chars>", so changing the text means changing that test as
// well.
const QString kToken = QStringLiteral("wt-secret-0123456789abcdef");

// The richest configuration; cases get theirs by removing keys from a copy. Building a payload
// copies the relay address as text, so nothing has to listen there.
QJsonObject fullConfig() {
    return QJsonObject{{"library_uuid", "aaaaaaaa-0000-4000-8000-000000000001"},
                       {"ed25519_public_key", "ZWQyNTUxOS1wdWJsaWMta2V5LW9mLWFubmE"},
                       {"x25519_public_key", "eDI1NTE5LXB1YmxpYy1rZXktb2YtYW5uYQ"},
                       {"relay_url", "http://127.0.0.1:9/relay"},
                       {"mailbox_id", "mbx-1"},
                       {"relay_write_token", kToken}};
}

// Keeps the order of entries(), so comparing the list checks the order of the keys as well as
// their presence.
QStringList keysOf(const InvitePayload& p) {
    QStringList keys;
    for (const auto& [key, value] : p.entries()) keys << key;
    return keys;
}

// Decodes a link without the parser under test, so an error shared by encoder and parser can't
// hide. The link must contain "?d="; the 3 skips those characters. Qt-style unpadded text is
// filled up to a multiple of four first: 10 characters get two "=", 12 get none.
QString decodeLongLink(const QString& link) {
    QByteArray d = link.mid(link.indexOf(QStringLiteral("?d=")) + 3).toLatin1();
    while (d.size() % 4) d.append('=');
    return QString::fromUtf8(QByteArray::fromBase64(d, QByteArray::Base64UrlEncoding));
}

TEST(InvitePayloadBuild, FromTheLibraryConfiguration) {
    // A configuration without the three relay keys, for a library that can be reached on the LAN
    // alone.
    QJsonObject lanOnly = fullConfig();
    for (const char* k : {"relay_url", "mailbox_id", "relay_write_token"}) lanOnly.remove(QLatin1String(k));
    QJsonObject urlWithoutMailbox = fullConfig();
    urlWithoutMailbox.remove(QStringLiteral("mailbox_id"));
    // Separates two kinds of missing value: the empty library_uuid still yields an "lu" entry,
    // while the null x25519 key yields no "xk" at all.
    QJsonObject emptyUuid = lanOnly;
    emptyUuid.insert(QStringLiteral("library_uuid"), QString());
    emptyUuid.insert(QStringLiteral("x25519_public_key"), QJsonValue::Null);
    const struct {
        const char* name;
        QJsonObject config;
        std::optional<QString> lanIp;
        std::optional<QStringList> keys;  // none: no invitation
        // Expected "u" entry. Without a LAN address the entry is still there, as an empty text, so
        // "relay, no LAN" lists "u" among its keys and expects "" here. Not compared when no
        // invitation is expected.
        QString url;
        QString base;
    } cases[] = {
        {"LAN, no relay", lanOnly, QStringLiteral("10.0.0.2"), QStringList{"v", "n", "u", "lu", "ek", "xk"}, "http://10.0.0.2:8123",
         "http://hub.test"},
        {"relay, no LAN", fullConfig(), std::nullopt, QStringList{"v", "n", "u", "lu", "ek", "xk", "ru", "mi", "wt"}, "",
         "http://127.0.0.1:9/relay"},
        {"both", fullConfig(), QStringLiteral("10.0.0.2"), QStringList{"v", "n", "u", "lu", "ek", "xk", "ru", "mi", "wt"},
         "http://10.0.0.2:8123", "http://127.0.0.1:9/relay"},
        {"no LAN, relay URL without mailbox", urlWithoutMailbox, std::nullopt, std::nullopt, "", ""},
        {"no LAN, no relay", lanOnly, std::nullopt, std::nullopt, "", ""},
        {"LAN and a relay URL alone", urlWithoutMailbox, QStringLiteral("10.0.0.2"),
         QStringList{"v", "n", "u", "lu", "ek", "xk", "ru", "wt"}, "http://10.0.0.2:8123", "http://127.0.0.1:9/relay"},
        {"an empty text is known, null is not", emptyUuid, QStringLiteral("10.0.0.2"), QStringList{"v", "n", "u", "lu", "ek"},
         "http://10.0.0.2:8123", "http://hub.test"},
    };
    // Without a LAN address, an invitation needs both relay URL and mailbox. With one, the relay
    // entries that happen to be known are carried along, so a relay URL and token without a
    // mailbox still give "ru" and "wt".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<InvitePayload> p = buildLocalInvitePayload(c.config, 8123, c.lanIp, QStringLiteral("Ann's books"));
        // Has to be an ASSERT: it ends the test on a mismatch, so that past the next line both the
        // payload and c.keys are known to hold a value before they are dereferenced.
        ASSERT_EQ(p.has_value(), c.keys.has_value());
        if (!p) continue;
        EXPECT_EQ(keysOf(*p), *c.keys);
        // Compared as a JSON value and not as text, because the version must be the number 4;
        // normalisation ignores the text "4".
        EXPECT_EQ(p->value("v"), QJsonValue(4));
        EXPECT_EQ(p->value("n").toString(), "Ann's books");
        EXPECT_EQ(p->value("u").toString(), c.url);
        const QString link = encodeInviteLink(*p, QStringLiteral("http://hub.test"));
        EXPECT_TRUE(link.startsWith(c.base + "/invite?d=")) << link.toStdString();
    }
}

TEST(InvitePayloadBuild, JsonTextKeepsTheTableOrderAndLinksCarryNoPadding) {
    // The two public keys stay unset, so the expected text has neither "ek" nor "xk": an unset
    // field is left out, not written as null or "".
    InviteFields f;
    f.name = QStringLiteral("Ann \"the reader\" ✓");
    f.url = QStringLiteral("http://10.0.0.2:8000");
    f.libraryUuid = QStringLiteral("u-1");
    f.relayUrl = QStringLiteral("http://relay.test");
    f.mailboxId = QStringLiteral("m");
    f.relayWriteToken = kToken;
    const InvitePayload p = buildInvitePayload(f);
    // Compares the exact bytes. QJsonObject would sort its keys, so parsing the text and comparing
    // objects could not show that "v" comes first and "wt" last. The name also checks that quotes
    // are escaped while the non-ASCII sign stays as plain UTF-8.
    EXPECT_EQ(QString::fromUtf8(p.toJson()),
              QStringLiteral(R"({"v":4,"n":"Ann \"the reader\" ✓","u":"http://10.0.0.2:8000","lu":"u-1","ru":"http://relay.test","mi":"m","wt":")") +
                  kToken + QStringLiteral("\"}"));
    // Every padding length: the link has no "=", and restoring the padding gives the same text.
    for (int extra = 0; extra < 6; ++extra) {
        InviteFields g = f;
        // Each "x" adds one byte to the JSON. Base64 padding depends on the byte count modulo 3,
        // so six steps pass through each of the three remainders twice.
        g.name += QString(extra, QLatin1Char('x'));
        const InvitePayload q = buildInvitePayload(g);
        const QString link = encodeInviteLink(q, QStringLiteral("http://hub.test"));
        // Looks past "?d=" because that marker has an "=" of its own.
        EXPECT_FALSE(link.mid(link.indexOf(QStringLiteral("?d=")) + 3).contains(QLatin1Char('='))) << link.toStdString();
        EXPECT_EQ(decodeLongLink(link), QString::fromUtf8(q.toJson()));
        // No short-link callback is passed; a long link carries its whole payload and is answered
        // directly. The result has the long key names, hence "name" and "relay_write_token" below.
        const std::optional<QVariantMap> back = parseScannedInvite(link, {});
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value("name").toString(), g.name);
        EXPECT_EQ(back->value("relay_write_token").toString(), kToken);
    }
}

TEST(InvitePayloadNormalise, ShortKeysOfVersionFourOnly) {
    // "extra" belongs to no known field and must come through under its own name with its value
    // unchanged.
    const QVariantMap shortForm{{"v", 4}, {"n", "Ann"}, {"u", "http://h"}, {"wt", "w"}, {"extra", 1}};
    const QVariantMap longForm{{"version", 4}, {"name", "Ann"}, {"url", "http://h"}, {"relay_write_token", "w"}, {"extra", 1}};
    const struct {
        const char* name;
        QVariantMap in;
        QVariantMap out;
    } cases[] = {
        {"version 4", shortForm, longForm},
        {"already normalised", longForm, longForm},
        {"4.0 counts", QVariantMap{{"v", 4.0}, {"n", "A"}}, QVariantMap{{"version", 4.0}, {"name", "A"}}},
        {"the text 4 does not", QVariantMap{{"v", "4"}, {"n", "A"}}, QVariantMap{{"v", "4"}, {"n", "A"}}},
        {"version 3", QVariantMap{{"v", 3}, {"n", "A"}}, QVariantMap{{"v", 3}, {"n", "A"}}},
        {"null v, version 4", QVariantMap{{"v", QVariant()}, {"version", 4}, {"n", "A"}},
         QVariantMap{{"version", 4}, {"name", "A"}}},
    };
    // Short keys are renamed just when the version is the number 4, whether held as an integer or
    // a double. Other maps come back as they were, "v" included. A null "v" doesn't hide a valid
    // "version": the null entry disappears, "version" stays and "n" becomes "name".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeInvitePayload(c.in), c.out);
    }
}

// Two entries that end under one key: the one written later wins, whatever the keys' sorted
// order, on every road a payload text takes.
TEST(InvitePayloadNormalise, ALaterEntryWinsAClash) {
    // A QVariantMap is sorted by key, "n" before "name", so going through the map would let the
    // long key win each time. The first case, where the short key is written last, fails unless
    // the order is taken from the JSON text itself.
    const struct {
        const char* name;
        QByteArray json;
        QString winner;
    } cases[] = {
        {"short key written last", R"({"v":4,"name":"Long","n":"Short"})", "Short"},
        {"long key written last", R"({"v":4,"n":"Short","name":"Long"})", "Long"},
        {"blanks and nesting between", R"( { "v" : 4 , "x" : {"name":"Inner","n":[1,"]"]} , "n":"Short", "name" : "Long" } )", "Long"},
        {"escaped names", R"({"v":4,"\u006e":"Short","na\u006de":"Long"})", "Long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariantMap> scanned = parseScannedInvite(QString::fromUtf8(c.json), {});
        ASSERT_TRUE(scanned);
        EXPECT_EQ(scanned->value("name").toString(), c.winner);
        // The same bytes go in three ways: as bare JSON, inside a long link, and as the encoding
        // alone through decodePayloadText, the form a short-link page carries.
        const QString encoded = QString::fromLatin1(c.json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const std::optional<QVariantMap> linked = parseScannedInvite(QStringLiteral("http://hub.test/invite?d=") + encoded, {});
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked->value("name").toString(), c.winner);
        const std::optional<QVariantMap> decoded = decodePayloadText(encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->value("name").toString(), c.winner);
    }
    // Just the outer keys are listed, in written order: "c" belongs to the inner object, and the
    // brace inside the string "}" must not end the scan early. Text that is not an object gives an
    // empty list.
    EXPECT_EQ(jsonObjectKeyOrder(R"({"b":1,"a":{"c":2},"d":"}"})"), (QStringList{"b", "a", "d"}));
    EXPECT_TRUE(jsonObjectKeyOrder("[1]").isEmpty());
}

// The defaults match the form used in links, URL-safe and unpadded. Passing other options builds
// the padded standard form that the parser has to accept too.
QString b64(const QByteArray& bytes, QByteArray::Base64Options options = QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals) {
    return QString::fromLatin1(bytes.toBase64(options));
}

// One scanned text and what must come of it. No accepted name together with one short-link call
// means the text was recognised as a short link and handed to the callback rather than decoded.
struct ScanCase {
    const char* name;
    QString text;
    std::optional<QString> acceptedName;  // the payload's "name"; "" for a payload without one
    int shortLinkCalls;
};

class ScannedTexts : public ::testing::TestWithParam<ScanCase> {};

// parseScannedInvite has two outcomes to tell apart when it returns nothing: a short link,
// reported once through the callback with the text unchanged, and a text that is no invitation,
// for which the callback stays silent.
TEST_P(ScannedTexts, OnlyInvitationsComeBack) {
    const ScanCase& c = GetParam();
    int calls = 0;
    QString seen;
    const std::optional<QVariantMap> payload = parseScannedInvite(c.text, [&](const QString& t) {
        ++calls;
        seen = t;
    });
    EXPECT_EQ(payload.has_value(), c.acceptedName.has_value());
    // A payload without a name gives an empty QString here, which equals the empty expected text;
    // the has_value check above is what separates that from a refusal.
    if (payload && c.acceptedName) EXPECT_EQ(payload->value("name").toString(), *c.acceptedName);
    EXPECT_EQ(calls, c.shortLinkCalls);
    if (calls) EXPECT_EQ(seen, c.text);
}

// Its token differs from kToken. The JSON is 99 bytes, so its encoding is 132 characters, with no
// padding needed.
const QByteArray kJson = R"({"v":4,"n":"Ann","u":"http://10.0.0.2:8000","mi":"m","ru":"http://r","wt":"t0ken-0123456789abcdef"})";

// Rules that are easy to miss: bare JSON needs a name, while a link without one is accepted; a
// long link may lack its scheme, a short link may not. The padded case is 19 bytes of JSON, so its
// encoding ends in "==", percent-encoded as %3D%3D, which must be undone before decoding. The
// truncated encoding keeps 37 characters, one more than a multiple of four, a length Base64 can't
// have. Name, url and token must be texts when present.
INSTANTIATE_TEST_SUITE_P(
    Table, ScannedTexts,
    ::testing::Values(
        ScanCase{"json", QString::fromUtf8(kJson), QStringLiteral("Ann"), 0},
        ScanCase{"json long keys", R"({"name":"Bea","url":"http://h"})", QStringLiteral("Bea"), 0},
        ScanCase{"json without name is no invitation", R"({"v":4,"u":"http://h"})", std::nullopt, 0},
        ScanCase{"long link", "http://hub.test/invite?d=" + b64(kJson), QStringLiteral("Ann"), 0},
        ScanCase{"app link", "shelvio://invite?d=" + b64(kJson), QStringLiteral("Ann"), 0},
        ScanCase{"standard alphabet with padding", "shelvio://invite?d=" + QString::fromLatin1(QUrl::toPercentEncoding(
                                                                              b64("{\"v\":4,\"n\":\"Ann?>\"}", QByteArray::Base64Encoding))),
                 QStringLiteral("Ann?>"), 0},
        ScanCase{"link without n", "http://hub.test/invite?d=" + b64(R"({"v":4,"u":"http://h"})"), QString(), 0},
        ScanCase{"long link without a scheme", "hub.test/invite?d=" + b64(kJson), QStringLiteral("Ann"), 0},
        ScanCase{"short link", "http://hub.test/i/AbC123", std::nullopt, 1},
        ScanCase{"short link on a host without a scheme", "hub.test/i/AbC123", std::nullopt, 0},
        ScanCase{"three segments", "http://hub.test/i/AbC123/x", std::nullopt, 0},
        ScanCase{"other first segment", "http://hub.test/j/AbC123", std::nullopt, 0},
        ScanCase{"isbn", "9782070408504", std::nullopt, 0},
        ScanCase{"empty", "", std::nullopt, 0},
        ScanCase{"truncated encoding", "shelvio://invite?d=" + b64(kJson).left(37), std::nullopt, 0},
        ScanCase{"truncated json", QString::fromUtf8(kJson.left(30)), std::nullopt, 0},
        ScanCase{"not base64", "shelvio://invite?d=%%%", std::nullopt, 0},
        ScanCase{"not utf-8", "shelvio://invite?d=" + b64("\xff\xfe{\"n\":\"A\"}"), std::nullopt, 0},
        ScanCase{"array", "shelvio://invite?d=" + b64("[1,2]"), std::nullopt, 0},
        ScanCase{"name not a text", R"({"v":4,"n":5,"u":"http://h"})", std::nullopt, 0},
        ScanCase{"token not a text", "shelvio://invite?d=" + b64(R"({"v":4,"n":"A","wt":{"x":1}})"), std::nullopt, 0},
        ScanCase{"url not a text", "shelvio://invite?d=" + b64(R"({"v":4,"n":"A","u":["http://h"]})"), std::nullopt, 0},
        ScanCase{"deeply nested", "shelvio://invite?d=" + b64("{\"n\":\"A\",\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"),
                 std::nullopt, 0}),
    [](const auto& info) {
        // GoogleTest accepts just ASCII letters, digits and underscores in these names, so "not
        // utf-8" becomes "not_utf_8". Names must also stay unique, so two cases may not differ by
        // punctuation alone.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

// payloadEncodingInPage returns the encoding as found, without decoding it. In the "both" page the
// app link stands before the script, so the expected result shows that the script is preferred by
// kind and not by position. Extra blanks after "var" are fine, but at least one is required, and
// the scheme is matched by case.
TEST(ShortLinkPages, TheScriptAssignmentComesFirst) {
    const QString a = b64(R"({"v":4,"n":"Script"})");
    const QString b = b64(R"({"v":4,"n":"AppLink"})");
    const struct {
        const char* name;
        QString page;
        std::optional<QString> encoding;
    } cases[] = {
        {"both", "<a href=\"shelvio://invite?d=" + b + "\">open</a><script>var  data =\"" + a + "\";</script>", a},
        {"app link", "<a href=\"shelvio://invite?d=" + b + "\">open</a>", b},
        {"script without spaces after var", "<script>vardata=\"" + a + "\"</script>", std::nullopt},
        {"upper case scheme", "SHELVIO://invite?d=" + b, std::nullopt},
        {"nothing", "<html>gone</html>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payloadEncodingInPage(c.page), c.encoding);
    }
}

TEST(InviteLog, ScannedTextsAreCutAndTheirSecretsRedacted) {
    const QString eighty(80, QLatin1Char('a'));
    // 80 characters is the longest text logged whole; the 81st is replaced by "...".
    EXPECT_EQ(scannedTextForLog(eighty), eighty);
    EXPECT_EQ(scannedTextForLog(eighty + "b"), eighty + "...");
    const QString json = R"({"wt":")" + kToken + R"(","n":"A"})";
    EXPECT_FALSE(scannedTextForLog(json).contains(kToken));
    EXPECT_TRUE(scannedTextForLog(json).contains(QStringLiteral("<redacted 26 chars>")));
    const QString link = "shelvio://invite?d=" + b64(kJson);
    // The encoding holds the token in a form a search for the plain token would miss, so the whole
    // "d" value is replaced. The link is 19 + 132 = 151 characters, yet the log line reports the
    // full 132, so redaction has to come before the cut at 80.
    EXPECT_EQ(scannedTextForLog(link), QStringLiteral("shelvio://invite?d=<redacted %1 chars>").arg(b64(kJson).size()));
}

// The link service on loopback: a short link when it gives one (201 and a URL), the long link
// otherwise; the short-link page read back.
TEST(InviteLinkService, ShortLinksOnlyFromA201WithAUrl) {
    LogCapture log;
    // The server's handler captures these three by reference, so assigning them between calls
    // changes the next reply without a new server.
    int status = 201;
    QByteArray answer;
    QByteArray page;
    FakeHttpServer service([&](const FakeRequest& r) {
        // One server plays both parts: paths under /i/ return the short-link page, and other
        // requests get the answer of the link API.
        if (r.target.startsWith(QStringLiteral("/i/"))) return FakeReply{200, page, "text/html"};
        return FakeReply{status, answer};
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
    InviteFields f;
    f.name = QStringLiteral("Ann");
    f.url = QStringLiteral("http://10.0.0.2:8000");
    // No relay URL is set, so the long link starts with the given base; with one, it would start
    // with the relay address instead.
    f.relayWriteToken = kToken;
    const InvitePayload p = buildInvitePayload(f);
    const QString longLink = encodeInviteLink(p, base);

    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool shortLink;
        bool logged;
    } cases[] = {
        {"created", 201, R"({"url":"SHORT"})", true, false},
        {"200 with a url", 200, R"({"url":"SHORT"})", false, false},
        {"201 with an empty url", 201, R"({"url":""})", false, false},
        {"201 without an object", 201, R"(["SHORT"])", false, false},
        {"error status", 503, R"({"error":"busy"})", false, true},
    };
    // A failing status is logged, but a successful one without a usable short link falls back to
    // the long link silently. The 200 case has a good URL in its body, so it shows that the status
    // must be exactly 201.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The captured lines are shared and pile up, so without this a message from an earlier
        // case would count for the current one.
        LogCapture::lines().clear();
        status = c.status;
        // The port is known just at run time, so the table holds the placeholder SHORT and the
        // real address is put in here.
        answer = QByteArray(c.body).replace("SHORT", (base + "/i/Xy12").toUtf8());
        const QString link = test_support::waitFor(createInviteLink(p, base));
        EXPECT_EQ(link, c.shortLink ? base + "/i/Xy12" : longLink);
        EXPECT_EQ(!LogCapture::lines().filter(QStringLiteral("createInviteLink: hub unreachable, using long format: ")).isEmpty(), c.logged);
    }
    // Has to be read before anything else contacts the server, since it looks at the last request.
    // The payload travels as a JSON text inside a string, not as a nested object, which keeps its
    // key order intact.
    const FakeRequest& sent = service.requests().last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/invite");
    EXPECT_EQ(sent.headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{"payload", QString::fromUtf8(p.toJson())}}));

    // Nobody listening: the long link, logged.
    LogCapture::lines().clear();
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    EXPECT_EQ(test_support::waitFor(createInviteLink(p, closed)), encodeInviteLink(p, closed));
    EXPECT_EQ(LogCapture::lines().filter(QStringLiteral("createInviteLink: hub unreachable, using long format: ")).size(), 1);

    // The page of the short link.
    page = "<script>var data = \"" + encodePayloadText(p).toLatin1() + "\";</script>";
    // Follows the whole way back: fetch the page, pull the encoding out of the script, decode it
    // and rename the short keys.
    const std::optional<QVariantMap> resolved = test_support::waitFor(resolveShortInvite(base + "/i/Xy12"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->value("name").toString(), "Ann");
    EXPECT_EQ(resolved->value("url").toString(), "http://10.0.0.2:8000");
    EXPECT_TRUE(LogCapture::lines().contains(QStringLiteral("resolveShortInvite: fetching ") + base + "/i/Xy12"));
    EXPECT_FALSE(LogCapture::lines().filter(QStringLiteral(" chars, status=200")).isEmpty());
    // Each page arrives with status 200 and is still refused: no encoding at all, a payload
    // without a name, and a name that is a number. A short-link page thus needs a name, unlike a
    // scanned long link.
    for (const QByteArray& bad : {QByteArray("<p>nothing</p>"), QByteArray("var data = \"" + b64(R"({"v":4,"u":"x"})").toLatin1() + "\""),
                                  QByteArray("var data = \"" + b64(R"({"v":4,"n":7})").toLatin1() + "\"")}) {
        page = bad;
        EXPECT_FALSE(test_support::waitFor(resolveShortInvite(base + "/i/Xy12"))) << bad.toStdString();
    }
    // A failed connection ends as an empty result, the same as an unusable page.
    EXPECT_FALSE(test_support::waitFor(resolveShortInvite(closed + "/i/Xy12")));
    // Covers the lines logged since the last clear: the failed link creation and the page fetches,
    // where the token was part of the payload.
    for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

// Every payload size, from a bare LAN invitation to one with every field and a long name, in
// short and long links: the code the invite card draws reads back to the same link.
TEST(InviteQrCode, EverySizeReadsBack) {
    // Counts the codes actually compared, so that loops cut short by an edit can't pass unnoticed.
    int checked = 0;
    for (int nameLength : {1, 8, 24, 48, 80, 120}) {
        for (bool relay : {false, true}) {
            InviteFields f;
            // U+00E9 takes two bytes in UTF-8, so the longest name adds 240 bytes to the JSON, and
            // a third more once in Base64.
            f.name = QString(nameLength, QChar(0x00E9));
            f.url = QStringLiteral("http://192.168.100.200:8000");
            if (relay) {
                const QJsonObject c = fullConfig();
                f.libraryUuid = c.value("library_uuid").toString();
                // 32 bytes give 44 Base64 characters for each key, and the 48-byte token below
                // gives 96 hex digits, which makes the relay payloads much longer than the LAN
                // ones.
                f.ed25519PublicKey = QString(QByteArray(32, 'e').toBase64());
                f.x25519PublicKey = QString(QByteArray(32, 'x').toBase64());
                f.relayUrl = QStringLiteral("https://relay.example.org");
                f.mailboxId = QStringLiteral("0f6b2c1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
                f.relayWriteToken = QString(QByteArray(48, 't').toHex());
            }
            const InvitePayload p = buildInvitePayload(f);
            for (const QString& link : {encodeInviteLink(p, QStringLiteral("https://hub.example.org")),
                                        QStringLiteral("https://hub.example.org/i/Ab3dE9")}) {
                // Names the link length in a failure, as that decides how dense the code is.
                SCOPED_TRACE(link.size());
                const QImage image = invite_screen_parts::qrImage(link, 200);
                ASSERT_FALSE(image.isNull());
                // The image keeps the requested width however many modules the code needs, so
                // longer links get smaller modules; the longest one is the hardest to read back.
                EXPECT_EQ(image.width(), 200);
                // Comparing with a one-element list also requires that exactly one code is found.
                EXPECT_EQ(qr_decode::decodeQrCodes(image), QStringList{link});
                ++checked;
            }
        }
    }
    // 6 name lengths × 2 relay settings × 2 links = 24.
    EXPECT_EQ(checked, 24);
}

}  // namespace
