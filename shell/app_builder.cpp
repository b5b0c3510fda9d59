/*
 * Gathers an application's parts in one State object and turns them into an App. The setters only
 * store what they are given and return the builder for chaining, so mistakes in the components
 * surface in build(). That call checks the components, fills in a menu if needed, hands the whole
 * state to the platform backend and then sets up each component against the finished App.
 */
#include <utility>

#include "common/main_thread.h"
#include "shell/app.h"
#include "shell/builder_state.h"

namespace casement {

AppBuilder::AppBuilder() : state_(std::make_unique<State>()) {}
// Defined here, where State is a complete type, because destroying or moving the owning pointer
// may need to delete it.
AppBuilder::~AppBuilder() = default;
// A moved-from builder has no state, so it must be assigned to before any other method is called
// on it.
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

// A null component or a repeated name is accepted here; build() reports it.
AppBuilder& AppBuilder::register_component(std::string name, std::unique_ptr<Component> component) {
  state_->components.emplace_back(std::move(name), std::move(component));
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  state_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::set_app_commands(MakeCommands make) {
  state_->app_commands = std::move(make);
  return *this;
}

AppBuilder& AppBuilder::set_menu(MenuModel menu) {
  state_->menu = std::move(menu);
  return *this;
}

AppBuilder& AppBuilder::enable_default_menu(bool enabled) {
  state_->default_menu = enabled;
  return *this;
}

AppBuilder& AppBuilder::set_invoke_key(std::string key) {
  state_->invoke_key = std::move(key);
  return *this;
}

AppBuilder& AppBuilder::set_first_address(cuspira::url::Url address) {
  state_->first_address = std::move(address);
  return *this;
}

std::vector<std::string> AppBuilder::component_names() const {
  std::vector<std::string> names;
  for (const auto& [name, component] : state_->components) names.push_back(name);
  return names;
}

bool AppBuilder::has_menu() const { return state_->menu.has_value(); }
bool AppBuilder::default_menu_enabled() const { return state_->default_menu; }
const std::string& AppBuilder::invoke_key() const { return state_->invoke_key; }
const std::optional<cuspira::url::Url>& AppBuilder::first_address() const {
  return state_->first_address;
}

namespace {

// Compares each name with those before it: for "a", "b", "a" the third entry fails against the
// first.
cuspira::Status check_components(const AppBuilder::State& state) {
  for (std::size_t i = 0; i < state.components.size(); ++i) {
    const auto& [name, component] = state.components[i];
    if (!component) return cuspira::Error{"component \"" + name + "\" is missing"};
    for (std::size_t j = 0; j < i; ++j) {
      if (state.components[j].first == name) {
        return cuspira::Error{"a component named \"" + name + "\" is already registered"};
      }
    }
  }
  return cuspira::ok_status();
}

// Stops at the first failure and puts the component's name in front of its error. Components
// already set up are not undone here; build() then drops the App.
cuspira::Status set_up_components(App& app) {
  for (const auto& name : app.component_names()) {
    Component* component = app.component(name);
    auto status = component->setup(app, app.config().component_settings(name));
    if (!status) return cuspira::Error{"component \"" + name + "\": " + status.error()};
  }
  return cuspira::ok_status();
}

}  // namespace

cuspira::Result<std::unique_ptr<App>> AppBuilder::build(cuspira::config::AppConfig config) && {
  // The thread that builds the application is the one that runs its loop.
  cuspira::threads::mark_main_thread();
  if (auto status = check_components(*state_); !status) return cuspira::Error{status.error()};
  // A menu set explicitly wins over the default one. The product name has to be read before the
  // next line moves the configuration away.
  if (!state_->menu && state_->default_menu) state_->menu = default_menu(config.product_name());
  auto app = backend::create_app(std::move(*state_), std::move(config));
  // The old state was moved from, so a fresh one keeps the accessors usable, with default values,
  // whether or not the backend succeeded.
  state_ = std::make_unique<State>();
  if (!app) return cuspira::Error{app.error()};
  if (auto status = set_up_components(**app); !status) return cuspira::Error{status.error()};
  return std::move(app).value();
}

}  // namespace casement
