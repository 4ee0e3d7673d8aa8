#include "platform/linux/gtk_shell.hpp"

#include <gtk/gtk.h>

#include "platform/env.hpp"
#include "platform/linux/main_window.hpp"
#include "platform/linux/page_bridge.hpp"
#include "platform/linux/page_pump.hpp"
#include "platform/linux/page_view.hpp"

namespace orv::platform {

Result<void, std::string> GtkShell::run(const AppContext& context, InvokeHandler invoke,
                                        SetupHook setup) {
  // The window class. No application name: GDK would give it to its hidden leader window too,
  // and only the main window is to carry the product name.
  if (!g_get_prgname()) g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return err(std::string("cannot open display"));

  auto pump = PagePump::create();
  auto app = std::make_shared<QueueAppHandle>(pump->queue());
  MainWindow window(context.window, [app](bool maximized) {
    app->emit("window-resized", maximized ? "{\"maximized\":true}" : "{\"maximized\":false}");
  });
  PageBridge bridge(context.policy, std::move(invoke), pump->queue(), trace_, window);
  PageView page(
      context,
      [&bridge](std::string_view text, std::string_view uri) { bridge.on_message(text, uri); },
      trace_, window.transparent());
  window.set_content(page.widget());
  pump->attach(page.view());
  window.show();

  if (setup) setup(app);
  page.load(context.policy.app_origin + context.window.entry);
  gtk_main();

  pump->stop();
  return Ok{};
}

std::unique_ptr<Shell> make_shell() {
  return std::make_unique<GtkShell>(ShellTrace::from_env(process_env()));
}

}  // namespace orv::platform
