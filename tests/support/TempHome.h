#pragma once

#include <filesystem>
#include <string>

namespace qv::test {

// A fresh temporary folder that stands in for the user's home; removed with the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }
    // Absolute path of a home-relative path.
    std::string operator/(const std::string& relative) const;
    // Writes a file below the home, creating its folders; returns its absolute path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

}  // namespace qv::test
