// Runs the command-line program in a child process set up as a hostile
// caller would set it up: another working folder, standard output opened
// on a chosen file, a small file-size limit.
#pragma once

#include <string>
#include <vector>

namespace tabrix::testing {

struct ChildSetup {
    std::string workDir;       // empty: the test's own
    std::string stdoutPath;    // opened for reading and writing, not emptied; empty: a pipe
    long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes; -1: none
    // A pseudo-terminal given as standard output: the child gets the
    // slave side, and what it writes is read from the master side.
    int terminalMaster = -1;
    int terminalSlave = -1;
    // The terminal is standard error instead; standard output stays a pipe.
    bool terminalIsStderr = false;
    // Standard streams the child starts without (0, 1, 2).
    std::vector<int> closedStreams;
    // The program to run; empty: the command-line program.
    std::string program;
    // NAME=VALUE settings added to the child's environment.
    std::vector<std::string> environment;
    // Run as a user without privileges: when the tests run as root, the
    // child takes the user and group nobody (65534), and workDir with all
    // it holds becomes theirs first, so that permission bits refuse it as
    // they refuse anyone but root.
    bool unprivileged = false;
    std::string stdinPath;        // opened as standard input; empty: the test's own
    unsigned timeoutSeconds = 20;  // the child is ended after this long
};

struct ChildOutcome {
    int status = -1;  // the exit status; -1 when the child did not exit by itself
    std::string out;  // what came through the stdout pipe or the terminal
    std::string err;  // what came through the stderr pipe or the terminal
};

// Runs the tabrix program with arguments; a child still running after
// setup.timeoutSeconds is ended, so a program that blocks fails instead of
// hanging.
ChildOutcome RunTabrixChild(const std::vector<std::string>& arguments, const ChildSetup& setup = {});

}  // namespace tabrix::testing
