/*
 * Reads a program's accessible objects over D-Bus. Opening asks the session bus for the
 * accessibility bus's address and makes a separate connection to it, which the object then holds
 * until it is destroyed. A query matches the process id to one of the registry's children, then
 * walks down from that application's root, one blocking call at a time. Nothing is cached, so each
 * query sees the current state, and objects that vanish during the walk are left out rather than
 * reported as errors.
 */
#include "tests/e2e/accessibility.h"

#include <gio/gio.h>

#include <optional>
#include <utility>

namespace cuspira::e2e {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// Applies to each single call, so a walk over many slow objects can take far longer than this.
constexpr int kCallTimeoutMs = 2000;
// Bounds the recursion should the objects ever refer back to each other. Objects at depth 32 are
// still listed, but their children are not asked for.
constexpr int kMaxDepth = 32;

// One method call; the reply, or nothing when the call failed (the object went away).
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path,
               const char* interface, const char* method, GVariant* parameters,
               const char* reply_type) {
  // The caller owns the returned reply and must unref it; a floating parameters value is consumed
  // here. A reply of another type than reply_type also counts as a failure and gives null.
  return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kCallTimeoutMs, nullptr, nullptr);
}

// The (bus name, object path) pairs of an "a(so)" reply.
std::vector<std::pair<std::string, std::string>> references(GVariant* reply) {
  std::vector<std::pair<std::string, std::string>> out;
  // Takes over the reply, and a null one gives an empty list, so the result of call() can be
  // passed straight in.
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  // The & in the format makes these point into the reply's own memory, so they are copied into
  // strings before the reply is released.
  const char* name = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.emplace_back(name, path);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

}  // namespace

struct AccessibilityBus::Impl {
  GDBusConnection* bus = nullptr;

  ~Impl() {
    // The bus is still null when open() failed to connect. Closing is fine because this connection
    // was made for this object alone, unlike the shared session connection, which open() only
    // unrefs.
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }

  // The registry lists applications by bus name, not by process, so the bus itself is asked which
  // process owns each name. The first match wins.
  std::optional<std::string> application_of(long pid) {
    for (const auto& [name, path] :
         references(call(bus, kRegistry, kRoot, kAccessible, "GetChildren", nullptr, "(a(so))"))) {
      GVariant* reply =
          call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
      // The application may have left the bus since the registry listed it; go on with the others.
      if (!reply) continue;
      guint32 owner = 0;
      g_variant_get(reply, "(u)", &owner);
      g_variant_unref(reply);
      if (static_cast<long>(owner) == pid) return name;
    }
    return std::nullopt;
  }

  void walk(const std::string& name, const std::string& path, int depth,
            std::vector<Accessible>& out) {
    Accessible node;
    node.depth = depth;
    // The role is asked first and doubles as a check that the object still exists: without an
    // answer, the object and everything below it are skipped.
    if (GVariant* r = call(bus, name, path, kAccessible, "GetRoleName", nullptr, "(s)")) {
      const char* role = nullptr;
      g_variant_get(r, "(&s)", &role);
      node.role = role;
      g_variant_unref(r);
    } else {
      return;  // gone while we looked
    }
    if (GVariant* r = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kAccessible, "Name"), "(v)")) {
      GVariant* value = nullptr;
      g_variant_get(r, "(v)", &value);
      // A missing or non-string name leaves the field empty, and the object is still listed.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        node.name = g_variant_get_string(value, nullptr);
      }
      g_variant_unref(value);
      g_variant_unref(r);
    }
    // Added before its children, which puts parents ahead of their descendants. The node is moved
    // from here, so the code below uses depth, not node.depth.
    out.push_back(std::move(node));
    if (depth >= kMaxDepth) return;
    for (const auto& [child_name, child_path] :
         references(call(bus, name, path, kAccessible, "GetChildren", nullptr, "(a(so))"))) {
      // A child reference carries its own bus name, which may differ from its parent's.
      walk(child_name, child_path, depth + 1, out);
    }
  }
};

Result<std::unique_ptr<AccessibilityBus>> AccessibilityBus::open() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    Error e{std::string("no session bus: ") + error->message};
    g_error_free(error);
    return e;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  // Released before the reply is checked, so that both outcomes drop the reference.
  g_object_unref(session);
  if (!reply) {
    Error e{std::string("no accessibility bus: ") + error->message};
    g_error_free(error);
    return e;
  }
  // Borrowed from the reply, which must therefore stay alive until the connection attempt is over.
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  auto impl = std::make_unique<Impl>();
  impl->bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_variant_unref(reply);
  if (!impl->bus) {
    Error e{std::string("cannot connect to the accessibility bus: ") + error->message};
    g_error_free(error);
    return e;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<AccessibilityBus>(new AccessibilityBus(std::move(impl)));
}

AccessibilityBus::AccessibilityBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because Impl is an incomplete type in the header.
AccessibilityBus::~AccessibilityBus() = default;

std::vector<Accessible> AccessibilityBus::tree(long pid) {
  std::vector<Accessible> out;
  if (auto name = impl_->application_of(pid)) impl_->walk(*name, kRoot, 0, out);
  return out;
}

bool AccessibilityBus::shows(long pid, const std::string& role, const std::string& name) {
  // Both strings must match exactly, and each call walks the whole tree again, which matters when
  // polling.
  for (const Accessible& a : tree(pid)) {
    if (a.role == role && a.name == name) return true;
  }
  return false;
}

}  // namespace cuspira::e2e
