#include "platform/desktop.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace folio::platform {

Result<void, IoError> start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    // Everything the children touch is prepared before fork: after it only async-signal-safe calls are made.
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through a pipe that closes on a successful one.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(io_error_from_code(errno));
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(io_error_from_code(error));
    }
    if (child == 0) {
        // The middle process exits at once, so the program is adopted by init and never becomes a zombie here.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execvp(argv[0], argv.data());
            int error = errno;
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int exec_error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &exec_error, sizeof exec_error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof exec_error)
        return fail(io_error_from_code(exec_error));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(io_error_from_code(EAGAIN));
    return {};
}

Result<void, IoError> open_folder(const std::filesystem::path& folder)
{
    return start_detached("xdg-open", { folder.string() });
}

Result<void, IoError> show_in_folder(const std::filesystem::path& file)
{
    std::filesystem::path folder = file.parent_path();
    return open_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

} // namespace folio::platform
