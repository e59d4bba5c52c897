#pragma once

#include <string>

// Path texts as the catalogue reads them.
namespace qv::PathText {

// The last component, trailing "/" ignored ("/" stays "/").
std::string lastComponent(const std::string& path);
// The last component without its extension ("Visual Studio Code.app" gives "Visual Studio Code").
std::string lastComponentWithoutExtension(const std::string& path);
// Whether something that is not a folder exists at the path and may be executed.
bool isUsableExecutable(const std::string& path);
bool exists(const std::string& path);
bool isFolder(const std::string& path);

}  // namespace qv::PathText
