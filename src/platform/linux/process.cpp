/*
 * Starts other programs through posix_spawn with standard input and error on /dev/null. A program
 * can be started detached in a session of its own, waited for to get its exit code, or run with
 * its output read through a pipe up to a byte limit. Each start fills a SpawnSetup, whose
 * constructor and destructor pair the init and destroy calls. spawn then builds the argument
 * vector, and wait_for turns the wait status into a shell-style code. Also finds programs on PATH
 * and reads the running executable's path.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Children get this process's environment.
extern char** environ;

namespace folio::platform {

namespace fs = std::filesystem;

namespace {

    // An argument vector for exec: the program followed by the arguments; the strings must outlive it.
    std::vector<char*> argument_vector(std::vector<std::string>& words)
    {
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        return argv;
    }

    struct SpawnSetup {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        SpawnSetup()
        {
            posix_spawn_file_actions_init(&actions);
            posix_spawnattr_init(&attributes);
        }
        ~SpawnSetup()
        {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
        SpawnSetup(const SpawnSetup&) = delete;
        SpawnSetup& operator=(const SpawnSetup&) = delete;
    };

    // Standard input and error on /dev/null; output too unless `output` is a descriptor to write it to.
    void null_streams(SpawnSetup& setup, int output)
    {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (output >= 0)
            posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    Result<pid_t, IoError> spawn(const fs::path& program, const std::vector<std::string>& arguments, SpawnSetup& setup)
    {
        std::vector<std::string> words { program.string() };
        words.insert(words.end(), arguments.begin(), arguments.end());
        auto argv = argument_vector(words);
        pid_t child = 0;
        // posix_spawn does not search PATH, so `program` must be a path; it returns an error
        // number rather than setting errno.
        int error = ::posix_spawn(&child, words[0].c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        if (error != 0)
            return fail(io_error_from_code(error));
        return child;
    }

    // Returns shell-style codes: the exit status, 128 plus the signal number for a killed child
    // (SIGKILL gives 137), and 127 when the wait fails or the status is neither.
    int wait_for(pid_t child)
    {
        int status = 0;
        // Retried when a signal interrupts the wait; any other failure, such as a child already
        // reaped, gives 127.
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return 127;
        }
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return 127;
    }

} // namespace

Result<fs::path, IoError> executable_path()
{
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(io_error_from_code(error.value()));
    return path;
}

Result<void, IoError> spawn_detached(const fs::path& program, const std::vector<std::string>& arguments)
{
    SpawnSetup setup;
    null_streams(setup, -1);
    // A session of its own: the run is not ended by the hang-up of the terminal or the window it came from.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
    auto child = spawn(program, arguments, setup);
    if (!child)
        return fail(child.error());
    try {
        // The thread waits only to reap the child, so that it does not stay a zombie.
        std::thread([pid = *child] { wait_for(pid); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the finished child stays a zombie until this process ends; it still ran.
    }
    return {};
}

Result<int, IoError> run_and_wait(const fs::path& program, const std::vector<std::string>& arguments)
{
    SpawnSetup setup;
    null_streams(setup, -1);
    auto child = spawn(program, arguments, setup);
    if (!child)
        return fail(child.error());
    return wait_for(*child);
}

Result<ProgramOutput, IoError> run_and_capture(
    const fs::path& program, const std::vector<std::string>& arguments, std::size_t max_bytes)
{
    // O_CLOEXEC keeps both ends out of the child, apart from the write end duplicated onto its
    // output, and out of any program started meanwhile.
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return fail(io_error_from_code(errno));
    SpawnSetup setup;
    null_streams(setup, pipe_ends[1]);
    auto child = spawn(program, arguments, setup);
    ::close(pipe_ends[1]);
    // The write end is closed here right after spawning, so reading sees end of file once the
    // child, and anything it left running, have closed theirs.
    if (!child) {
        ::close(pipe_ends[0]);
        return fail(child.error());
    }
    ProgramOutput result;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Reading goes on past max_bytes and drops the rest, so a child that writes more is not
        // stuck on a full pipe.
        if (result.output.size() < max_bytes)
            result.output.append(buffer, std::min<std::size_t>(std::size_t(got), max_bytes - result.output.size()));
    }
    ::close(pipe_ends[0]);
    result.status = wait_for(*child);
    return result;
}

std::optional<fs::path> find_program(std::string_view name)
{
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the usual system folders.
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // Empty entries, as in "a::b", are skipped.
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / name;
            std::error_code error;
            // The file must be executable by this process and be a regular file, so a folder of
            // that name is passed over.
            if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, error))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::uint64_t seconds_since_1970()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0.
    return seconds < 0 ? 0 : std::uint64_t(seconds);
}

} // namespace folio::platform
