#include "PacingShapedLoopback.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace zf::test {

namespace {

// Runs a command (looked up on PATH) from the calling thread, so it acts in that thread's network
// namespace. Its exit status, or -1 when it could not start.
int run(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

} // namespace

namespace {

// Runs `setup` on a thread of its own inside a fresh network namespace whose loopback is up, after
// `prepare` (which returns why it failed, or nothing).
std::string onOwnLoopback(const std::function<std::string()>& prepare,
                          const std::function<void()>& setup)
{
    std::string why;
    // A network namespace belongs to a thread; this one ends with the last socket made in it.
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        if (run({"ip", "link", "set", "lo", "up"}) != 0) {
            why = "cannot bring up the loopback";
            return;
        }
        why = prepare();
        if (why.empty())
            setup();
    });
    thread.join();
    return why;
}

} // namespace

std::string onShapedLoopback(const std::string& tbf, const std::function<void()>& setup)
{
    return onOwnLoopback(
        [&]() -> std::string {
            if (run({"tc", "-V"}) != 0)
                return "tc (iproute2) is not available";
            std::vector<std::string> shaper = {"tc", "qdisc", "add", "dev", "lo", "root", "tbf"};
            for (std::string& word : words(tbf))
                shaper.push_back(std::move(word));
            if (run(shaper) != 0)
                return "cannot shape the loopback with tc tbf " + tbf;
            return {};
        },
        setup);
}

std::string onLoopbackWithMtu(int mtu, const std::function<void()>& setup)
{
    return onOwnLoopback(
        [&]() -> std::string {
            if (run({"ip", "link", "set", "lo", "mtu", std::to_string(mtu)}) != 0)
                return "cannot set the loopback's MTU to " + std::to_string(mtu);
            return {};
        },
        setup);
}

} // namespace zf::test
