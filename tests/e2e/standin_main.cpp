// cuspira-standin: the stand-in web app for end-to-end tests and demos.
//
// One HTTP server on loopback serves every test host, told apart by the Host header:
// the web app (app.cuspira.localhost), identity-provider and outside hosts, and the
// update feed host. It logs every request, collects the reports that test pages POST,
// and serves the current scenario page at the web app's root. See docs/testing.md.
#include <fcntl.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/standin_routes.h"

namespace {

using cuspira::e2e::HostRole;
using nlohmann::json;

struct Options {
  int port = 80;
  int tls_port = 443;  // 0: do not watch for TLS connections
  std::string pages_dir = CUSPIRA_E2E_PAGES_DIR;
  std::string web_dir = CUSPIRA_E2E_WEB_DIR;  // the page-side library, served at /casement/
  std::string scenario = "basic";
  std::string log_dir;  // "" keeps the logs in memory only
  bool hang = false;    // accept every request and never answer it
  // While this file exists, requests are accepted and never answered (not even after it
  // is gone, as a server that hung and came back drops what it had); "" for never.
  std::string hang_while;
  // The web app's page at "/" is answered this many milliseconds after it was asked for
  // (a slow web app); 0 answers at once.
  unsigned root_delay_ms = 0;
};

struct State {
  Options options;
  std::string scenario;
  std::vector<json> requests, reports;
  std::uint64_t seq = 0;
};

void append_line(const State& s, const char* file, const json& record) {
  if (s.options.log_dir.empty()) return;
  const std::string path = s.options.log_dir + "/" + file;
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string header(SoupServerMessage* msg, const char* name) {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return v != nullptr ? v : "";
}

std::string body_of(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

void respond(SoupServerMessage* msg, unsigned status, std::string_view type,
             std::string_view body) {
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(h, "Cache-Control", "no-store");
  soup_message_headers_replace(h, "Access-Control-Allow-Origin", "*");
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, std::string(type).c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

std::string landing_page(const std::string& host) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + host +
         "</title><script src=\"/e2e.js\"></script></head><body><h1>" + host +
         "</h1><p>Stand-in page.</p><script>e2e.report('landing');</script></body></html>";
}

json log_request(State& s, SoupServerMessage* msg, const std::string& host) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  json record = {{"seq", ++s.seq},
                 {"at_us", g_get_real_time()},
                 {"method", soup_server_message_get_method(msg)},
                 {"host", host},
                 {"path", g_uri_get_path(uri)},
                 {"query", query != nullptr ? json(query) : json(nullptr)},
                 {"cookie", header(msg, "Cookie")},
                 {"referer", header(msg, "Referer")},
                 {"user_agent", header(msg, "User-Agent")}};
  s.requests.push_back(record);
  append_line(s, "requests.jsonl", record);
  return record;
}

void handle_report(State& s, SoupServerMessage* msg, const std::string& host) {
  const std::string text = body_of(msg);
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded()) body = {{"raw", text}};
  json record = {{"seq", ++s.seq},
                 {"host", host},
                 {"origin", header(msg, "Origin")},
                 {"referer", header(msg, "Referer")},
                 {"report", body}};
  s.reports.push_back(record);
  append_line(s, "reports.jsonl", record);
  respond(msg, 204, "text/plain", "");
}

// A page served with an HTTP error status: the web app's own answer to show as it comes.
std::string status_page(unsigned status) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + std::to_string(status) +
         "</title><script src=\"/e2e.js\"></script></head><body><h1>" + std::to_string(status) +
         "</h1><script>e2e.report('status-page', {status: " + std::to_string(status) +
         "});</script></body></html>";
}

// Control and query routes, on every host: /__report, /__reports, /__requests,
// /__control/scenario, /__control/reset, /__status/<code>, /__redirect?to=<address>,
// /__with-csp?page=<file>&policy=<policy>. Returns false for other paths.
bool handle_internal(State& s, SoupServerMessage* msg, const std::string& host,
                     std::string_view path) {
  const std::string_view method = soup_server_message_get_method(msg);
  if (path == "/__report" && method == "POST") {
    handle_report(s, msg, host);
  } else if (path == "/__report" && method == "OPTIONS") {
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_replace(h, "Access-Control-Allow-Headers", "Content-Type");
    respond(msg, 204, "text/plain", "");
  } else if (path == "/__reports") {
    respond(msg, 200, "application/json", json(s.reports).dump());
  } else if (path == "/__requests") {
    respond(msg, 200, "application/json", json(s.requests).dump());
  } else if (path == "/__control/scenario" && method == "POST") {
    const std::string name = body_of(msg);
    const bool exists = cuspira::e2e::valid_scenario_name(name) &&
                        read_file(s.options.pages_dir + "/" + name + ".html").has_value();
    if (exists) s.scenario = name;
    respond(msg, exists ? 204 : 400, "text/plain", exists ? "" : "unknown scenario\n");
  } else if (path == "/__redirect") {
    // 302 to the address in the query, unchecked: pages use it to try where a redirect
    // may lead (another host, a local file).
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = g_uri_get_query(uri);
    char* to = query != nullptr && std::string_view(query).starts_with("to=")
                   ? g_uri_unescape_string(query + 3, nullptr)
                   : nullptr;
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                 to != nullptr ? to : "/");
    g_free(to);
    respond(msg, 302, "text/plain", "");
  } else if (path == "/__with-csp") {
    // The page file `page` of the web app (the scenario folder) served with the content
    // policy `policy`: pages use it to be a sandboxed document at the web app's address.
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = g_uri_get_query(uri);
    GHashTable* params =
        query != nullptr ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
    const char* page =
        params ? static_cast<const char*>(g_hash_table_lookup(params, "page")) : nullptr;
    const char* policy =
        params ? static_cast<const char*>(g_hash_table_lookup(params, "policy")) : nullptr;
    const auto file =
        page != nullptr ? cuspira::e2e::page_file(std::string("/") + page) : std::nullopt;
    const auto text = file ? read_file(s.options.pages_dir + "/" + *file) : std::nullopt;
    if (text && policy != nullptr) {
      soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                   "Content-Security-Policy", policy);
      respond(msg, 200, "text/html; charset=utf-8", *text);
    } else {
      respond(msg, 404, "text/plain", "no such page or no policy\n");
    }
    if (params) g_hash_table_unref(params);
  } else if (path.starts_with("/__status/")) {
    const int status =
        std::atoi(std::string(path.substr(std::string_view("/__status/").size())).c_str());
    if (status >= 400 && status <= 599) {
      respond(msg, static_cast<unsigned>(status), "text/html; charset=utf-8", status_page(status));
    } else {
      respond(msg, 404, "text/plain", "not an error status\n");
    }
  } else if (path == "/__control/reset" && method == "POST") {
    s.requests.clear();
    s.reports.clear();
    respond(msg, 204, "text/plain", "");
  } else {
    return false;
  }
  return true;
}

// The page files of a host: the web app's below the pages folder itself, every other
// host's below hosts/<host>/. The helper script /e2e.js is shared by all hosts.
std::string folder_for(const State& s, HostRole role, const std::string& host,
                       const std::string& file) {
  if (role == HostRole::kApp || file == "e2e.js") return s.options.pages_dir;
  return s.options.pages_dir + "/hosts/" + host;
}

void serve_page(State& s, SoupServerMessage* msg, HostRole role, const std::string& host,
                std::string_view path) {
  if (role == HostRole::kUpdates) {
    respond(msg, 404, "application/json", R"({"error":"no update feed here"})");
    return;
  }
  if (role == HostRole::kApp && path == "/") {
    // Served in place, not redirected, so the page sees the root URL as its location.
    if (auto page = read_file(s.options.pages_dir + "/" + s.scenario + ".html")) {
      respond(msg, 200, "text/html; charset=utf-8", *page);
    } else {
      respond(msg, 404, "text/plain", "no page for scenario " + s.scenario + "\n");
    }
    return;
  }
  if (role == HostRole::kApp && path.starts_with("/casement/")) {
    // The page-side library from the repository, as the web app would bundle it.
    const auto lib = cuspira::e2e::page_file(path.substr(std::string_view("/casement").size()));
    if (lib) {
      if (auto text = read_file(s.options.web_dir + "/" + *lib)) {
        respond(msg, 200, cuspira::e2e::content_type_for(*lib), *text);
        return;
      }
    }
    respond(msg, 404, "text/plain", "not found\n");
    return;
  }
  const auto file = cuspira::e2e::page_file(path);
  if (file) {
    if (auto page = read_file(folder_for(s, role, host, *file) + "/" + *file)) {
      respond(msg, 200, cuspira::e2e::content_type_for(*file), *page);
      return;
    }
    // A web app route without an extension ("/auth/callback") is served from its page
    // file ("auth/callback.html"), so such routes can have pages of their own.
    const auto last = file->substr(file->rfind('/') + 1);
    if (last.find('.') == std::string::npos) {
      if (auto page = read_file(folder_for(s, role, host, *file) + "/" + *file + ".html")) {
        respond(msg, 200, "text/html; charset=utf-8", *page);
        return;
      }
    }
  }
  if (role == HostRole::kOther && (!file || file->ends_with(".html"))) {
    respond(msg, 200, "text/html; charset=utf-8", landing_page(host));
    return;
  }
  respond(msg, 404, "text/plain", "not found\n");
}

// The web app's page, answered after the slow web app's delay.
struct LaterAnswer {
  State* state;
  SoupServerMessage* msg;  // a reference of its own
  std::string host;
};

void answer_later(State& s, SoupServerMessage* msg, const std::string& host) {
  soup_server_message_pause(msg);
  auto* later = new LaterAnswer{&s, SOUP_SERVER_MESSAGE(g_object_ref(msg)), host};
  g_timeout_add_once(
      s.options.root_delay_ms,
      [](gpointer data) {
        auto* a = static_cast<LaterAnswer*>(data);
        serve_page(*a->state, a->msg, HostRole::kApp, a->host, "/");
        soup_server_message_unpause(a->msg);
        g_object_unref(a->msg);
        delete a;
      },
      later);
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  State& s = *static_cast<State*>(data);
  const std::string host = cuspira::e2e::host_name(header(msg, "Host"));
  log_request(s, msg, host);
  if (s.options.hang || (!s.options.hang_while.empty() &&
                         g_file_test(s.options.hang_while.c_str(), G_FILE_TEST_EXISTS))) {
    // Accepted and read, never answered: the connection stays open until the stand-in ends.
    soup_server_message_pause(msg);
    return;
  }
  if (handle_internal(s, msg, host, path)) return;
  const HostRole role = cuspira::e2e::host_role(host);
  if (s.options.root_delay_ms > 0 && role == HostRole::kApp && std::string_view(path) == "/") {
    answer_later(s, msg, host);
    return;
  }
  serve_page(s, msg, role, host, path);
}

// Anything connecting to the TLS port is logged as one "TLS" request and dropped: the
// end-to-end build has no https hosts but the update feed, which must never be asked.
gboolean on_tls_connection(GSocketService*, GSocketConnection* connection, GObject*,
                           gpointer data) {
  State& s = *static_cast<State*>(data);
  json record = {{"seq", ++s.seq},   {"method", "TLS"}, {"host", ""},    {"path", ""},
                 {"query", nullptr}, {"cookie", ""},    {"referer", ""}, {"user_agent", ""}};
  s.requests.push_back(record);
  append_line(s, "requests.jsonl", record);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

bool parse_args(int argc, char** argv, Options& o, bool& demo) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--demo") {
      demo = true;
      o.scenario = "demo";
    } else if ((a == "--port" || a == "--tls-port") && (v = value())) {
      const int n = std::atoi(v);
      if (n < 0 || n > 65535 || (a == "--port" && n == 0)) return false;
      (a == "--port" ? o.port : o.tls_port) = n;
    } else if (a == "--scenario" && (v = value())) {
      if (!cuspira::e2e::valid_scenario_name(v)) return false;
      o.scenario = v;
    } else if (a == "--pages" && (v = value())) {
      o.pages_dir = v;
    } else if (a == "--log-dir" && (v = value())) {
      o.log_dir = v;
    } else if (a == "--hang") {
      o.hang = true;
    } else if (a == "--hang-while" && (v = value())) {
      o.hang_while = v;
    } else if (a == "--root-delay" && (v = value())) {
      o.root_delay_ms = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    } else {
      return false;
    }
  }
  return true;
}

bool listen_http(SoupServer* server, int port) {
  GError* error = nullptr;
  // Both loopback families: *.localhost may resolve to either.
  if (soup_server_listen_local(server, port, static_cast<SoupServerListenOptions>(0), &error)) {
    return true;
  }
  g_clear_error(&error);
  if (soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) return true;
  std::cerr << "cuspira-standin: cannot listen on port " << port << ": " << error->message << "\n";
  g_error_free(error);
  return false;
}

bool listen_tls_watch(GSocketService* service, int port) {
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  const bool ok =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &error);
  if (!ok) {
    std::cerr << "cuspira-standin: not watching TLS port " << port << ": " << error->message
              << "\n";
    g_error_free(error);
  }
  g_object_unref(address);
  g_object_unref(loopback);
  return ok;
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  State s;
  bool demo = false;
  if (!parse_args(argc, argv, s.options, demo)) {
    std::cerr << "usage: cuspira-standin [--port N] [--tls-port N] [--scenario NAME] "
                 "[--pages DIR] [--log-dir DIR] [--demo] [--hang] [--hang-while FILE] "
                 "[--root-delay MS]\n";
    return 2;
  }
  s.scenario = s.options.scenario;
  if (!s.options.log_dir.empty() && g_mkdir_with_parents(s.options.log_dir.c_str(), 0755) != 0) {
    std::cerr << "cuspira-standin: cannot create " << s.options.log_dir << "\n";
    return 1;
  }
  SoupServer* server = soup_server_new("server-header", "cuspira-standin", nullptr);
  soup_server_add_handler(server, nullptr, handle, &s, nullptr);
  if (!listen_http(server, s.options.port)) return 1;
  GSocketService* tls = g_socket_service_new();
  if (s.options.tls_port != 0 && listen_tls_watch(tls, s.options.tls_port)) {
    g_signal_connect(tls, "incoming", G_CALLBACK(on_tls_connection), &s);
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit_loop, loop);
  g_unix_signal_add(SIGINT, quit_loop, loop);
  if (!s.options.log_dir.empty()) {
    std::ofstream(s.options.log_dir + "/ready") << s.options.port << "\n";
  }
  if (demo) {
    std::cout << "cuspira-standin: serving the demo on http://app.cuspira.localhost"
              << (s.options.port == 80 ? "" : ":" + std::to_string(s.options.port))
              << "/ (Ctrl+C stops)" << std::endl;
  }
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_socket_service_stop(tls);
  g_object_unref(tls);
  g_object_unref(server);
  return 0;
}
