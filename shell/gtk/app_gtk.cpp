// The GTK backend of the application: a GtkApplication whose id is the bundle
// identifier, so a second launch hands its URLs to the running instance over the D-Bus
// session bus and exits; the event loop is GLib's default main context.
#include <exception>
#include <string>
#include <utility>

#include "common/main_thread.h"
#include "shell/commands/commands.h"
#include "shell/gtk/gtk_internal.h"

namespace casement {
namespace {

using gtk::guarded;

gboolean run_posted(gpointer data) {
  guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void run_task(gpointer task, gpointer) {
  auto* fn = static_cast<std::function<void()>*>(task);
  guarded([&] { (*fn)(); });
  delete fn;
}

struct ChildWatch {
  std::function<void(int)> on_exit;
};

void on_child_exit(GPid pid, gint wait_status, gpointer data) {
  guarded([&] { static_cast<ChildWatch*>(data)->on_exit(wait_status); });
  g_spawn_close_pid(pid);
}

void delete_child_watch(gpointer data) { delete static_cast<ChildWatch*>(data); }

void on_startup(GApplication*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The toolkit is initialised and has no surface yet: the last moment to choose its
  // renderer.
  guarded([&] { gtk::choose_rendering(app->impl()); });
  // Light or dark, as the desktop prefers; the answer comes while the window is made.
  guarded([&] { gtk::follow_desktop_appearance(app->impl()); });
  // This process is the primary instance: start the engine's network process (the session
  // opens its cookie store there) and resolve the first address's host while the menus,
  // the setup hook and the window are still being made.
  const auto& first = app->impl().state.first_address;
  if (first && first->has_host() && !first->hostname().starts_with('[')) {
    webkit_network_session_prefetch_dns(gtk::network_session(app->impl()),
                                        std::string(first->hostname()).c_str());
  }
  if (const MenuModel* menu = app->menu()) gtk::install_menu(*app, *menu);
}

void on_window_added(GtkApplication* gtk_app, GtkWindow* window, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  gtk::rendering_window_added(*impl, window);
  // From the first window on, closing the last window ends the loop.
  if (impl->holding) {
    impl->holding = false;
    g_application_release(G_APPLICATION(gtk_app));
  }
}

// The loop is ready: create the configured windows (this program configures none),
// then call the setup hook, once, in the primary instance.
void become_ready(App::Impl& impl) {
  if (impl.ready) return;
  impl.ready = true;
  impl.holding = true;
  g_application_hold(G_APPLICATION(impl.gtk_app));
  // A hook that throws fails as one that returns the exception's text: start-up reports
  // "Failed to setup app: " and that text.
  cuspira::Status status = cuspira::ok_status();
  if (auto thrown = guarded([&] { status = impl.state.setup_hook(*impl.self); })) {
    status = cuspira::Error{std::move(*thrown)};
  }
  if (!status) {
    impl.setup_error = status.error();
    g_application_quit(G_APPLICATION(impl.gtk_app));
  }
}

void on_activate(GApplication*, gpointer data) {
  // A later activation (another launch without URLs) changes nothing.
  become_ready(*static_cast<App::Impl*>(data));
}

void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  become_ready(*impl);
  if (impl->setup_error || !impl->open_urls_handler) return;
  std::vector<std::string> urls;
  for (gint i = 0; i < n_files; ++i) {
    char* uri = g_file_get_uri(files[i]);
    if (uri) urls.emplace_back(uri);
    g_free(uri);
  }
  guarded([&] { impl->open_urls_handler(urls); });
}

}  // namespace

namespace backend {

cuspira::Result<std::unique_ptr<App>> create_app(AppBuilder::State state,
                                                 cuspira::config::AppConfig config) {
  const std::string id = config.bundle_identifier();
  if (!g_application_id_is_valid(id.c_str())) {
    return cuspira::Error{"\"" + id + "\" is not a valid application id"};
  }
  GError* error = nullptr;
  GThreadPool* workers = g_thread_pool_new(run_task, nullptr, 4, FALSE, &error);
  if (!workers) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return cuspira::Error{"cannot start the worker threads: " + message};
  }
  auto impl = std::make_unique<App::Impl>();
  impl->state = std::move(state);
  impl->config = std::move(config);
  impl->workers = workers;
  impl->gtk_app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
  // The name the desktop shows for the program, e.g. as the sender of the pages'
  // notifications (which also carry the application id as their desktop entry).
  // Set once per process (GLib answers the program's name until then).
  const char* name = g_get_application_name();
  const char* program = g_get_prgname();
  if (!name || (program && std::string_view(name) == program)) {
    g_set_application_name(impl->config.product_name().c_str());
  }
  App::Impl* raw = impl.get();
  auto app = std::make_unique<App>(std::move(impl));
  raw->self = app.get();
  g_signal_connect(raw->gtk_app, "startup", G_CALLBACK(on_startup), app.get());
  g_signal_connect(raw->gtk_app, "activate", G_CALLBACK(on_activate), raw);
  g_signal_connect(raw->gtk_app, "open", G_CALLBACK(on_open), raw);
  g_signal_connect(raw->gtk_app, "window-added", G_CALLBACK(on_window_added), raw);
  CUSPIRA_TRY(bridge, commands::make_app_bridge(*app));
  raw->bridge = std::move(bridge).value();
  return app;
}

}  // namespace backend

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  for (auto& [label, window] : std::map(impl_->windows)) window->close();
  if (impl_->workers) g_thread_pool_free(impl_->workers, FALSE, TRUE);
  // After the workers finished (none can add one now) and while the toolkit still runs,
  // so tray icons and menus take their native parts down.
  if (impl_->bridge) impl_->bridge->resources().clear();
  gtk::stop_following_appearance(*impl_);
  g_clear_object(&impl_->network_session);
  g_clear_object(&impl_->gtk_app);
}

cuspira::Result<int> App::run(int argc, char** argv) {
  // Before anything starts the toolkit (the dialog about a hung instance would).
  gtk::prepare_rendering(*impl_);
  if (!gtk::settle_running_instance(*impl_)) return 1;
  const int status = g_application_run(G_APPLICATION(impl_->gtk_app), argc, argv);
  if (impl_->setup_error) return cuspira::Error{*impl_->setup_error};
  return status;
}

void App::quit() { g_application_quit(G_APPLICATION(impl_->gtk_app)); }

const cuspira::config::AppConfig& App::config() const { return impl_->config; }

const MenuModel* App::menu() const { return impl_->state.menu ? &*impl_->state.menu : nullptr; }

const std::string& App::invoke_key() const { return impl_->state.invoke_key; }

ResourceTable& App::resources() { return impl_->bridge->resources(); }

cuspira::bridge::Bridge& App::bridge() { return impl_->bridge->bridge(); }

std::vector<std::string> App::component_names() const {
  std::vector<std::string> names;
  for (const auto& [name, component] : impl_->state.components) names.push_back(name);
  return names;
}

Component* App::component(std::string_view name) {
  for (auto& [n, component] : impl_->state.components) {
    if (n == name) return component.get();
  }
  return nullptr;
}

cuspira::bridge::CommandTable App::app_commands() {
  return impl_->state.app_commands ? impl_->state.app_commands(*this)
                                   : cuspira::bridge::CommandTable{};
}

cuspira::Result<std::shared_ptr<Window>> App::create_window(WindowDescription description) {
  return gtk::build_window(*this, std::move(description));
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second;
}

void App::set_open_urls_handler(OpenUrlsHandler handler) {
  impl_->open_urls_handler = std::move(handler);
}

namespace gtk {

void post_to_main(std::function<void()> fn) {
  // g_idle_add_full is safe from any thread and targets the default main context.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  delete_function);
}

void run_on_main(std::function<void()> fn) {
  if (cuspira::threads::on_main_thread()) {
    guarded(fn);
  } else {
    post_to_main(std::move(fn));
  }
}

}  // namespace gtk

void App::post_to_main(std::function<void()> fn) { gtk::post_to_main(std::move(fn)); }

void App::run_on_worker(std::function<void()> fn) {
  g_thread_pool_push(impl_->workers, new std::function<void()>(std::move(fn)), nullptr);
}

namespace {

gboolean run_repeated(gpointer data) {
  bool again = false;
  guarded([&] { again = (*static_cast<std::function<bool()>*>(data))(); });
  return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_repeated(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

}  // namespace

void App::run_every(std::chrono::seconds interval, std::function<bool()> fn) {
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(interval.count()),
                             run_repeated, new std::function<bool()>(std::move(fn)),
                             delete_repeated);
}

void App::watch_child(int pid, std::function<void(int)> on_exit) {
  g_child_watch_add_full(G_PRIORITY_DEFAULT, static_cast<GPid>(pid), on_child_exit,
                         new ChildWatch{std::move(on_exit)}, delete_child_watch);
}

}  // namespace casement
