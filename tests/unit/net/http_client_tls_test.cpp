/*
 * Sends HTTPS requests through HttpClient to a local TLS server and checks which ones certificate
 * verification lets through. The fixture starts the server. Each test then clears or sets the CA
 * bundle variable through env_ and calls get(). An unknown CA, a wrong host name and an unusable
 * bundle all come back as an error in the result, so the tests tell them apart by the message
 * text.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/tls_fixture.h"

namespace net {
namespace {

using base::Context;

const std::string kEnv(kExtraCaBundleEnv);

class TlsTest : public ::testing::Test {
 protected:
  // certs_ must stay declared ahead of server_: members are initialised in declaration order, and
  // the server is built from the certificate and key that certs_ holds.
  TlsTest() : server_(certs_.server_cert(), certs_.server_key()) {
    server_.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure hello", "text/plain");
    });
    server_.Start();
  }

  base::Result<HttpResponse> get(const std::string& url) const {
    // The client is built anew for each call, after the test has changed the environment, so no
    // client outlives a change of bundle.
    return HttpClient().Do(Context(), HttpRequest{"GET", url, {}, {}});
  }
  std::string helloUrl() const { return server_.url() + "/hello"; }

  support::TestCertificates certs_;
  support::TestHttpServer server_;
  support::TempDir dir_;
  support::ScopedEnv env_;
};

TEST_F(TlsTest, UnknownCaFailsVerification) {
  // The variable may be set where the tests run, so it is cleared to make the server's CA unknown.
  env_.Unset(kEnv);
  auto response = get(helloUrl());
  ASSERT_FALSE(response.has_value());
  // Only the start of the message is pinned; what follows the colon is the TLS library's own
  // wording.
  EXPECT_TRUE(response.error().message().starts_with("GET \"" + helloUrl() +
                                                     "\": SSL certificate problem: "))
      << response.error().message();
}

TEST_F(TlsTest, ExtraBundleIsTrusted) {
  // Any other certificates in the file do not get in the way.
  const support::TestCertificates unrelated;
  // The matching CA comes second in the file, so a loader that stopped after the first certificate
  // would fail here.
  env_.Set(kEnv, dir_.WriteFile("bundle.pem", unrelated.ca_pem() + certs_.ca_pem()));
  auto response = get(helloUrl());
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "secure hello");
}

TEST_F(TlsTest, HostNameIsVerifiedWithTrustedCa) {
  const support::TestCertificates elsewhere("DNS:elsewhere.example");
  support::TestHttpServer wrong_name(elsewhere.server_cert(), elsewhere.server_key());
  wrong_name.Start();
  // The issuing CA is trusted here, which leaves the host name as the only reason to refuse.
  env_.Set(kEnv, dir_.WriteFile("ca.pem", elsewhere.ca_pem()));
  auto response = get(wrong_name.url() + "/");
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().message().find("127.0.0.1"), std::string::npos)
      << response.error().message();
  // This text separates a name mismatch from an unknown CA, which would also fail the request.
  EXPECT_NE(response.error().message().find("subject name"), std::string::npos)
      << response.error().message();
}

TEST_F(TlsTest, UnusableBundleFailsEveryHttpsRequestNamingTheFile) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir_.path() + "/missing.pem", "cannot read the CA bundle \"" + dir_.path() +
                                         "/missing.pem\" named by TARNWICK_CA_BUNDLE: No such "
                                         "file or directory"},
      {dir_.WriteFile("junk.pem", "not a certificate\n"),
       "the CA bundle \"" + dir_.path() +
           "/junk.pem\" named by TARNWICK_CA_BUNDLE holds no PEM "
           "certificate"},
  };
  support::TestHttpServer plain;
  plain.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain", "text/plain");
  });
  plain.Start();
  for (const Case& c : cases) {
    env_.Set(kEnv, c.path);
    auto response = get(helloUrl());
    ASSERT_FALSE(response.has_value()) << c.path;
    EXPECT_EQ(response.error().message(), "GET \"" + helloUrl() + "\": " + c.reason);
    // Plain HTTP has no use for the bundle and still works.
    auto unaffected = get(plain.url() + "/");
    ASSERT_TRUE(unaffected.has_value()) << unaffected.error().message();
  }
}

}  // namespace
}  // namespace net
