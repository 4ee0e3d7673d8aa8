/*
 * Checks that `generate_context` yields fixed window settings and an icon whose pixels equal the
 * PNG at ORV_ICON_PNG. It also checks a policy that grants every name in `kCommandNames` to the
 * app origin alone, and an asset table whose entry page decodes to the built HTML. Each test
 * builds its own context.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/app_context.hpp"
#include "app/command_names.hpp"
#include "platform/assets.hpp"

namespace orv::app {
namespace {

TEST(AppContext, WindowConfiguration) {
  const auto c = generate_context();
  EXPECT_EQ(c.product_name, "Orvanta");
  EXPECT_EQ(c.identifier, "com.orvanta.client");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Orvanta");
  EXPECT_EQ(c.window.entry, "/index.html");
  EXPECT_EQ(c.window.width, 1080);
  EXPECT_EQ(c.window.height, 680);
  EXPECT_FALSE(c.window.decorations);
  EXPECT_TRUE(c.window.transparent);
  EXPECT_FALSE(c.window.focus_at_creation);
  EXPECT_TRUE(c.window.resizable);
}

// The compiled-in pixels must stay the image of the icon file they were made from.
TEST(AppContext, WindowIconIsTheBundledImage) {
  const auto c = generate_context();
  ASSERT_EQ(c.window.icon_size, 32);
  // 32 × 32 pixels × 4 RGBA bytes = 4096.
  ASSERT_EQ(c.window.icon_rgba.size(), 32u * 32u * 4u);
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(ORV_ICON_PNG, &error);
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  const guchar* px = gdk_pixbuf_get_pixels(png);
  // A pixbuf row may be padded beyond 128 bytes, so the PNG is indexed by stride while `icon_rgba`
  // is packed. Row 1 starts at `stride` in one and at 128 in the other.
  const int stride = gdk_pixbuf_get_rowstride(png);
  // Counts every mismatching byte instead of stopping at the first.
  int differing = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32 * 4; ++x) {
      if (px[y * stride + x] != c.window.icon_rgba[static_cast<std::size_t>(y * 32 * 4 + x)]) ++differing;
    }
  }
  g_object_unref(png);
  EXPECT_EQ(differing, 0);
}

TEST(AppContext, AccessPolicy) {
  const auto c = generate_context();
  EXPECT_EQ(c.policy.app_origin, "orvanta://app");
  // The policy's size must match the name list, so no extra command is granted.
  ASSERT_EQ(c.policy.commands.size(), 39u);
  for (std::string_view name : kCommandNames) {
    EXPECT_TRUE(c.policy.command_allowed("orvanta://app", name)) << name;
    // The same names are refused to any other origin, here a local http one.
    EXPECT_FALSE(c.policy.command_allowed("http://127.0.0.1:1420", name)) << name;
  }
  // A name outside the list is refused even on the app origin.
  EXPECT_FALSE(c.policy.command_allowed("orvanta://app", "plugin:window|set_title"));
  using platform::WindowOp;
  EXPECT_EQ(c.policy.window_ops,
            (std::set<WindowOp>{WindowOp::Minimize, WindowOp::ToggleMaximize, WindowOp::Close,
                                WindowOp::StartDragging, WindowOp::IsMaximized}));
}

TEST(AppContext, ServesTheBuiltPage) {
  const auto c = generate_context();
  // Equal data pointers show the context refers to the embedded table itself.
  EXPECT_EQ(c.assets.data(), ui::kAssets.data());
  const platform::Asset* index = platform::find_asset(c.assets, c.window.entry);
  ASSERT_NE(index, nullptr);
  auto html = platform::decode_asset(*index);
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_NE(html.value().find("<title>Orvanta</title>"), std::string::npos);
}

}  // namespace
}  // namespace orv::app
