/*
 * Serves scripted answers in place of file dialogs, keeping a process-wide count of the answers
 * taken so that each call moves one line further.
 */
#include "host/DialogAnswers.h"

#include "platform/AtomicFile.h"

#include <cstdlib>

namespace orvant {

namespace {

std::size_t used = 0;

const char* answersFile() {
    const char* path = std::getenv("ORVANT_DIALOG_ANSWERS");
    return path && *path ? path : nullptr;
}

} // namespace

bool DialogAnswers::enabled() {
    return answersFile() != nullptr;
}

std::string DialogAnswers::next() {
    const char* path = answersFile();
    std::string data;
    // The count goes up before the read, so a call that fails to read the file still uses up its
    // line.
    std::size_t index = used++;
    if (!path || readWholeFile(path, data) != 0)
        return {};
    std::size_t start = 0;
    for (std::size_t line = 0; start <= data.size(); ++line) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos) {
            if (start == data.size())
                return {};
            // A last line without a newline counts as an answer too.
            end = data.size();
        }
        if (line == index) {
            std::string answer = data.substr(start, end - start);
            if (!answer.empty() && answer.back() == '\r')
                answer.pop_back();
            return answer;
        }
        start = end + 1;
    }
    return {};
}

} // namespace orvant
