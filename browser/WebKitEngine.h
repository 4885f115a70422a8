#pragma once
// The one WebKit web context of the process, shared by the surf browser and the advert view: the
// profile folder (current directory + "/defaults/profile") for website data and cache, the
// sandbox, the cache model and the memory limits. Made on first use, on the GUI thread.
#include <webkit2/webkit2.h>

#include <string>

namespace quendrix {

/** The process's web context; made on first use with the profile folder of the current directory. */
WebKitWebContext* SharedWebContext();

/** current directory + "/defaults/profile". */
std::string ProfileFolder();

/** Settings for a view of ours: no compositing, no automatic windows, no developer tools. */
WebKitSettings* NewViewSettings();

/** True for the schemes a page may navigate to inside the view. */
bool IsWebScheme(const char* uri);

}  // namespace quendrix
