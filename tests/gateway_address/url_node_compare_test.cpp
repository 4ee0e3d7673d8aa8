// The URL parser against Node's WHATWG URL on one corpus: Node runs once over all inputs and prints
// one JSON line per input ("null" for a parse failure).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/run_exe.hpp"
#include "url_fields.hpp"

namespace orv::gateway {
namespace {

namespace fs = std::filesystem;

// Hosts that need IDNA are left out on purpose: this parser refuses them (see url_test.cpp).
const std::vector<std::string> kCorpus = {
    // schemes, slashes, white space
    "http://example.com/", "HTTP://EXAMPLE.COM", "hTTps://Example.Com./", "http:example.com/a",
    "http:/example.com/a", "http:///example.com/", "http:\\\\host\\a\\b", "https:\\/\\host/",
    "\thttp://exa\nmple.com/pa\tth\r", "  https://x/  ", "\x01http://x/\x1f", "http://h/a b  ",
    "1http://x/", "://x", "", "   ", "http:", "http://", "https://", "ws:///", "wss://?",
    "a+b-c.d:x", "javascript:alert(1)",
    // ports
    "https://example.com:443/", "https://example.com:0443/", "wss://example.com:443",
    "ws://example.com:80/x", "ws://example.com:81/x", "http://example.com:/",
    "http://example.com:65535/", "http://host:65536/", "http://host:99999999999999/",
    "http://host:000000000000080/", "http://host:12a/", "http://host:-1/", "http://h:80:80/",
    "http://:80/", "ws://localhost:443/", "wss://h:80/",
    // credentials
    "https://a@b:c@host/", "http://user:pass@host/", "http://:@host/", "http://user:@host/",
    "http://:pw@host/", "http://@host/", "http://a@/", "http://u%40x@h/",
    "http://\xC3\xBC:\xC3\xA4@h/", "http://a b:c\"d@h/", "http://a:b:c@h/", "http://a/b@c/",
    "http://a;b=c[d]^e|f@h/",
    // IPv6
    "http://[::ffff:127.0.0.1]/", "http://[::1]:8080", "http://[0:0:0:0:0:0:0:1]/",
    "http://[1:0:0:2::3:0]/", "http://[1::]/", "http://[::]/", "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7:8:9]/", "http://[1::2::3]/", "http://[:1]/", "http://[1:]/",
    "http://[::1.2.3.4]/", "http://[::1.2.3]/", "http://[::1.2.3.256]/", "http://[::01.2.3.4]/",
    "http://[FFFF::1]/", "http://[::1/", "http://[::1]x/", "http://[g::1]/",
    "http://[0:0:0:0:0:ffff:1.2.3.4]/", "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/", "http://[1:0:0:2:3:0:0:4]/", "http://[12345::]/",
    "http://[]/", "http://[/", "http://[::1]:/", "http://[::1]]/", "http://a[b]/",
    // IPv4
    "http://0x7f.1/", "http://127.1/", "http://2130706433/", "http://017700000001/",
    "http://0x7f000001/", "http://127.0.0.1./", "http://127.0.0.1../", "http://1.2.3.4.5/",
    "http://256.0.0.1/", "http://1.2.3.256/", "http://1.2.65536/", "http://1.16777216/",
    "http://4294967295/", "http://4294967296/", "http://0x/", "http://0x.0x.0/", "http://09.1/",
    "http://08/", "http://1.2.3.09/", "http://foo.1/", "http://1.foo/", "http://0xg/",
    "http://a.0x/", "http://0X7F.0.0.1/", "http://00000000000000000000127.1/",
    "http://0x00000000000000007f.1/", "http://999999999999999999999999/", "http://1.2.3.4.5./",
    // domains
    "ws://localhost./", "http://LocalHost/", "http://%41.com/", "http://a%25b/", "http://a%2Eb/",
    "http://exa_mple.com/", "http://a*b/", "http://a<b/", "http://a^b/", "http://a|b/",
    "http://a%00b/", "http://%7F/", "http://./", "http://../", "http://a..b/", "http://-a-.com/",
    "http://a b/", "http://a%20b/", "http://a%/", "http://a%2/", "http://~!$&'()+,;=/",
    "http://a\"b/", "http://a`b{c}/", "http://a%5Bb/",
    // paths
    "http://host/a/../b/./c", "http://host/a/%2e%2E/b", "http://host/a/.%2e", "http://host/..",
    "http://host/a/..", "http://host/a/.", "http://host/./", "http://host//a//",
    "http://host/a b/\"<>`{}^|", "http://host/\xC3\xA9", "http://host/%zz", "http://h/\\x\\..\\y",
    "http://host/v1/session/", "https://h/p//v1/session", "http://host/a/./../..",
    "http://host/%2e/b", "http://host/.%2E/b/", "http://host/a/..%2fb", "http://host/?x/../y",
    // query and fragment
    "http://host/a?b#c", "http://host?", "http://host#", "http://host/?#", "http://host/#?",
    "http://host/?a b'c\"#d e`f", "ws://host/x?'", "foo://host/x?'", "http://host/#a#b",
    "http://host/?a?b", "http://host/?\xC3\xA9#\xC3\xA9", "http://host/#<>\"",
    // other schemes
    "ftp://host/", "ftp://host:21/", "ftp://u:p@host:2121/a", "file:///x", "file://host/x",
    "file://localhost/x", "file://LOCALHOST/x", "file:///C:/x/../..", "file://C:/x",
    "file:/x", "file:x", "file:///c|/x", "file://host/c:/x", "file://h?q", "file:///x#f",
    "foo://host/a?b", "foo:/.//x", "foo:bar", "mailto:user@host", "foo://u:p@h:99/p", "foo://",
    "foo://[::1]/", "foo://a%b/", "foo:///x", "foo://a b/", "foo://H\\x/", "foo://h/a\\b",
    "foo://h:99999/", "foo:/..//x", "foo://h/../x", "sc://\xC3\xB1/"};

constexpr const char* kScript = R"js(
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
for (const s of inputs) {
  let u;
  try { u = new URL(s); } catch (e) { console.log('null'); continue; }
  console.log(JSON.stringify({href: u.href, protocol: u.protocol, username: u.username,
    password: u.password, hostname: u.hostname, port: u.port, pathname: u.pathname,
    search: u.search, hash: u.hash}));
}
)js";

std::string find_node() {
  if (access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/node";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TEST(UrlNodeCompare, MatchesNodeOnTheCorpus) {
  const std::string node = find_node();
  if (node.empty()) GTEST_SKIP() << "node not found (neither /usr/bin/node nor on PATH): "
                                    "the comparison with Node's URL is skipped";

  char tmpl[] = "/tmp/orv-url-corpus-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "corpus.json", std::ios::binary) << json::write(json::Value(kCorpus));
  std::ofstream(dir / "fields.js", std::ios::binary) << kScript;

  orv::test::ExeRun run = orv::test::run_exe(node, {(dir / "fields.js").string(), (dir / "corpus.json").string()});
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<std::string> lines;
  std::stringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kCorpus.size()) << run.out;

  for (std::size_t i = 0; i < kCorpus.size(); ++i) {
    auto expected = json::parse(lines[i]);
    ASSERT_TRUE(expected.has_value()) << lines[i];
    const json::Value ours = orv::test::url_fields(kCorpus[i]);
    EXPECT_EQ(json::write(ours), json::write(*expected)) << "input " << json::write(json::Value(kCorpus[i]));
  }
}

}  // namespace
}  // namespace orv::gateway
