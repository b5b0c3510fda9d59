/* Stand-in for the system launcher in the end-to-end build.
 *
 * Appends one JSON line to the file named by CUSPIRA_E2E_LAUNCHER_LOG:
 *   {"args":["<argv[1]>",...],"hex":["<hex of argv[1]>",...]}
 * "args" holds each argument as a JSON string (bytes that are not UTF-8 become U+FFFD);
 * "hex" holds the exact bytes of each argument, so nothing is lost or split. A
 * "drawing" member lists the variables of the launcher's environment that choose how
 * the toolkit and the engine draw, as "NAME=value" (none: an empty list). The line
 * is written with one write() on an O_APPEND descriptor, so concurrent launches do not
 * interleave. Exits with the status in CUSPIRA_E2E_LAUNCHER_STATUS (0..255, default 0);
 * an unreadable status value exits 0. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct buffer {
  char* data;
  size_t size, capacity;
};

static void put(struct buffer* b, const char* s, size_t n) {
  if (b->size + n + 1 > b->capacity) {
    size_t cap = b->capacity ? b->capacity : 256;
    while (cap < b->size + n + 1) cap *= 2;
    char* grown = realloc(b->data, cap);
    if (grown == NULL) exit(70);
    b->data = grown;
    b->capacity = cap;
  }
  memcpy(b->data + b->size, s, n);
  b->size += n;
}

static void put_str(struct buffer* b, const char* s) { put(b, s, strlen(s)); }

/* Length of the valid UTF-8 sequence starting at s (n bytes left), or 0. */
static size_t utf8_length(const unsigned char* s, size_t n) {
  size_t len;
  unsigned min;
  unsigned cp;
  if (s[0] < 0x80) return 1;
  if ((s[0] & 0xE0) == 0xC0) {
    len = 2;
    min = 0x80;
    cp = s[0] & 0x1F;
  } else if ((s[0] & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
    cp = s[0] & 0x0F;
  } else if ((s[0] & 0xF8) == 0xF0) {
    len = 4;
    min = 0x10000;
    cp = s[0] & 0x07;
  } else
    return 0;
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

static void put_json_string(struct buffer* b, const char* arg) {
  const unsigned char* s = (const unsigned char*)arg;
  size_t n = strlen(arg);
  put_str(b, "\"");
  for (size_t i = 0; i < n;) {
    char esc[8];
    if (s[i] == '"' || s[i] == '\\') {
      esc[0] = '\\';
      esc[1] = (char)s[i];
      put(b, esc, 2);
      ++i;
    } else if (s[i] < 0x20 || s[i] == 0x7F) {
      snprintf(esc, sizeof esc, "\\u%04x", s[i]);
      put_str(b, esc);
      ++i;
    } else {
      size_t len = utf8_length(s + i, n - i);
      if (len == 0) {
        put_str(b, "\\ufffd");
        ++i;
      } else {
        put(b, (const char*)s + i, len);
        i += len;
      }
    }
  }
  put_str(b, "\"");
}

static void put_hex(struct buffer* b, const char* arg) {
  static const char digits[] = "0123456789abcdef";
  put_str(b, "\"");
  for (const unsigned char* s = (const unsigned char*)arg; *s; ++s) {
    char pair[2] = {digits[*s >> 4], digits[*s & 15]};
    put(b, pair, 2);
  }
  put_str(b, "\"");
}

static void append_record(const char* path, int argc, char** argv) {
  struct buffer b = {0};
  put_str(&b, "{\"args\":[");
  for (int i = 1; i < argc; ++i) {
    if (i > 1) put_str(&b, ",");
    put_json_string(&b, argv[i]);
  }
  put_str(&b, "],\"hex\":[");
  for (int i = 1; i < argc; ++i) {
    if (i > 1) put_str(&b, ",");
    put_hex(&b, argv[i]);
  }
  put_str(&b, "],\"drawing\":[");
  static const char* const drawing[] = {"GSK_RENDERER", "GDK_DEBUG", "GDK_DISABLE",
                                        "WEBKIT_DISABLE_COMPOSITING_MODE"};
  int listed = 0;
  for (size_t i = 0; i < sizeof drawing / sizeof drawing[0]; ++i) {
    const char* value = getenv(drawing[i]);
    if (value == NULL) continue;
    if (listed++ > 0) put_str(&b, ",");
    struct buffer entry = {0};
    put_str(&entry, drawing[i]);
    put_str(&entry, "=");
    put_str(&entry, value);
    entry.data[entry.size] = '\0'; /* put() keeps room for it */
    put_json_string(&b, entry.data);
    free(entry.data);
  }
  put_str(&b, "]}\n");
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "launcher-stub: cannot open %s: %s\n", path, strerror(errno));
    exit(71);
  }
  ssize_t written;
  do {
    written = write(fd, b.data, b.size);
  } while (written < 0 && errno == EINTR);
  close(fd);
  free(b.data);
}

static int exit_status(void) {
  const char* text = getenv("CUSPIRA_E2E_LAUNCHER_STATUS");
  if (text == NULL || *text == '\0') return 0;
  char* end = NULL;
  long value = strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 255) return 0;
  return (int)value;
}

int main(int argc, char** argv) {
  const char* log = getenv("CUSPIRA_E2E_LAUNCHER_LOG");
  if (log != NULL && *log != '\0') append_record(log, argc, argv);
  return exit_status();
}
