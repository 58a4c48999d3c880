#include "common/platform/proxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using quintar::platform::set_proxy_lookup;
using quintar::platform::system_proxy;

namespace {

const char *const kVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"};

class ProxyTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    set_proxy_lookup(nullptr);
    for (const char *v : kVariables)
      unsetenv(v);
  }
  void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(ProxyTest, NoVariableMeansDirect)
{
  std::string proxy = "keep", user = "keep", password = "keep";
  EXPECT_FALSE(system_proxy(proxy, user, password));
  EXPECT_EQ(proxy, "keep");
  setenv("https_proxy", "", 1);
  EXPECT_FALSE(system_proxy(proxy, user, password));
}

TEST_F(ProxyTest, CredentialsAreSplitOff)
{
  setenv("https_proxy", "http://alice:p%40ss%3Aword@proxy.example:3128", 1);
  std::string proxy, user, password;
  ASSERT_TRUE(system_proxy(proxy, user, password));
  EXPECT_EQ(proxy.find("alice"), std::string::npos);
  EXPECT_EQ(proxy.find("ss"), std::string::npos);
  EXPECT_EQ(proxy.rfind("http://proxy.example:3128", 0), 0u) << proxy;
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(password, "p@ss:word");
}

TEST_F(ProxyTest, FirstSetVariableWins)
{
  struct Case {
    std::vector<std::pair<const char *, const char *>> env;
    const char *host;
  } cases[] = {
      {{{"ALL_PROXY", "http://all-upper:1"}}, "all-upper"},
      {{{"ALL_PROXY", "http://all-upper:1"}, {"all_proxy", "http://all-lower:1"}}, "all-lower"},
      {{{"all_proxy", "http://all:1"}, {"http_proxy", "http://plain:1"}}, "plain"},
      {{{"http_proxy", "http://plain:1"}, {"HTTPS_PROXY", "http://secure-upper:1"}}, "secure-upper"},
      {{{"HTTPS_PROXY", "http://secure-upper:1"}, {"https_proxy", "http://secure:1"}}, "secure"},
  };
  for (const auto &c : cases) {
    SetUp();
    for (const auto &[name, value] : c.env)
      setenv(name, value, 1);
    std::string proxy, user, password;
    ASSERT_TRUE(system_proxy(proxy, user, password));
    EXPECT_NE(proxy.find(c.host), std::string::npos) << proxy;
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
  }
}

TEST_F(ProxyTest, HostWithoutScheme)
{
  setenv("http_proxy", "proxy.example:8080", 1);
  std::string proxy, user, password;
  ASSERT_TRUE(system_proxy(proxy, user, password));
  EXPECT_NE(proxy.find("proxy.example:8080"), std::string::npos) << proxy;
}

TEST_F(ProxyTest, InjectedLookupReplacesTheEnvironment)
{
  setenv("https_proxy", "http://from-env:1", 1);
  set_proxy_lookup([](std::string &p, std::string &u, std::string &pw) {
    p = "http://injected:2";
    u = "u";
    pw = "p";
    return true;
  });
  std::string proxy, user, password;
  ASSERT_TRUE(system_proxy(proxy, user, password));
  EXPECT_EQ(proxy, "http://injected:2");
  EXPECT_EQ(user, "u");
  set_proxy_lookup(nullptr);
  ASSERT_TRUE(system_proxy(proxy, user, password));
  EXPECT_NE(proxy.find("from-env"), std::string::npos);
}
