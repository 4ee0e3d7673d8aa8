/*
 * Builds the fixed context the window shell starts from: product identity, the main window's size,
 * style and embedded icon, an access policy letting only the app origin call the listed command
 * names and five window operations, and the bundled UI assets. Nothing is kept between calls; each
 * call builds a fresh context.
 */
#include "app/app_context.hpp"

#include "app/app_icon.hpp"

#include "app/command_names.hpp"
#include "platform/assets.hpp"

namespace orv::app {

platform::AppContext generate_context() {
  platform::AppContext context;
  context.product_name = "Orvanta";
  context.identifier = "com.orvanta.client";
  context.version = "0.1.0";

  platform::WindowConfig& window = context.window;
  window.label = "main";
  window.title = "Orvanta";
  window.entry = "/index.html";
  window.width = 1080;
  window.height = 680;
  window.decorations = false;
  window.transparent = true;
  window.focus_at_creation = false;
  window.resizable = true;
  window.icon_rgba = app_icon_rgba();
  window.icon_size = kAppIconSize;

  platform::AccessPolicy& policy = context.policy;
  policy.app_origin = kAppOrigin;
  for (std::string_view name : kCommandNames) policy.commands.emplace(name);
  policy.window_ops = {platform::WindowOp::Minimize, platform::WindowOp::ToggleMaximize,
                       platform::WindowOp::Close, platform::WindowOp::StartDragging,
                       platform::WindowOp::IsMaximized};

  context.assets = ui::kAssets;
  return context;
}

}  // namespace orv::app
