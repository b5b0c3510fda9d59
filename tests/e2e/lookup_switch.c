/* A name-lookup switch for the end-to-end program, loaded with LD_PRELOAD (its web engine's
 * network process inherits it).
 *
 * Names under "cuspira.test" (the web app of the lookup variant, see
 * config/CMakeLists.txt) resolve to 127.0.0.1, where the stand-in listens, unless the file
 * named by CUSPIRA_E2E_LOOKUP_OFF exists: then their lookup fails with EAI_NONAME ("Name or
 * service not known"), as on a machine that is offline. Removing the file brings the name
 * back. Every other name goes to the system's getaddrinfo unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*getaddrinfo_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static int switched_name(const char* node) {
  static const char domain[] = "cuspira.test";
  const size_t n = strlen(node), d = sizeof domain - 1;
  size_t end = n;
  if (end > 0 && node[end - 1] == '.') --end; /* the absolute form "app.cuspira.test." */
  if (end < d || strncasecmp(node + end - d, domain, d) != 0) return 0;
  return end == d || node[end - d - 1] == '.';
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** res) {
  getaddrinfo_fn next = (getaddrinfo_fn)dlsym(RTLD_NEXT, "getaddrinfo");
  if (!next) return EAI_SYSTEM;
  if (!node || !switched_name(node)) return next(node, service, hints, res);
  const char* off = getenv("CUSPIRA_E2E_LOOKUP_OFF");
  if (off && access(off, F_OK) == 0) return EAI_NONAME;
  struct addrinfo loopback = {0};
  if (hints) loopback = *hints;
  if (loopback.ai_family == AF_INET6) return EAI_NONAME; /* only an IPv4 address */
  loopback.ai_family = AF_INET;
  /* AI_ADDRCONFIG would find no IPv4 address but loopback in a private network namespace. */
  loopback.ai_flags = (loopback.ai_flags & ~(AI_CANONNAME | AI_ADDRCONFIG)) | AI_NUMERICHOST;
  return next("127.0.0.1", service, &loopback, res);
}
