#include "platform/http.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

using namespace zrt;
using ::testing::HasSubstr;

// A server whose certificate no public root vouches for is refused: the client trusts only its
// built-in list, so a certificate made on this machine never passes.
TEST(HttpClient, RefusesAServerCertificateOutsideTheBuiltInRoots) {
    zrt::testing::TempDir dir;
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                       "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    platform::HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    auto response = platform::build_agent().send(request);
    server.stop();
    serving.join();

    ASSERT_FALSE(response.ok());
    EXPECT_THAT(response.error(), HasSubstr("certificate")) << response.error();
}
