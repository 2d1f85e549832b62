// Programs started by fork and exec, their output redirected and their limits set in the child.
#include "process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// Opens the file for the descriptor, made or emptied, in the child: false where it cannot.
bool redirect(const std::string& name, int descriptor) {
    if (name.empty()) {
        return true;
    }
    int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0) {
        return false;
    }
    bool moved = dup2(file, descriptor) == descriptor;
    close(file);
    return moved;
}

} // namespace

pid_t start_program(const std::vector<std::string>& argv, const child_setup& setup,
                    int ignored_signal) {
    // Made before the fork, so that the child only calls what is safe between fork and exec.
    std::vector<char*> words;
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    pid_t child = fork();
    if (child != 0) {
        return child;
    }
    bool ready = redirect(setup.out, STDOUT_FILENO);
    if (ready && !setup.err.empty() && setup.err == setup.out) {
        ready = dup2(STDOUT_FILENO, STDERR_FILENO) == STDERR_FILENO;
    } else if (ready) {
        ready = redirect(setup.err, STDERR_FILENO);
    }
    if (ready && setup.file_size_limit >= 0) {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(setup.file_size_limit);
        limit.rlim_max = static_cast<rlim_t>(setup.file_size_limit);
        ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    if (ready && ignored_signal != 0) {
        ready = signal(ignored_signal, SIG_IGN) != SIG_ERR;
    }
    if (ready) {
        execvp(words[0], words.data());
    }
    _exit(127);
}

int run_program(const std::vector<std::string>& argv, const child_setup& setup) {
    pid_t child = start_program(argv, setup, 0);
    if (child < 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) != child) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status)     ? WEXITSTATUS(status)
           : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                 : -1;
}
