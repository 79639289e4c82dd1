// Invitation payloads from links: every identity field must be a text before anything acts on it.

#include <gtest/gtest.h>

#include "navigation/deep_link.h"

namespace {

QString encodeInvite(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(InviteFields, AWrongTypeIsRefusedNamingTheField) {
    const struct {
        const char* json;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"name":"Ann","url":"http://192.168.1.5:8000","relay_write_token":"t"})", nullptr},
        {R"({"name":"Ann","library_uuid":null})", nullptr},
        {R"({"v":4,"n":"Ann","wt":"t","xk":"k"})", nullptr},
        {R"({"name":5})", "invalid invitation: field \"name\" is not a text"},
        {R"({"name":"Ann","url":["http://x"]})", "invalid invitation: field \"url\" is not a text"},
        {R"({"v":4,"n":"Ann","wt":{"a":1}})", "invalid invitation: field \"relay_write_token\" is not a text"},
        {R"({"name":"Ann","x25519_public_key":true})", "invalid invitation: field \"x25519_public_key\" is not a text"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto payload = deep_link::decodeInvitePayload(encodeInvite(c.json), &error);
        if (c.error) {
            EXPECT_FALSE(payload) << c.json;
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.json;
        } else {
            EXPECT_TRUE(payload) << c.json << " " << error.toStdString();
        }
    }
}

}  // namespace
