// The application's resource table: objects a page creates through commands (images,
// menus, menu items, tray icons) live here under a numeric id that the page holds and
// passes back ("rid"). Toolkit-free; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"

namespace casement {

using ResourceId = std::uint32_t;

// Anything kept in the table. `kind()` names the type in error texts ("image", "menu").
class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string kind() const = 0;
  // Called once when the page closes the resource or the table is cleared, on the thread
  // that closed it (the main thread for every caller in the shell). Default: nothing.
  virtual void on_close() {}
};

class ResourceTable {
 public:
  // Keeps `resource` and returns its new id. Ids start at 1 and are never reused within
  // a run (0 is never an id, so a page can use it as "none").
  ResourceId add(std::shared_ptr<Resource> resource);

  // The resource `id` when it exists and is a `T`; otherwise an error a page developer
  // can act on: "resource id <id> not found" or `resource id <id> has kind "<kind>",
  // expected "<expected>"`.
  template <typename T>
  cuspira::Result<std::shared_ptr<T>> get(ResourceId id, std::string_view expected) const {
    auto found = find(id);
    if (!found) return cuspira::Error{not_found(id)};
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) return cuspira::Error{wrong_kind(id, found->kind(), expected)};
    return typed;
  }
  // The resource `id`, or nullptr.
  std::shared_ptr<Resource> find(ResourceId id) const;

  // Removes `id` and calls its `on_close`. Error "resource id <id> not found" when absent.
  cuspira::Status close(ResourceId id);
  // Removes every resource (application shutdown), calling each `on_close`.
  void clear();
  std::size_t size() const;

  static std::string not_found(ResourceId id);
  static std::string wrong_kind(ResourceId id, const std::string& kind, std::string_view expected);

 private:
  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace casement
