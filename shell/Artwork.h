#pragma once
// The client's own pictures (logo, icons, button pictures), drawn as SVG in art/ and built into
// the executable as PNG, so the client needs no image files at run time. GUI thread only.
#include <wx/bitmap.h>
#include <wx/iconbndl.h>

#include <cstddef>
#include <string>

namespace quendrix {

struct EmbeddedPng {
  const char* name;  ///< the SVG's file stem, e.g. "logo"
  const unsigned char* data;
  std::size_t size;
};
/** The generated table, ended by a null name. */
extern const EmbeddedPng kEmbeddedArtwork[];

/** The picture called `name`; an empty bitmap when there is none. */
wxBitmap Artwork(const std::string& name);

/** The application and tray icon in every size that was rendered. */
wxIconBundle ApplicationIcons();

}  // namespace quendrix
