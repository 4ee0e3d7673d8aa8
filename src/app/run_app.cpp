#include "app/run_app.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "app/app_context.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "gateway/tls_provider.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "ws/gw_state.hpp"

namespace orv::app {
namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "fatal: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// The generated context can be large (the embedded page), so it is built on a thread with a
// generous stack and joined before the shell starts.
platform::AppContext build_context_on_big_stack() {
  constexpr std::size_t kStack = 8u * 1024u * 1024u;
  struct Job {
    std::optional<platform::AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->context = generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal(std::string("could not create a thread with an 8 MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  if (!job.context) fatal("building the application context failed");
  return std::move(*job.context);
}

// Keeps a copy of the application handle for code that has none of its own. The original also
// coloured the window frame here; a GTK window drawn by the page has no frame to colour.
void app_setup(std::shared_ptr<platform::AppHandle> app) {
  platform::set_global_app_handle(std::move(app));
}

}  // namespace

void run_app() {
  gateway::install_crypto_provider();

  boost::asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  ws::GwState state;
  Dispatcher dispatcher(pool.get_executor(), state, command_table());

  platform::AppContext context = build_context_on_big_stack();
  std::unique_ptr<platform::Shell> shell = platform::make_shell();
  auto invoke = [&dispatcher](std::string_view command, platform::Payload payload,
                              platform::Responder respond) {
    return dispatcher.dispatch(command, std::move(payload), std::move(respond));
  };
  auto ran = shell->run(context, invoke, app_setup);
  if (!ran) fatal("the application could not run: " + ran.error());

  // Spawned command tasks may still hold the dispatcher's state; let them finish before the
  // state goes away.
  pool.join();
}

}  // namespace orv::app
