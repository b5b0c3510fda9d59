// Which requests of a custom scheme may leave the page's process at all. A page can send
// a body of many megabytes with one request, and the engine copies it to the program's
// process, on the program's main loop, before the program sees the request. A scheme
// that answers only callers holding a key has them put the key in the request's address
// as its query, where the page's own process can read it (that process sees no headers of
// a custom scheme's requests); a request without one of the keys stays where it was made.
//
// Toolkit-free: the backend applies the rule in the page's own process where the engine
// lets it; the scheme's handler checks its callers as before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace casement {

struct SchemeUrlKeys {
  std::string scheme;               // lower case, as the engine reports it
  std::vector<std::string> values;  // the keys; the query of an address that passes is one
};

// Whether a request for `uri` (of the rule's scheme) may leave the page's process: its
// query, up to any fragment, is exactly one of the rule's keys. Compared in constant time.
bool url_key_passes(const SchemeUrlKeys& rule, std::string_view uri);

}  // namespace casement
