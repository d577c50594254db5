// Runs the command-line program through the shell, as a person or a script
// runs it: with its arguments, stderr kept apart, and anything the shell
// adds (a pipe in front, a redirection).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/test_support.h"

namespace tabrix::testing {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs "[before] tabrix arguments" in the shell; stderr goes through a
// file in dir.
inline Outcome RunTabrix(const ScratchDir& dir, const std::string& arguments, const std::string& before = {}) {
    std::string errPath = dir.Path("stderr.txt");
    std::string command = before + std::string(TABRIX_CLI_PATH) + " " + arguments + " 2>" + Quote(errPath);
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, got);
    int raw = pclose(pipe);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.err = ReadText(errPath);
    return outcome;
}

}  // namespace tabrix::testing
