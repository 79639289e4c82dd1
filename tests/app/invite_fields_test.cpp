// Invitation payloads from links: every identity field must be a text before anything acts on it,
// and of the form the core takes from a peer: addresses that are http(s) base addresses, the
// mailbox id and write token of their one form, a name of bounded length.

#include <gtest/gtest.h>

#include "navigation/deep_link.h"

namespace {

// Puts the JSON in the form it has within a link: base64 with the URL alphabet and without the
// padding signs, so that it can stand in a query as it is.
QString encodeInvite(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(InviteFields, AWrongTypeOrFormIsRefusedNamingTheField) {
    // A name of 4 MiB against a limit of 200 characters: the length has to be refused with a short
    // error that does not repeat the name.
    const std::string longName = R"({"name":")" + std::string(4 * 1024 * 1024, 'n') + R"("})";
    // Short keys are reported under their long names, so "wt" fails as "relay_write_token". A null
    // field counts as absent. An address in "u" may lack its scheme, but "relay_url" may not; a
    // closing slash passes, a path such as /api/reset does not. In the raw strings \r\n stays a
    // JSON escape and turns into real line breaks when decoded.
    const struct {
        std::string json;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"name":"Ann","url":"http://192.168.1.5:8000","relay_write_token":"0123456789abcdef0123"})", nullptr},
        {R"({"name":"Ann","library_uuid":null})", nullptr},
        {R"({"v":4,"n":"Ann","wt":"wt-secret-0123456789abcdef","xk":"k"})", nullptr},
        {R"({"v":4,"n":"Ann","u":"192.168.1.5:8000","ru":"https://relay.example/","mi":"0f6b2c1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"})", nullptr},
        {R"({"name":5})", "invalid invitation: field \"name\" is not a text"},
        {R"({"name":"Ann","url":["http://x"]})", "invalid invitation: field \"url\" is not a text"},
        {R"({"v":4,"n":"Ann","wt":{"a":1}})", "invalid invitation: field \"relay_write_token\" is not a text"},
        {R"({"name":"Ann","x25519_public_key":true})", "invalid invitation: field \"x25519_public_key\" is not a text"},
        {R"({"name":"Ann","url":"file:///etc/passwd"})", "invalid invitation: field \"url\" is not an http(s) address"},
        {R"({"name":"Ann","url":"http://192.168.1.5:8000/api/reset"})", "invalid invitation: field \"url\" is not an http(s) address"},
        {R"({"name":"Ann","ru":"file:///etc/passwd","v":4})", "invalid invitation: field \"relay_url\" is not an http(s) address"},
        {R"({"name":"Ann","relay_url":"relay.example"})", "invalid invitation: field \"relay_url\" is not an http(s) address"},
        {R"({"name":"Ann","relay_url":"http://relay.example\r\nX-Injected: 1"})",
         "invalid invitation: field \"relay_url\" is not an http(s) address"},
        {R"({"name":"Ann","mailbox_id":"../../../admin/reboot?x="})", "invalid invitation: field \"mailbox_id\" is not a mailbox id"},
        {R"({"name":"Ann","relay_write_token":"t0ken-0123456789abcdef\r\nCookie: session=stolen"})",
         "invalid invitation: field \"relay_write_token\" is not a mailbox token"},
        {R"({"v":4,"n":"Ann","wt":"t"})", "invalid invitation: field \"relay_write_token\" is not a mailbox token"},
        {longName, "invalid invitation: field \"name\" is longer than 200 characters"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto payload = deep_link::decodeInvitePayload(encodeInvite(QByteArray::fromStdString(c.json)), &error);
        if (c.error) {
            // The printed input is cut to 120 characters, or a failure of the long name would
            // write 4 MiB to the log. The accepted cases are short and are printed whole.
            EXPECT_FALSE(payload) << c.json.substr(0, 120);
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.json.substr(0, 120);
        } else {
            EXPECT_TRUE(payload) << c.json << " " << error.toStdString();
        }
    }
}

}  // namespace
