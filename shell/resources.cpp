/*
 * Keeps shared resources in a map under a mutex, numbered by add(), and hands them out by id.
 * Removal happens under the lock but on_close() runs after its release, so a handler may call the
 * table again without deadlock.
 */
#include "shell/resources.h"

#include <utility>
#include <vector>

namespace casement {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  // The caller shares ownership, so the object outlives a close() on another thread, though its
  // on_close() may already have run.
  return it == resources_.end() ? nullptr : it->second;
}

cuspira::Status ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> closed;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end()) return cuspira::Error{not_found(id)};
    closed = std::move(it->second);
    resources_.erase(it);
  }
  // Outside the lock: closing may touch the table again (a menu closing its items).
  closed->on_close();
  return cuspira::ok_status();
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<Resource>> all;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves the table empty before the first handler runs, so a handler that closes
    // another of these ids gets the not-found error. next_ keeps counting.
    all.swap(resources_);
  }
  for (auto& [id, resource] : all) resource->on_close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

std::string ResourceTable::not_found(ResourceId id) {
  return "resource id " + std::to_string(id) + " not found";
}

std::string ResourceTable::wrong_kind(ResourceId id, const std::string& kind,
                                      std::string_view expected) {
  return "resource id " + std::to_string(id) + " has kind \"" + kind + "\", expected \"" +
         std::string(expected) + "\"";
}

}  // namespace casement
