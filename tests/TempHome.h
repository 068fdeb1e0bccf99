#pragma once

#include <string>

namespace orvant::test {

// Points HOME, the XDG folders and TMPDIR at a fresh temporary folder for one test, and
// removes it afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return root_; }

private:
    std::string root_;
    std::string saved_[6];
    bool had_[6] = {};
};

// A whole file as bytes ("" when it cannot be read).
std::string slurp(const std::string& path);
// Writes a whole file, making its folder first.
void put(const std::string& path, const std::string& text);

// Runs a shell command and returns its standard output.
std::string shellOutput(const std::string& command, int* status = nullptr);

} // namespace orvant::test
