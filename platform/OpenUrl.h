#pragma once
// Opens a web page in the member's own browser. GUI thread (the desktop's launcher runs on the
// default main context).
#include <string>

namespace quendrix {

/** Whether `url` is one that OpenUrl would hand over: http or https only. */
bool IsWebUrl(const std::string& url);

/** Opens an http or https `url` in the default browser; anything else is refused. False on failure. */
bool OpenUrl(const std::string& url);

}  // namespace quendrix
