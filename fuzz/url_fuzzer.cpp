// Feeds arbitrary bytes to the URL parser: it must never crash, the serialisation of
// every URL it accepts must parse back to the same text, on its own and against a base,
// and whatever the plain pass accepts the full state machine must give identically.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/plain.h"
#include "url/url.h"

namespace {

void check_idempotent(const cuspira::url::Url& url) {
  auto again = cuspira::url::parse(url.href());
  if (!again.ok() || again->href() != url.href()) std::abort();
  // Every getter is a slice of the serialisation; touching them all checks the offsets.
  (void)url.scheme(), (void)url.username(), (void)url.password(), (void)url.host();
  (void)url.pathname(), (void)url.search(), (void)url.hash(), (void)url.port_text();
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto plain = cuspira::url::detail::parse_plain(input)) {
    auto full = cuspira::url::detail::parse_with_states(input, nullptr);
    if (!full.ok() || full->href() != plain->href() || full->pathname() != plain->pathname() ||
        full->hostname() != plain->hostname() || full->port() != plain->port() ||
        full->search() != plain->search() || full->hash() != plain->hash() ||
        full->username() != plain->username()) {
      std::abort();
    }
  }
  auto url = cuspira::url::parse(input);
  if (url.ok()) check_idempotent(*url);

  static const auto base = cuspira::url::parse("https://user:pw@h.example:8080/a/b/c?q#f");
  static const auto file_base = cuspira::url::parse("file:///C:/dir/file");
  static const auto opaque_base = cuspira::url::parse("mailto:x?y#z");
  for (const auto* b : {&*base, &*file_base, &*opaque_base}) {
    auto relative = cuspira::url::parse(input, b);
    if (relative.ok()) check_idempotent(*relative);
  }
  return 0;
}
