/*
 * Finds executables on PATH and runs one with its standard output read through a pipe and its
 * standard error collected in a temporary file. run_program spawns the child with posix_spawn,
 * reads the pipe to its end, then waits for the child and reads the error file back. Each setup
 * failure returns a ProgramRun with exit_code -1 and empty outputs, and the temporary file is
 * removed on every path that created it.
 */
#include "run_program.hpp"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace folio::bridge::test {

// PATH folders are tried in order and the first executable match is returned; without PATH the
// search uses /usr/bin, then /bin.
std::optional<std::string> find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

ProgramRun run_program(const std::vector<std::string>& args)
{
    ProgramRun run;
    // Standard error goes to a file so that a program writing much to both outputs cannot block on a full pipe.
    char err_path[] = "/tmp/folio-run-XXXXXX";
    // mkstemp replaces the XXXXXX in place, so err_path names the created file for the later reads
    // and the unlink.
    const int err_file = mkstemp(err_path);
    if (err_file < 0)
        return run;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        close(err_file);
        unlink(err_path);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_file, STDERR_FILENO);
    // The child's copy of the read end is closed so that only the parent holds it.
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a full path, such as the one
    // find_program returns.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once; while any write end stays open, read never reaches
    // end of file and the loop below would not end.
    close(pipe_ends[1]);
    if (spawned == 0) {
        std::array<char, 65536> chunk;
        ssize_t n;
        // The pipe is drained before waitpid, so a child that fills the pipe is never left waiting
        // on a parent that is waiting on it.
        while ((n = read(pipe_ends[0], chunk.data(), chunk.size())) > 0)
            run.out.append(chunk.data(), static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, as a failed start does.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(err_path, std::ios::binary);
        run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    }
    close(pipe_ends[0]);
    close(err_file);
    unlink(err_path);
    return run;
}

} // namespace folio::bridge::test
