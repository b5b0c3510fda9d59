/*
 * Talks to one X server through Xlib: it reads window properties and geometry, and sends requests
 * or synthetic input. XSession::open installs the error handler, connects and interns the atoms,
 * and the other methods then work through that one connection. Listing walks the window tree from
 * the root, picks out client windows by their pid or title and fills a record for each. Requests
 * that act on a window end in XSync, so the server has processed them before the method returns.
 * Asynchronous X errors are swallowed, so failures show only through return values.
 */
#include "tests/e2e/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// Xlib defines these as macros; they would shadow our own names below.
#undef Status
#undef None

#include <algorithm>

namespace cuspira::e2e {
namespace {

// Windows come and go while we look at them; a BadWindow must not end the test run.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Shared by all XSession methods. open() fills the display and the atoms once, before the session
// exists, so the helpers here read them without further checks.
struct XSession::Impl {
  Display* display = nullptr;
  Atom net_wm_pid = 0L, net_wm_name = 0L, utf8_string = 0L;
  Atom wm_protocols = 0L, wm_delete_window = 0L;

  // The single window a root window property of type WINDOW names.
  std::optional<Window> root_window_property(const char* name) const {
    Atom type = 0L;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Window> found;
    // Asks for one 32-bit item of type WINDOW. A missing property or one of another type yields a
    // zero count or no data, and the result stays empty.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
      // Xlib delivers format-32 items as C longs, which are 8 bytes wide on 64-bit Linux, so the
      // data must be read as unsigned long and not as a 32-bit integer.
      found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  // Empty when the window carries no pid property or is already gone; collect() then falls back on
  // the title to recognise a client.
  std::optional<long> pid_of(Window w) const {
    Atom type = 0L;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
  }

  std::optional<std::string> text_property(Window w, Atom property, Atom wanted) const {
    Atom type = 0L;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    // The length is counted in 32-bit units: 4096 of them are 16384 bytes, and a longer text is
    // cut there.
    if (XGetWindowProperty(display, w, property, 0, 4096, False, wanted, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 8 && type == wanted) {
      // With format 8 the count is a number of bytes. The text is copied here because the buffer
      // is freed below.
      text = std::string(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return text;
  }

  std::optional<std::string> title_of(Window w) const {
    if (auto t = text_property(w, net_wm_name, utf8_string)) return t;
    return text_property(w, XA_WM_NAME, XA_STRING);
  }

  void fill_geometry(Window w, WindowInfo& info) const {
    XWindowAttributes attrs{};
    // A window that vanished keeps the defaults, zero size and not viewable, so visible_windows()
    // drops it.
    if (XGetWindowAttributes(display, w, &attrs) == 0) return;
    info.width = attrs.width;
    info.height = attrs.height;
    info.viewable = attrs.map_state == IsViewable;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame; translating the window's own origin gives root coordinates.
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
  }

  void fill_hints(Window w, WindowInfo& info) const {
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    if (hints != nullptr && XGetWMNormalHints(display, w, hints, &supplied) != 0) {
      // The minimum and maximum fields mean something only when their flag is set, so each is
      // copied on its own condition.
      if (hints->flags & PMinSize) info.min_size = Size{hints->min_width, hints->min_height};
      if (hints->flags & PMaxSize) info.max_size = Size{hints->max_width, hints->max_height};
    }
    if (hints != nullptr) XFree(hints);
  }

  // Depth-first walk that appends to `out`. A child with a pid or a title is recorded and not
  // entered; any other child is searched for clients below it.
  void collect(Window w, std::vector<WindowInfo>& out) const {
    Window root = 0L, parent = 0L;
    Window* children = nullptr;
    unsigned int count = 0;
    // The window may have gone since its parent was listed; its branch then adds nothing.
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
      const Window c = children[i];
      auto pid = pid_of(c);
      auto title = title_of(c);
      if (!pid && !title) {
        collect(c, out);  // a window manager's frame, or an unrelated helper window
        continue;
      }
      WindowInfo info;
      info.id = c;
      info.pid = pid;
      info.title = title.value_or("");
      fill_geometry(c, info);
      fill_hints(c, info);
      out.push_back(std::move(info));
    }
    if (children != nullptr) XFree(children);
  }
};

XSession::XSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XSession::~XSession() {
  if (impl_ && impl_->display != nullptr) XCloseDisplay(impl_->display);
}

Result<std::unique_ptr<XSession>> XSession::open(const char* display_name) {
  // The handler is set for the whole process and before connecting. Xlib's default handler would
  // exit the program on the first error.
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) {
    return Error{std::string("cannot open X display ") +
                 (display_name != nullptr ? display_name : "$DISPLAY")};
  }
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  impl->net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  impl->utf8_string = XInternAtom(display, "UTF8_STRING", False);
  impl->wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  impl->wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  return std::unique_ptr<XSession>(new XSession(std::move(impl)));
}

std::vector<WindowInfo> XSession::windows(std::optional<long> pid) {
  // Handles pending replies and errors before the walk starts.
  XSync(impl_->display, False);
  std::vector<WindowInfo> all;
  impl_->collect(DefaultRootWindow(impl_->display), all);
  if (pid) {
    // A window without a pid compares unequal to the wanted one, so it is removed too.
    std::erase_if(all, [&](const WindowInfo& w) { return w.pid != pid; });
  }
  return all;
}

std::vector<WindowInfo> XSession::visible_windows(long pid) {
  auto list = windows(pid);
  std::erase_if(list, [](const WindowInfo& w) { return !w.viewable; });
  return list;
}

Status XSession::request_close(std::uint64_t window) {
  Display* d = impl_->display;
  const Window w = static_cast<Window>(window);
  Atom* protocols = nullptr;
  int count = 0;
  bool supported = false;
  if (XGetWMProtocols(d, w, &protocols, &count) != 0) {
    // The client must list WM_DELETE_WINDOW among its protocols; one that does not would ignore
    // the message, so the caller gets an error instead.
    supported =
        std::find(protocols, protocols + count, impl_->wm_delete_window) != protocols + count;
    XFree(protocols);
  }
  if (!supported) return Error{"window does not take WM_DELETE_WINDOW"};
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = impl_->wm_protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(impl_->wm_delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, w, False, NoEventMask, &event);
  XSync(d, False);
  return ok_status();
}

Status XSession::resize(std::uint64_t window, int width, int height) {
  // The server refuses a zero size, but the swallowed error would leave this call reporting
  // success.
  if (width <= 0 || height <= 0) return Error{"size must be positive"};
  XResizeWindow(impl_->display, static_cast<Window>(window), static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XSync(impl_->display, False);
  return ok_status();
}

Status XSession::minimize(std::uint64_t window) {
  Display* d = impl_->display;
  if (XIconifyWindow(d, static_cast<Window>(window), DefaultScreen(d)) == 0) {
    return Error{"the minimise request could not be sent"};
  }
  XSync(d, False);
  return ok_status();
}

std::optional<std::uint64_t> XSession::active_window() {
  auto active = impl_->root_window_property("_NET_ACTIVE_WINDOW");
  // Zero is how a window manager says that no window is active.
  if (!active || *active == 0) return std::nullopt;
  return static_cast<std::uint64_t>(*active);
}

bool XSession::window_manager_running() {
  return impl_->root_window_property("_NET_SUPPORTING_WM_CHECK").has_value();
}

void XSession::forget_window_manager() {
  Display* d = impl_->display;
  XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
  XSync(d, False);
}

Result<std::uint32_t> XSession::pixel(std::uint64_t window, int x, int y) {
  Display* d = impl_->display;
  const Window w = static_cast<Window>(window);
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(d, w, &attrs) == 0) return Error{"no such window"};
  // Reading outside the window is an X error, so the bounds are checked first to give a clear
  // message.
  if (x < 0 || y < 0 || x >= attrs.width || y >= attrs.height) {
    return Error{"the point is outside the window"};
  }
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return Error{"the window's contents cannot be read"};
  const unsigned long value = XGetPixel(image, 0, 0);
  // Each channel scaled to 8 bits from wherever the visual keeps it.
  auto channel = [&](unsigned long mask) -> std::uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1UL)) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<std::uint32_t>(((value & mask) >> shift) * 255 / top);
  };
  const std::uint32_t rgb =
      channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

Status XSession::click(int x, int y) {
  Display* d = impl_->display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    return Error{"the X server has no XTEST extension"};
  }
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  return ok_status();
}

Status XSession::key(std::string_view combo) {
  Display* d = impl_->display;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    return Error{"the X server has no XTEST extension"};
  }
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  // The `<=` lets a trailing plus or an empty combination produce an empty name, which fails
  // below. "ctrl+q" gives "ctrl" with start 5, then "q" with start 7, and the loop ends.
  while (start <= combo.size()) {
    std::size_t plus = combo.find('+', start);
    if (plus == std::string_view::npos) plus = combo.size();
    std::string name(combo.substr(start, plus - start));
    start = plus + 1;
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    if (name == "super") name = "Super_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    // All names are resolved before any key is pressed, so a bad combination leaves no modifier
    // held down.
    if (code == 0) return Error{"unknown key '" + name + "' in '" + std::string(combo) + "'"};
    codes.push_back(code);
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
  // Releases in reverse order, so modifiers stay down until the main key is up.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
  }
  XSync(d, False);
  return ok_status();
}

}  // namespace cuspira::e2e
