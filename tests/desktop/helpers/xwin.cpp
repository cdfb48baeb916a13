// Test helper for the X display the shell runs on.
//   xwin list            one line per shown top-level window: id, WxH, title
//   xwin close ID        asks the window to close, as its close button does (WM_DELETE_WINDOW)
//   xwin shot ID FILE    saves the window's pixels as PNG and prints how many colours they hold
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// Uses `_NET_WM_NAME` as UTF8_STRING (up to 1024 long units) first, then falls back to `WM_NAME`
// through `XFetchName`. Returns empty when neither is set.
std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string title;
  // `Success` alone does not prove the property exists, so `data` is also checked before the bytes
  // are used.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a missing or unknown command or wrong arguments; 1 means an X failure.
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xwin: no display\n");
    return 1;
  }
  const std::string cmd = argv[1];
  if (cmd == "list") {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    // Only direct children of the root window are visited; the loop keeps those that are viewable
    // and have a non-empty title.
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      const std::string title = title_of(d, children[i]);
      if (title.empty()) continue;
      std::printf("0x%lx\t%dx%d\t%s\n", children[i], a.width, a.height, title.c_str());
    }
    if (children) XFree(children);
    return 0;
  }
  if (argc < 3) return 2;
  // The window id is read as hex, with or without a leading "0x", as `list` prints it.
  const Window w = std::strtoul(argv[2], nullptr, 16);
  if (cmd == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // `WM_PROTOCOLS` with `WM_DELETE_WINDOW` in the first data word is the message a window
    // manager sends for a close request.
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    // `XSync` flushes the request before the process exits; without it the event could be lost.
    XSync(d, False);
    return 0;
  }
  if (cmd == "shot" && argc == 4) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    // The image covers the whole window from its origin at its current size.
    XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, a.width, a.height);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    std::set<unsigned long> colours;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        colours.insert(p);
        guchar* o = px + y * stride + x * 3;
        // Bits 16–23, 8–15 and 0–7 of each raw pixel become red, green and blue. The count covers
        // distinct raw pixel values, not converted colours.
        o[0] = (p >> 16) & 0xff, o[1] = (p >> 8) & 0xff, o[2] = p & 0xff;
      }
    }
    XDestroyImage(img);
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(pb, argv[3], "png", &err, nullptr);
    g_object_unref(pb);
    // The colour count is printed even if saving fails; only the exit code reports the save.
    std::printf("%zu\n", colours.size());
    return ok ? 0 : 1;
  }
  return 2;
}
