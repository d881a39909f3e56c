// URL, header and list parsing of the HTTP client, and version numbers.
#include <gtest/gtest.h>

#include "Common/vio/DalHttpParser.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;

TEST(HttpParser, ParseUrlSplitsEveryPart) {
  struct Case {
    const char* url;
    TScUrlParts parts;  // Scheme, User, Password, Host, Port, Path, Resource, Parameters, Query, Fragment
  };
  const Case cases[] = {
      {"http://user:secret@www.example.com:8080/dir/file.html;p=1?q=2#top",
       {"http:", "user", "secret", "www.example.com", ":8080", "/dir/", "file.html", ";p=1", "?q=2", "#top"}},
      {"host/a", {"", "", "", "host", "", "/a", "", "", "", ""}},
      {"/a/b", {"", "", "", "", "", "/a/b", "", "", "", ""}},
      {"host", {"", "", "", "host", "", "/", "", "", "", ""}},
      {"https://h", {"https:", "", "", "h", "", "/", "", "", "", ""}},
      {"http://u@h/x?y#z", {"http:", "u", "", "h", "", "/x", "", "", "?y", "#z"}},
      // An IPv6 literal keeps its colons; the port follows the bracket.
      {"http://[::1]:8080/t", {"http:", "", "", "[::1]", ":8080", "/t", "", "", "", ""}},
      {"http://[::1]/t", {"http:", "", "", "[::1]", "", "/t", "", "", "", ""}},
      // Not a scheme: "c:" is not followed by a slash.
      {"c:x", {"", "", "", "c", ":x", "/", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TScUrlParts p = TScHttpParser::ParseURL(c.url);
    EXPECT_EQ(p.Scheme, c.parts.Scheme);
    EXPECT_EQ(p.User, c.parts.User);
    EXPECT_EQ(p.Password, c.parts.Password);
    EXPECT_EQ(p.Host, c.parts.Host);
    EXPECT_EQ(p.Port, c.parts.Port);
    EXPECT_EQ(p.Path, c.parts.Path);
    EXPECT_EQ(p.Resource, c.parts.Resource);
    EXPECT_EQ(p.Parameters, c.parts.Parameters);
    EXPECT_EQ(p.Query, c.parts.Query);
    EXPECT_EQ(p.Fragment, c.parts.Fragment);
  }
}

TEST(HttpParser, HeaderLinesAndLists) {
  String name, value;
  TScHttpParser::ParseHeaderLine("Content-Length:  42 ", name, value);
  EXPECT_EQ(name, "Content-Length");
  EXPECT_EQ(value, "42");
  TScHttpParser::ParseHeaderLine("NoColon", name, value);
  EXPECT_EQ(name, "NoColon");
  EXPECT_EQ(value, "");
  TScHttpParser::ParseHeaderLine("Host: a:80", name, value);
  EXPECT_EQ(value, "a:80");

  EXPECT_EQ(TScHttpParser::SplitList(" a , b,c,", ','), (std::vector<String>{"a", "b", "c"}));
  EXPECT_EQ(TScHttpParser::SplitList("a,,b", ','), (std::vector<String>{"a", "", "b"}));
  EXPECT_TRUE(TScHttpParser::ListContains("upgrade", "keep-alive, Upgrade"));
  EXPECT_FALSE(TScHttpParser::ListContains("close", "keep-alive, Upgrade"));

  struct Case {
    const char *list, *item, *replacement, *result;
  };
  const Case cases[] = {
      {"keep-alive, Upgrade", "keep-alive", "", " Upgrade"},
      {"keep-alive, Upgrade", "upgrade", "", "keep-alive"},
      {"", "keep-alive", "close", "close"},
      {"keep-alive, Upgrade", "Keep-Alive", "close", "close, Upgrade"},
      {"a, keep-alive", "keep-alive", "close", "a, close"},
      {"a", "keep-alive", "close", "a, close"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TScHttpParser::ReplaceInList(c.list, c.item, c.replacement), c.result)
        << c.list << " " << c.item;
}

TEST(HttpParser, VersionParseAndText) {
  auto version = MakeOwned<TScVersion>();
  EXPECT_EQ(version->ToString(), "0.0");
  version->Parse("1.1");
  EXPECT_EQ(version->ToString(), "1.1");
  EXPECT_EQ(version->Build(), -1);
  EXPECT_EQ(version->Revision(), -1);
  version->Parse("1.2.3.4");
  EXPECT_EQ(version->ToString(), "1.2.3.4");
  version->Parse("134217727.0.5");
  EXPECT_EQ(version->Major(), 134217727);
  EXPECT_EQ(version->Build(), 5);
  EXPECT_EQ(version->Revision(), -1);
  for (const char* bad : {"1", "1.2.3.4.5", "1.a", "134217728.0", ""})
    EXPECT_EQ(RaisedMessage<EConvertError>([&] { version->Parse(bad); }), "Invalid version format") << bad;
  auto copy = MakeOwned<TScVersion>(3, 4);
  copy->Assign(version.get());
  EXPECT_EQ(copy->ToString(), "134217727.0.5");
}

}  // namespace
}  // namespace halvoy
