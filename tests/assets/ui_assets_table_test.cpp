// The table compiled from the real ui/dist: what the window will serve.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/assets.hpp"

namespace orv::platform {
namespace {

TEST(UiAssets, HoldsThePageScriptAndStylesheet) {
  ASSERT_EQ(ui::kAssets.size(), 3u);
  const Asset* index = find_asset(ui::kAssets, "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");

  auto html = decode_asset(*index);
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html->find("<title>Orvanta</title>"), std::string::npos);

  // The page document names the other two files, and those are exactly the table's other keys.
  const std::regex script(R"re(<script type="module" crossorigin src="(/assets/index-[A-Za-z0-9_-]+\.js)">)re");
  const std::regex style(R"re(<link rel="stylesheet" crossorigin href="(/assets/index-[A-Za-z0-9_-]+\.css)">)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*html, m, script)) << *html;
  const Asset* js = find_asset(ui::kAssets, m[1].str());
  ASSERT_NE(js, nullptr) << m[1].str();
  EXPECT_EQ(js->mime, "text/javascript; charset=utf-8");
  ASSERT_TRUE(std::regex_search(*html, m, style)) << *html;
  const Asset* css = find_asset(ui::kAssets, m[1].str());
  ASSERT_NE(css, nullptr) << m[1].str();
  EXPECT_EQ(css->mime, "text/css; charset=utf-8");

  for (const Asset* a : {js, css}) {
    auto body = decode_asset(*a);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_FALSE(body->empty()) << a->path;
  }
}

}  // namespace
}  // namespace orv::platform
