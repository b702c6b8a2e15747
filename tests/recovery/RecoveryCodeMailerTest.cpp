#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "recovery/RecoveryCodeMailer.h"

namespace quillvex {
namespace {

constexpr const char* kApiKey = "re_123456789012345678901234567890ab";
constexpr const char* kSender = "Quillvex <no-reply@quillvex.test>";

RecoveryCodeMailer mailerFor(const std::string& baseAddress, std::string key = kApiKey) {
    return RecoveryCodeMailer({baseAddress, std::move(key), kSender});
}

TEST(RecoveryCodeMailerTest, PostsTheMessageWithBearerKeyInFieldOrder) {
    LoopbackHttpServer server(200, R"({"id":"4ef9a417"})");
    EXPECT_EQ(mailerFor(server.baseAddress() + "/").sendRecoveryCode("Owner@Example.org", "123456"),
              std::nullopt);

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/emails");
    EXPECT_EQ(request.headers.at("authorization"), std::string("Bearer ") + kApiKey);
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(
        request.body,
        R"({"from":"Quillvex <no-reply@quillvex.test>","to":["Owner@Example.org"],)"
        R"("subject":"Quillvex Recovery Verification Code","html":"<p>Your Quillvex security )"
        R"(recovery code is: <strong>123456</strong></p><p>Please enter this code in the )"
        R"(application along with your security question answers to recover your vault.</p>"})");
}

TEST(RecoveryCodeMailerTest, ReportsRefusalsByTheServiceMessageOrTheStatus) {
    struct Case {
        int status;
        const char* body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {201, "", std::nullopt},
        {422, R"({"statusCode":422,"message":"Invalid `to` field.","name":"validation_error"})",
         "Invalid `to` field."},
        {500, "<html>Internal Server Error</html>", "SMTP server returned status 500"},
        {403, R"({"name":"missing_api_key"})", "SMTP server returned status 403"},
        {429, R"({"message":42})", "SMTP server returned status 429"},
        {400, R"(["message"])", "SMTP server returned status 400"},
        {200, "\xFF\xFE not text", "The e-mail service's answer is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server(c.status, c.body);
        EXPECT_EQ(mailerFor(server.baseAddress()).sendRecoveryCode("a@b.c", "654321"), c.expected)
            << c.status << ' ' << c.body;
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(RecoveryCodeMailerTest, SendsNothingWithoutAKeyOrOverPlainHttpToAnotherHost) {
    LoopbackHttpServer server(200, "{}");
    EXPECT_EQ(mailerFor(server.baseAddress(), "").sendRecoveryCode("a@b.c", "111111"),
              RecoveryCodeMailer::kNotConfiguredMessage);
    EXPECT_EQ(mailerFor("http://mail.example.com").sendRecoveryCode("a@b.c", "111111"),
              RecoveryCodeMailer::kInsecureAddressMessage);
    EXPECT_EQ(mailerFor("not a url").sendRecoveryCode("a@b.c", "111111"),
              RecoveryCodeMailer::kInsecureAddressMessage);
    EXPECT_TRUE(server.requests().empty());
}

TEST(RecoveryCodeMailerTest, ReportsTheTransportFailureText) {
    int closedPort;
    {
        LoopbackHttpServer finished(200, "{}");
        closedPort = finished.port();
    }
    const auto error =
        mailerFor("http://127.0.0.1:" + std::to_string(closedPort)).sendRecoveryCode("a@b.c", "1");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("127.0.0.1"), std::string::npos) << *error;
}

TEST(RecoveryEmailSettingsTest, EnvironmentOverridesDefaultsAndTheKeyHasNone) {
    const auto defaults =
        RecoveryEmailSettings::fromEnvironment([](const char* name) -> std::optional<std::string> {
            if (std::string(name) == RecoveryEmailSettings::kApiKeyVariable) return "";
            return std::nullopt;
        });
    EXPECT_EQ(defaults.apiBaseAddress, "https://api.resend.com");
    EXPECT_EQ(defaults.recoveryEmailApiKey, "");
    EXPECT_EQ(defaults.recoverySenderAddress.rfind("Quillvex <no-reply@", 0), 0u);

    const auto configured = RecoveryEmailSettings::fromEnvironment(
        [](const char* name) -> std::optional<std::string> { return std::string("v-") + name; });
    EXPECT_EQ(configured.apiBaseAddress, "v-QUILLVEX_RECOVERY_EMAIL_API_BASE");
    EXPECT_EQ(configured.recoveryEmailApiKey, "v-QUILLVEX_RECOVERY_EMAIL_API_KEY");
    EXPECT_EQ(configured.recoverySenderAddress, "v-QUILLVEX_RECOVERY_SENDER");
}

}  // namespace
}  // namespace quillvex
