/*
 * Runs the command-line program in a forked child whose streams, working folder, limits,
 * environment and user follow a ChildSetup, and collects what it writes. RunTabrixChild makes two
 * close-on-exec pipes and forks. In the child, StartChild rewires the descriptors and execs. The
 * parent reads both pipes, or the terminal master, on two threads until they end, then reaps the
 * child and keeps its exit status.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tabrix::testing {

namespace {
// One number serves as both the user and the group id; GiveToNobody and StartChild must use the
// same one.
constexpr uid_t kNobody = 65534;

bool RunsAsRoot() { return geteuid() == 0; }

// Gives folder and everything below it to nobody.
void GiveToNobody(const std::string& folder) {
    // lchown changes a symbolic link itself, not its target. The first failure stops the walk and
    // leaves the remaining entries as they were.
    if (lchown(folder.c_str(), kNobody, kNobody) != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return;
}

// Reads until end of file or a read error, and retries a read cut short by a signal. A terminal
// master that ends with EIO therefore returns what was read so far.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

[[noreturn]] void StartChild(const std::vector<std::string>& arguments, const ChildSetup& setup, int outPipe,
                             int errPipe) {
    // The alarm is set first so the time limit also covers the setup steps, and a pending alarm is
    // kept across exec. If the program does not handle SIGALRM, it ends by the signal and its
    // status becomes -1.
    alarm(setup.timeoutSeconds);
    // Status 126 marks a setup step that failed, and 127 a failed exec.
    if (!setup.workDir.empty() && chdir(setup.workDir.c_str()) != 0) _exit(126);
    int out = outPipe;
    int err = errPipe;
    // The terminal replaces whichever pipe terminalIsStderr names.
    if (setup.terminalSlave >= 0) (setup.terminalIsStderr ? err : out) = setup.terminalSlave;
    // Opened without O_CREAT or O_TRUNC, so the file must already exist, and its bytes beyond what
    // the child writes stay.
    if (!setup.stdoutPath.empty()) out = open(setup.stdoutPath.c_str(), O_RDWR);
    // dup2 leaves descriptors 1 and 2 without close-on-exec, so they survive execv, while the
    // original pipe ends close there.
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
    if (!setup.stdinPath.empty()) {
        int in = open(setup.stdinPath.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(126);
    }
    // These are closed after the dup2 calls, so closing 1 or 2 really leaves the program without
    // that stream.
    for (int stream : setup.closedStreams) close(stream);
    if (setup.fileSizeLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    for (const std::string& setting : setup.environment) {
        size_t equals = setting.find('=');
        if (setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1) != 0) _exit(126);
    }
    // Groups are dropped before the user id, because setgroups and setgid are refused once setuid
    // has left root.
    if (setup.unprivileged && RunsAsRoot() &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(126);
    std::vector<char*> argv;
    std::string program = setup.program.empty() ? std::string(TABRIX_CLI_PATH) : setup.program;
    argv.push_back(program.data());
    // execv needs non-const char pointers, so the arguments are copied into strings that live
    // until exec replaces the process.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}
}  // namespace

ChildOutcome RunTabrixChild(const std::vector<std::string>& arguments, const ChildSetup& setup) {
    ChildOutcome outcome;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return outcome;
    if (pipe2(errPipe, O_CLOEXEC) != 0) return outcome;
    // Done in the parent before fork, so the folder already belongs to nobody when the child drops
    // its privileges.
    if (setup.unprivileged && RunsAsRoot() && !setup.workDir.empty()) GiveToNobody(setup.workDir);
    pid_t child = fork();
    if (child == 0) StartChild(arguments, setup, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    // The terminal must be read while the child writes, or it fills up;
    // its master reads EIO once the child has closed the slave side.
    if (setup.terminalSlave >= 0) close(setup.terminalSlave);
    bool stderrOnTerminal = setup.terminalMaster >= 0 && setup.terminalIsStderr;
    // Both at once: a child that fills one pipe while the other is read
    // would wait for ever.
    std::thread errReader([&] { outcome.err = ReadAll(stderrOnTerminal ? setup.terminalMaster : errPipe[0]); });
    outcome.out = ReadAll(setup.terminalMaster >= 0 && !stderrOnTerminal ? setup.terminalMaster : outPipe[0]);
    errReader.join();
    close(outPipe[0]);
    close(errPipe[0]);
    int raw = 0;
    // A child ended by a signal, such as the alarm, gives status -1.
    waitpid(child, &raw, 0);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return outcome;
}

}  // namespace tabrix::testing
