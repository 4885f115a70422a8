// quendrix-screenshot FILE.png: saves the whole X screen of $DISPLAY as a PNG. Used by ./run's
// demonstration and by tests that keep pictures of what they saw.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quendrix-screenshot FILE.png\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "quendrix-screenshot: no display\n");
    return 1;
  }
  // The root window's image holds what its children show (a toolkit's capture of the root
  // would clip them away).
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "quendrix-screenshot: no image\n");
    return 1;
  }
  const int width = attributes.width, height = attributes.height;
  std::vector<guchar> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      guchar* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = (pixel & image->red_mask) >> 16;
      out[1] = (pixel & image->green_mask) >> 8;
      out[2] = pixel & image->blue_mask;
    }
  XDestroyImage(image);
  XCloseDisplay(display);

  GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                                nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
  g_object_unref(picture);
  if (!saved) {
    std::fprintf(stderr, "quendrix-screenshot: %s\n", error ? error->message : "not saved");
    return 1;
  }
  return 0;
}
