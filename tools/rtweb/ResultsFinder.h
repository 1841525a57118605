// The latest outputs lying in the folders the web application may serve: the depth
// surface ("3d_shape.ftv" with its "3d_shape.bmp"), the OBJ mesh, the sections of the
// newest VRML map and the viewer's screenshot. Each is named by its folder's key and its
// path relative to that folder, as the file routes take them; the surface also names its
// texture ("texture", relative to the same folder).
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace rtweb {

// folders: key -> resolved folder. Searches each folder and its subfolders (a few levels
// down, links not followed).
nlohmann::json findResults(const std::map<std::string, std::string>& folders);

}  // namespace rtweb
