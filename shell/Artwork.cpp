/*
 * Looks pictures up by name in the generated PNG table and decodes a match into a bitmap;
 * ApplicationIcons gathers the matching entries into the icon bundle.
 */
#include "shell/Artwork.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstring>

namespace quendrix {

wxBitmap Artwork(const std::string& name) {
  for (const EmbeddedPng* p = kEmbeddedArtwork; p->name; ++p) {
    if (name == p->name) {
      wxMemoryInputStream stream(p->data, p->size);
      wxImage image(stream, wxBITMAP_TYPE_PNG);
      return image.IsOk() ? wxBitmap(image) : wxBitmap();
    }
  }
  return {};
}

wxIconBundle ApplicationIcons() {
  wxIconBundle icons;
  for (const EmbeddedPng* p = kEmbeddedArtwork; p->name; ++p) {
    // Only names starting with "icon" count, so a name such as icon32 matches; an entry that fails
    // to decode is left out by the IsOk check.
    if (std::strncmp(p->name, "icon", 4) != 0) continue;
    wxIcon icon;
    icon.CopyFromBitmap(Artwork(p->name));
    if (icon.IsOk()) icons.AddIcon(icon);
  }
  return icons;
}

}  // namespace quendrix
