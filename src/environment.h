// Checks of the machine the program starts on, made once at start-up before the toolkit
// and the engine start. Each is a pure decision over what start-up observed (an
// environment variable, whether a path exists, how much room a filesystem has); start-up
// (src/lib/startup_checks.cpp) observes, applies the decision to its own process and
// writes the decision's one line to standard error when it acts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuspira::environment {

// The prefix of every line these checks write to standard error.
inline constexpr std::string_view kLinePrefix = "cuspira-desktop: ";

// ---- The session bus ----------------------------------------------------------------
//
// DBUS_SESSION_BUS_ADDRESS is a list of addresses separated by ';', each
// "transport:key=value,key=value" with values percent-escaped. A terminal that outlived
// its login session keeps an address whose socket is gone; the engine's sandbox treats
// a socket it cannot bind as fatal, while it starts well without any bus.

inline constexpr std::string_view kBusAddressVariable = "DBUS_SESSION_BUS_ADDRESS";

// What start-up does with the session bus address.
struct BusAddressCheck {
  bool acts = false;                   // the variable is changed for this run
  std::optional<std::string> address;  // the value to keep when acting; none: unset it
  std::vector<std::string> missing;    // the socket paths that do not exist
  std::string line;                    // the line for standard error when acting
};

// Decides over the variable's value: every "unix:path=" entry whose socket does not exist
// (per `socket_exists`, given the unescaped path) is dropped and the other entries kept
// in order; no entry left unsets the variable. Entries of other transports, and entries
// that do not parse, are kept untouched. Pure; any thread.
BusAddressCheck check_bus_address(std::string_view address,
                                  const std::function<bool(const std::string&)>& socket_exists);

// The value of key `key` in one address entry ("unix:path=/x,guid=y"), unescaped; none
// when the key is absent or its value is badly escaped. Pure.
std::optional<std::string> address_value(std::string_view entry, std::string_view key);

// ---- The GL shader disk cache ---------------------------------------------------------
//
// The GL driver keeps compiled shaders in a disk cache it maps into memory; on a
// filesystem that cannot take its writes the mapping faults (SIGBUS) while the first
// window is drawn. With the cache off the driver compiles in memory only.

// The variables that turn the shader disk cache off (the current and the older name).
inline constexpr std::string_view kShaderCacheDisable = "MESA_SHADER_CACHE_DISABLE";
inline constexpr std::string_view kGlslCacheDisable = "MESA_GLSL_CACHE_DISABLE";
// The folder variable the driver honours before the XDG cache home.
inline constexpr std::string_view kShaderCacheDir = "MESA_SHADER_CACHE_DIR";
// Less free room than this on the cache filesystem counts as nearly full.
inline constexpr std::uint64_t kCacheMinFreeBytes = 64ull * 1024 * 1024;

// The folder the driver puts its shader cache under, from the environment (`lookup`
// gives a variable's value, none when unset): MESA_SHADER_CACHE_DIR, else
// XDG_CACHE_HOME, else HOME/.cache; only absolute paths count. None when no folder
// can be named. Pure.
std::optional<std::string> shader_cache_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

// The user's cache folder, as the toolkit's library names it: XDG_CACHE_HOME, else
// HOME/.cache (absolute paths only). Pure.
std::optional<std::string> user_cache_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

// What start-up saw of the cache folder (or its nearest existing parent, which the
// driver would create it under).
struct CacheFolderState {
  std::string folder;
  bool writable = true;                     // false: read-only or not ours to write
  std::optional<std::uint64_t> free_bytes;  // none: unknown
};

struct ShaderCacheCheck {
  bool disable = false;  // set kShaderCacheDisable and kGlslCacheDisable to "true"
  std::string line;      // the line for standard error when disabling
};

// Disables the cache when the folder cannot be written or has less than
// kCacheMinFreeBytes free; leaves it alone when the user already set
// kShaderCacheDisable (either way) or when nothing is known. Pure.
ShaderCacheCheck check_shader_cache(bool user_chose, const std::optional<CacheFolderState>& state);

// ---- The data folder ------------------------------------------------------------------
//
// The engine keeps cookies, local storage and the other site data in the data folder. When
// it cannot write there, the page is still told its writes succeeded and everything
// written is gone at the next start: the user is signed out without a word. Start-up
// proves the folder writable (write, sync and remove a probe file) and the window says
// once, in one sentence, when it is not.

// The name of the probe file start-up writes and removes in the data folder.
inline constexpr std::string_view kProbeFileName = ".write-probe";
// How many bytes the probe writes: more than a filesystem with no blocks left can take.
inline constexpr std::size_t kProbeBytes = 4096;

// Why the data folder cannot take writes.
enum class StorageFault {
  kNone,      // it can
  kFull,      // no space (or quota) left
  kReadOnly,  // a read-only filesystem
  kDenied,    // not ours to write
  kOther,     // any other error
};

// The fault an errno value of a failed create, write, sync or remove means. Pure.
StorageFault storage_fault(int error_number);

// The folder the engine keeps the program's data in, from the environment: XDG_DATA_HOME,
// else HOME/.local/share (absolute paths only), then `bundle_identifier`. None when no
// folder can be named. Pure.
std::optional<std::string> data_folder(
    const std::function<std::optional<std::string>(std::string_view)>& lookup,
    std::string_view bundle_identifier);

// The one plain sentence the window shows for `fault` (not kNone) in `folder`;
// `product_name` is the program's name. Pure.
std::string storage_notice(std::string_view product_name, std::string_view folder,
                           StorageFault fault);

// The one line for standard error: the folder, the fault, the system's own words
// (`detail`, e.g. "No space left on device") and that the data written now is not kept.
std::string storage_line(std::string_view folder, StorageFault fault, std::string_view detail);

// The engine's storage layer reports a failing write on its standard error, once per
// write: a cookie that cannot be stored, a local-storage commit that fails. A line of
// such a report, what it says of the data folder, and the words that tell one kind of
// failure from another (the first line of each kind is passed on; the rest of that kind
// are not).
struct StorageReport {
  StorageFault fault = StorageFault::kOther;
  std::string_view kind;  // the storage layer's own words for the failure
};

// What `line`, one line the engine wrote to standard error, reports of the data folder:
// none when it is not a storage failure. Pure.
std::optional<StorageReport> storage_report(std::string_view line);

// ---- The runtime folder -----------------------------------------------------------------
//
// Sockets and other per-session files (the engine sandbox's D-Bus proxy among them) go in
// XDG_RUNTIME_DIR; without it the toolkit's library puts them in the user's cache folder,
// and the sandbox ends the program when it cannot write there.

inline constexpr std::string_view kRuntimeDirVariable = "XDG_RUNTIME_DIR";
// The template of the private runtime folder start-up makes under the temporary folder.
inline constexpr std::string_view kRuntimeFolderTemplate = "cuspira-runtime-XXXXXX";

// Whether start-up makes a private runtime folder for this run: XDG_RUNTIME_DIR is unset
// (or not absolute) and the user's cache folder (`cache`) cannot take writes (see
// check_shader_cache). Pure.
bool needs_private_runtime_folder(const std::optional<std::string>& runtime_dir,
                                  const std::optional<CacheFolderState>& cache);

// The line for standard error once start-up made `made` the runtime folder. Pure.
std::string runtime_folder_line(const CacheFolderState& cache, std::string_view made);

// "12.0 MiB", "512 KiB", "0 bytes": a size for a line a person reads, rounded down. Pure.
std::string human_size(std::uint64_t bytes);

}  // namespace cuspira::environment
