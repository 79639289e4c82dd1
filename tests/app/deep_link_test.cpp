// Invitation links: the accepted forms, the decoding steps, the redaction of the payload in the
// log, and the handler that opens the invitation screen once per new link.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "navigation/deep_link.h"
#include "screens/module_routes.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using test_support::LogCapture;

// Follows an invitation link from its text to the screen it opens. encodeLink makes the d value
// from raw bytes, with or without the closing equals signs, since both forms must be read. The
// first tests call the functions of deep_link directly; the DeepLinkHandling tests pass links
// through a handler to a real Router whose /invite route notes the name it receives. The log is
// checked along the way, both for the reason a link is refused and for the absence of the payload,
// so a capture is created before the link is handled.
QString encodeLink(const QByteArray& bytes, bool keepPadding = false) {
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!keepPadding) options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(bytes.toBase64(options));
}

// The name is how the tests recognise this invitation when it arrives, and the wt value is a text
// they can search for in the log.
const QByteArray kPayload = R"({"name":"Ann's books","url":"http://10.0.0.2:8000","wt":"write-token"})";

// One link with its expected outcome. There are three kinds: accepted; refused for its form, with
// decodeError null and nothing logged; and refused for its value, with decodeError giving the end
// of the single line logged.
struct LinkCase {
    const char* name;
    QString link;
    bool accepted;
    const char* decodeError;  // logged when the link has the right form but a bad value
};

class InviteLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(InviteLinks, AcceptOnlyInvitationsThatDecode) {
    const LinkCase& c = GetParam();
    LogCapture log;
    const std::optional<QVariantMap> payload = deep_link::_parseInviteUri(QUrl(c.link));
    EXPECT_EQ(payload.has_value(), c.accepted) << c.name;
    if (payload) {
        EXPECT_EQ(payload->value(QStringLiteral("name")).toString(), QStringLiteral("Ann's books"));
    }
    if (c.decodeError) {
        // The size is asserted first because first() must not be called on an empty list.
        ASSERT_EQ(log.lines().size(), 1) << c.name;
        EXPECT_EQ(log.lines().first(), QStringLiteral("Deep link decode error: ") + QString::fromUtf8(c.decodeError));
    } else {
        EXPECT_TRUE(log.lines().isEmpty()) << c.name;
    }
}

// The custom scheme needs invite as its host, while a web link may have any host and needs /invite
// as its path. The bad values each get one step further than the one before: @@@ is not base64,
// the bytes ff fe are not UTF-8, hello is not JSON, and [1,2] is JSON but an array. The last
// argument names each test after its case, so the names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, InviteLinks,
    ::testing::Values(LinkCase{"customScheme", "shelvio://invite?d=" + encodeLink(kPayload), true, nullptr},
                      LinkCase{"withPadding", "shelvio://invite?d=" + encodeLink(kPayload, true), true, nullptr},
                      LinkCase{"webLink", "https://any.host/invite?d=" + encodeLink(kPayload), true, nullptr},
                      LinkCase{"customSchemeWithoutD", "shelvio://invite", false, nullptr},
                      LinkCase{"otherHost", "shelvio://books?d=" + encodeLink(kPayload), false, nullptr},
                      LinkCase{"otherPath", "https://any.host/join?d=" + encodeLink(kPayload), false, nullptr},
                      LinkCase{"notBase64", "shelvio://invite?d=@@@", false, "invalid base64url text"},
                      LinkCase{"notUtf8", "shelvio://invite?d=" + encodeLink("\xff\xfe{}"), false, "invalid UTF-8"},
                      LinkCase{"notJson", "shelvio://invite?d=" + encodeLink("hello"), false,
                               "invalid JSON: illegal value"},
                      LinkCase{"notAnObject", "shelvio://invite?d=" + encodeLink("[1,2]"), false,
                               "the payload is not a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InvitePayload, VersionFourShortKeysBecomeLongOnes) {
    const QVariantMap shortForm{{"v", 4}, {"n", "Ann"}, {"u", "http://h"}, {"lu", "uuid"}, {"ek", "e"}, {"xk", "x"},
                                {"ru", "http://r"}, {"mi", "m"}, {"wt", "w0ken-0123456789abcdef"}, {"extra", 1}};
    const QVariantMap longForm{{"version", 4}, {"name", "Ann"}, {"url", "http://h"}, {"library_uuid", "uuid"},
                               {"ed25519_public_key", "e"}, {"x25519_public_key", "x"}, {"relay_url", "http://r"},
                               {"mailbox_id", "m"}, {"relay_write_token", "w0ken-0123456789abcdef"}, {"extra", 1}};
    // Every short key gets its long name, v included, while extra, which has no long form, passes
    // through with its value.
    EXPECT_EQ(deep_link::normalizeInvitePayload(shortForm), longForm);
    const QVariantMap version3{{"v", 3}, {"n", "Ann"}};
    // Version 3 is left as it is: even n, which version 4 would rename, keeps its short key.
    EXPECT_EQ(deep_link::normalizeInvitePayload(version3), version3);
    // The version must be a number: the text "4" does not count, so n is not renamed.
    const QVariantMap textVersion{{"version", "4"}, {"n", "Ann"}};
    EXPECT_EQ(deep_link::normalizeInvitePayload(textVersion), textVersion);
    // Through the whole decoding too.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(shortForm)).toJson(QJsonDocument::Compact);
    // The payload carries n and is read back as name, which shows that decoding renames the keys
    // itself and a caller need not do it. The version has been through JSON here, so its variant
    // type may differ from the int above.
    EXPECT_EQ(deep_link::decodeInvitePayload(encodeLink(json))->value(QStringLiteral("name")), QVariant("Ann"));
}

TEST(InviteLinks, TheLogNeverShowsThePayloadOrTokens) {
    const QUrl link(QStringLiteral("shelvio://invite?d=") + encodeLink(kPayload) + QStringLiteral("&token=abc&keep=1"));
    const QString redacted = deep_link::redactUrl(link);
    EXPECT_FALSE(redacted.contains(encodeLink(kPayload)));
    EXPECT_FALSE(redacted.contains(QStringLiteral("abc")));
    // Stops before the length, which depends on the encoded payload.
    EXPECT_TRUE(redacted.startsWith(QStringLiteral("shelvio://invite?d=<redacted ")));
    // Values are hidden by key, and the key and the order stay readable: abc becomes a note of its
    // 3 characters, while keep=1 is shown in full.
    EXPECT_TRUE(redacted.endsWith(QStringLiteral("&token=<redacted 3 chars>&keep=1")));
}

TEST(InviteLinks, TheCommandLineLinkIsFound) {
    const QString link = QStringLiteral("shelvio://invite?d=") + encodeLink(kPayload);
    EXPECT_EQ(deep_link::linkFromArguments({QStringLiteral("--verbose"), link}), QUrl(link));
    // The value "a" is no valid payload, yet the link is returned: the search goes by the form of
    // the link and leaves decoding for later.
    EXPECT_EQ(deep_link::linkFromArguments({QStringLiteral("https://x.y/invite?d=a")}), QUrl(QStringLiteral("https://x.y/invite?d=a")));
    // A file path and an option are not links, so the result is an empty optional.
    EXPECT_FALSE(deep_link::linkFromArguments({QStringLiteral("/home/me/books.csv"), QStringLiteral("-x")}));
}

class DeepLinkHandling : public ::testing::Test {
protected:
    DeepLinkHandling() {
        RouteTable table;
        table.add({.pattern = QStringLiteral("/books"), .builder = module_routes::placeholder(QStringLiteral("Library"))});
        // Notes the name each time the route is built. An invitation without a payload would add
        // an empty string, so it would still show up as an opening.
        table.add({.pattern = QStringLiteral("/invite"), .inShell = false, .builder = [this](const RouteMatch& match) -> QWidget* {
                       opened << route_args::invitePayload(match).value_or(QVariantMap()).value(QStringLiteral("name")).toString();
                       return module_routes::placeholder(QStringLiteral("Invitation"))(match);
                   }});
        // The table is moved into the router, so routes must be added before this line. The
        // handler takes the router by reference and is therefore created after it.
        router = std::make_unique<Router>(std::move(table));
        handler = std::make_unique<DeepLinkHandler>(*router, std::chrono::milliseconds(1));
    }

    QStringList opened;
    // Declared before the handler so that it is destroyed after it, as members go in reverse
    // order; the other way round the handler could be left with a dead reference.
    std::unique_ptr<Router> router;
    std::unique_ptr<DeepLinkHandler> handler;
};

TEST_F(DeepLinkHandling, TheLaunchLinkDeliveredAgainOpensTheInvitationOnce) {
    const QUrl link(QStringLiteral("shelvio://invite?d=") + encodeLink(kPayload));
    LogCapture log;
    handler->handleInitialLink(link);
    // The same link comes in a second time, now as one received while running, and must be dropped
    // as a duplicate.
    handler->handleIncomingLink(link);
    ASSERT_TRUE(test_support::spinUntil([&] { return !opened.isEmpty(); }));
    // Keeps the event loop going after the first opening, so that a late second one would be
    // noticed; without it the check could pass too early.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(opened, QStringList{QStringLiteral("Ann's books")});
    EXPECT_TRUE(log.has(QStringLiteral("Deep link: skipped (duplicate)")));
    EXPECT_TRUE(log.has(QStringLiteral("Deep link: parsed invite for \"Ann's books\"")));
    // The secret could leak in two forms, as the encoded text of the link or as the decoded token,
    // so each line is searched for both.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(encodeLink(kPayload))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("write-token"))) << line.toStdString();
    }
}

TEST_F(DeepLinkHandling, TwoDifferentLinksBothOpenTheInvitation) {
    const QByteArray other = R"({"name":"Bob","url":"http://10.0.0.3:8000"})";
    handler->handleIncomingLink(QUrl(QStringLiteral("shelvio://invite?d=") + encodeLink(kPayload)));
    // Waits for the first invitation before sending the second link, which fixes the order of the
    // names compared below.
    ASSERT_TRUE(test_support::spinUntil([&] { return opened.size() == 1; }));
    handler->handleIncomingLink(QUrl(QStringLiteral("https://shelvio.app/invite?d=") + encodeLink(other)));
    ASSERT_TRUE(test_support::spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Ann's books"), QStringLiteral("Bob")}));
    EXPECT_EQ(router->location(), QStringLiteral("/invite"));
}

TEST_F(DeepLinkHandling, ALinkWithoutAnInvitationOpensNothing) {
    LogCapture log;
    // A start without a link is a normal case: it leaves a log line and opens nothing.
    handler->handleInitialLink(std::nullopt);
    handler->handleIncomingLink(QUrl(QStringLiteral("shelvio://invite")));
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrong opening could appear.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("Deep link: initial link null")));
    EXPECT_TRUE(log.has(QStringLiteral("Deep link: _parseInviteUri returned null for shelvio://invite")));
}

}  // namespace
