// The "path" command group: the application's and the user's folders, and POSIX path
// arithmetic on texts. No command touches the file system except reading the user
// folder list; the arithmetic itself lives in path_ops.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "config/app_config.h"
#include "shell/command_args.h"
#include "shell/commands/commands.h"
#include "shell/commands/path_ops.h"

namespace casement::commands {

namespace bridge = cuspira::bridge;

namespace {

// A variable set to the empty text gives "", not nullopt; path_ops then ignores it, because "" is
// not an absolute path.
std::optional<std::string> read_env(std::string_view name) {
  // getenv needs a null-terminated name, which a string_view does not promise, so the name is
  // copied first.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit of `text`, but str() still gives "", so
  // the file counts as read.
  text << in.rdbuf();
  return text.str();
}

bridge::InvokeReply resolve_directory(const App& app, const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto directory = args.integer("directory");
  if (!directory) return bridge::InvokeReply::error(directory.error());
  auto sub_path = args.optional_text("path");
  if (!sub_path) return bridge::InvokeReply::error(sub_path.error());
  // Built anew for each call, so a changed variable or user folder list shows in the next answer.
  paths::FolderContext context{read_env, read_file, app.config().bundle_identifier()};
  auto base = paths::base_directory(*directory, context);
  if (!base) return bridge::InvokeReply::error(base.error());
  if (!*sub_path || (*sub_path)->empty()) return bridge::InvokeReply::json(*base);
  // join does not restart at an absolute part: base "/home/ann" with path "/notes" gives
  // "/home/ann/notes".
  return bridge::InvokeReply::json(paths::join({*base, **sub_path}));
}

bridge::InvokeReply resolve(const bridge::Call& call) {
  auto parts = CommandArgs(call.command, call.json_body()).text_list("paths");
  if (!parts) return bridge::InvokeReply::error(parts.error());
  std::error_code error;
  // The error_code overload reports a failure, such as a deleted working folder, as a value, so it
  // becomes an error reply instead of an exception.
  auto cwd = std::filesystem::current_path(error);
  if (error) {
    return bridge::InvokeReply::error("the current working folder is unknown: " + error.message());
  }
  return bridge::InvokeReply::json(paths::resolve(*parts, cwd.string()));
}

// A command whose one argument `path` is a text and whose answer is computed from it.
template <typename Fn>
bridge::Command on_path(Fn fn) {
  // The command keeps its own copy of `fn`, since it runs after on_path has returned; `fn` sees
  // only a path that passed the check.
  return [fn](const bridge::Call& call) {
    auto path = CommandArgs(call.command, call.json_body()).text("path");
    if (!path) return bridge::InvokeReply::error(path.error());
    return fn(*path);
  };
}

bridge::InvokeReply basename(const bridge::Call& call) {
  CommandArgs args(call.command, call.json_body());
  auto path = args.text("path");
  if (!path) return bridge::InvokeReply::error(path.error());
  auto ext = args.optional_text("ext");
  if (!ext) return bridge::InvokeReply::error(ext.error());
  // An absent `ext` becomes "", which removes nothing; "a.txt" with ".txt" gives "a".
  return bridge::InvokeReply::json(paths::basename(*path, ext->value_or("")));
}

}  // namespace

// The resolve_directory command holds `app` by reference, so `app` must outlive the table; the
// other commands keep no state.
bridge::CommandTable path_group(App& app) {
  bridge::CommandTable table;
  // On a worker: it reads the user folder list, which may sit on a slow home folder.
  table.add_async("resolve_directory",
                  [&app](const bridge::Call& call) { return resolve_directory(app, call); });
  table.add("resolve", resolve);
  table.add("normalize", on_path([](const std::string& path) {
              return bridge::InvokeReply::json(paths::normalize(path));
            }));
  table.add("join", [](const bridge::Call& call) {
    auto parts = CommandArgs(call.command, call.json_body()).text_list("paths");
    if (!parts) return bridge::InvokeReply::error(parts.error());
    return bridge::InvokeReply::json(paths::join(*parts));
  });
  table.add("dirname", on_path([](const std::string& path) {
              return bridge::InvokeReply::json(paths::dirname(path));
            }));
  table.add("extname", on_path([](const std::string& path) {
              auto ext = paths::extension(path);
              // ".bashrc" has no extension and is an error, while "notes." has an empty one and
              // answers "".
              if (!ext) {
                return bridge::InvokeReply::error("the path `" + path + "` has no extension");
              }
              return bridge::InvokeReply::json(*ext);
            }));
  table.add("basename", basename);
  table.add("is_absolute", on_path([](const std::string& path) {
              return bridge::InvokeReply::json(paths::is_absolute(path));
            }));
  return table;
}

}  // namespace casement::commands
