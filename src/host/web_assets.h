// The web page's files, built into the program from web/ and the npm
// packages the build fetched: the only files the web line serves.
#pragma once

#include <string_view>

struct WebAsset {
  std::string_view path;  // as requested: "/", "/xterm.js", ...
  std::string_view type;  // Content-Type
  std::string_view body;
};

// The file for a request path, or nullptr. A path is looked up in the
// fixed list as it stands; nothing of it ever reaches the file system.
const WebAsset* FindWebAsset(std::string_view path);
