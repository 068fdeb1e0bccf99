#pragma once

#include <optional>
#include <string>

namespace orvant {

// Answers for the file dialogs in automated tests: when ORVANT_DIALOG_ANSWERS names a file, no
// dialog is shown and each one takes the next line of that file (a path, or an empty line for
// cancel). The file is read again for every dialog, so a test may add lines as it goes.
class DialogAnswers {
public:
    static bool enabled();
    // The next answer; empty (cancel) once the lines are used up or the file cannot be read.
    static std::string next();
};

} // namespace orvant
