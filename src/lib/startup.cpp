#include "src/lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "bridge/invoke_key.h"
#include "src/lib/components/deep_link_component.h"
#include "src/lib/components/outside_link_component.h"
#include "src/lib/components/updater_component.h"
#include "src/lib/setup.h"
#include "src/lib/standard_error.h"
#include "src/lib/startup_checks.h"

namespace cuspira::startup {
namespace {

void* thread_main(void* arg) {
  auto* body = static_cast<std::function<void()>*>(arg);
  (*body)();
  return nullptr;
}

struct ThreadAttr {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  ~ThreadAttr() {
    if (rc == 0) pthread_attr_destroy(&attr);
  }
};

Result<std::string> default_invoke_key() { return bridge::generate_invoke_key(); }

// Step 6: the configuration is built on its own thread and moved to the main thread.
std::optional<Exit> build_config_on_thread(const Seams& seams,
                                           std::optional<Result<config::AppConfig>>& out) {
  auto body = [&] {
    try {
      out.emplace(seams.build_config());
    } catch (const std::exception& e) {
      out.emplace(Error{e.what()});
    }
  };
  Status spawned = seams.run_on_thread(kConfigThreadStackSize, kConfigThreadName, body);
  if (!spawned) return Exit{kFatalStatus, std::string(kThreadFailure) + ": " + spawned.error()};
  if (!out) return Exit{kConfigFailureStatus, std::string(kConfigFailure)};
  if (!*out) return Exit{kConfigFailureStatus, std::string(kConfigFailure) + ": " + out->error()};
  return std::nullopt;
}

Exit finish(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kBuildFailed:
      return Exit{kFatalStatus, std::string(kRunFailure) + outcome.error};
    case RunOutcome::Kind::kSetupFailed:
      return Exit{kFatalStatus, std::string(kSetupFailure) + outcome.error};
    case RunOutcome::Kind::kExited:
      break;
  }
  return Exit{outcome.exit_code, ""};
}

}  // namespace

Status run_on_new_thread(std::size_t stack_size, const char* name, std::function<void()> body) {
  ThreadAttr attr;
  if (attr.rc != 0) return Error{std::strerror(attr.rc)};
  if (int rc = pthread_attr_setstacksize(&attr.attr, stack_size); rc != 0) {
    return Error{std::strerror(rc)};
  }
  std::function<void()> named = [&] {
    pthread_setname_np(pthread_self(), name);
    body();
  };
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr.attr, thread_main, &named); rc != 0) {
    return Error{std::strerror(rc)};
  }
  pthread_join(thread, nullptr);
  return ok_status();
}

RunOutcome build_and_run(casement::AppBuilder builder, config::AppConfig config, int argc,
                         char** argv) {
  auto app = std::move(builder).build(std::move(config));
  if (!app) return RunOutcome{RunOutcome::Kind::kBuildFailed, 0, app.error()};
  auto status = (*app)->run(argc, argv);
  if (!status) return RunOutcome{RunOutcome::Kind::kSetupFailed, 0, status.error()};
  return RunOutcome{RunOutcome::Kind::kExited, *status, ""};
}

void register_components(casement::AppBuilder& builder) {
  builder.register_component("shell", std::make_unique<components::OutsideLinkComponent>());
  builder.register_component("deep-link", std::make_unique<components::DeepLinkComponent>());
  builder.register_component("updater", std::make_unique<components::UpdaterComponent>());
}

Seams default_seams() {
  Seams seams;
  seams.make_invoke_key = default_invoke_key;
  seams.register_components = register_components;
  seams.run_on_thread = run_on_new_thread;
  seams.build_config = config::build_config;
  seams.setup_hook = setup_main_window;
  seams.run_app = build_and_run;
  return seams;
}

Exit start(const Seams& seams, int argc, char** argv) {
  // 1. The builder, with this run's invoke key.
  casement::AppBuilder builder;
  auto key = seams.make_invoke_key();
  if (!key) return Exit{kFatalStatus, std::string(kInvokeKeyFailure) + key.error()};
  builder.set_invoke_key(std::move(*key));
  // 2-4. Components, in this order.
  seams.register_components(builder);
  // 5. The setup hook.
  builder.set_setup_hook(seams.setup_hook);
  // 6. The configuration, on the start-up thread. It parses the web app's base URL; a
  // base URL that does not parse ends start-up here, with the parser's error.
  std::optional<Result<config::AppConfig>> config;
  if (auto exit = build_config_on_thread(seams, config)) return *exit;
  // The address the setup hook's window loads first: the shell gets the connection to it
  // going early.
  builder.set_first_address((*config)->frontend_location());
  // 7-8. Build and run.
  return finish(seams.run_app(std::move(builder), std::move(**config), argc, argv));
}

void run(int argc, char** argv) {
  // 0. The machine: checks that change this process's environment, so before any thread,
  // the toolkit or the engine starts.
  check_environment();
  // From here on the engine's processes write through the filter.
  filter_standard_error();
  run_with(default_seams(), argc, argv);
}

void run_with(const Seams& seams, int argc, char** argv) {
  Exit exit;
  try {
    exit = start(seams, argc, argv);
  } catch (const std::exception& e) {
    exit = Exit{kFatalStatus, std::string("unexpected error: ") + e.what()};
  }
  if (!exit.message.empty()) {
    std::fprintf(stderr, "%s\n", exit.message.c_str());
    std::fflush(stderr);
  }
  std::exit(exit.status);
}

}  // namespace cuspira::startup
