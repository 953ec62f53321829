#include "origin/origin_location.h"

#include <gtest/gtest.h>

#include "origin/bucket_keys.h"
#include "support/temp_dir.h"

namespace quorin::host {
namespace {

TEST(OriginLocation, RequestPathsStayPathsOfTheOriginTheOperatorNamed) {
    std::string error;
    const auto origin = http_origin("https://user:p%40ss@images.example:8443/base/", error);
    ASSERT_TRUE(origin) << error;
    EXPECT_EQ(origin->base, "https://images.example:8443/base");
    EXPECT_EQ(origin->user, "user");
    EXPECT_EQ(origin->password, "p@ss");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.jpg", "https://images.example:8443/base/a/b.jpg"},
        {"@evil.example/x.jpg", "https://images.example:8443/base/%40evil.example/x.jpg"},
        {"x.jpg?y=1#z", "https://images.example:8443/base/x.jpg%3Fy%3D1%23z"},
        {"a\\b:c.jpg", "https://images.example:8443/base/a%5Cb%3Ac.jpg"},
        {"caf\xc3\xa9 1.jpg", "https://images.example:8443/base/caf%C3%A9%201.jpg"},
    };
    for (const auto& [relative, url] : cases) EXPECT_EQ(source_url(*origin, relative), url);

    EXPECT_TRUE(same_origin(*origin, "https://IMAGES.example:8443/elsewhere.jpg"));
    for (const char* other :
         {"http://images.example:8443/a", "https://images.example/a", "https://evil.example:8443/a",
          "https://images.example.evil:8443/a", "not a url"})
        EXPECT_FALSE(same_origin(*origin, other)) << other;

    for (const char* bad : {"ftp://h/x", "file:///etc", "h/x", "http://h/x?q=1"})
        EXPECT_FALSE(http_origin(bad, error)) << bad;
}

TEST(OriginLocation, BucketsAreAddressedByHostOrByPath) {
    const bucket_credentials keys{"id", "secret", ""};
    std::string error;
    const auto virtual_host = bucket_origin({"pics/a/b", "", "eu-west-1", false}, keys, error);
    ASSERT_TRUE(virtual_host) << error;
    EXPECT_EQ(virtual_host->base, "https://pics.s3.eu-west-1.amazonaws.com/a/b");
    EXPECT_EQ(virtual_host->region, "eu-west-1");
    const auto path_style =
        bucket_origin({"pics", "http://127.0.0.1:9000/", "r", true}, keys, error);
    ASSERT_TRUE(path_style) << error;
    EXPECT_EQ(source_url(*path_style, "x.jpg"), "http://127.0.0.1:9000/pics/x.jpg");

    EXPECT_FALSE(bucket_origin({"Bad_Name", "", "r", false}, keys, error));
    EXPECT_FALSE(bucket_origin({"pics", "", "r", false}, {"id", "", ""}, error));
    EXPECT_EQ(error.find("secret"), std::string::npos);
}

TEST(OriginLocation, KeysComeFromTheNamedProfileOfACredentialsFile) {
    test::temp_dir dir;
    test::write_file(dir.path() / "credentials",
                     "# keys\n[other]\naws_access_key_id = wrong\n\n[default]\r\n"
                     "aws_access_key_id=AKID\r\n aws_secret_access_key = s/e+c=\n"
                     "aws_session_token = tok\n[last]\naws_access_key_id = late\n");
    const auto keys = keys_from_file(dir.path() / "credentials");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->access_key, "AKID");
    EXPECT_EQ(keys->secret_key, "s/e+c=");
    EXPECT_EQ(keys->session_token, "tok");
    EXPECT_EQ(keys_from_file(dir.path() / "credentials", "last")->access_key, "late");
    EXPECT_FALSE(keys_from_file(dir.path() / "credentials", "none"));
    EXPECT_FALSE(keys_from_file(dir.path() / "absent"));
}

} // namespace
} // namespace quorin::host
