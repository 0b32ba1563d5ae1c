#include "base/Utils/ProcessRuntime.h"

#include <dlfcn.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace Noxa {

namespace {

const char* const kWaitPolicy = "OMP_WAIT_POLICY";
const char* const kRestarted = "NOXA_RUNTIME_RESTARTED";

// GNU libgomp is loaded and has read its environment already; LLVM's runtime (which also offers
// the GOMP_ entry points) reads it at its first use.
bool openmp_read_environment_at_load()
{
    return dlsym(RTLD_DEFAULT, "GOMP_parallel") != nullptr &&
           dlsym(RTLD_DEFAULT, "kmp_set_blocktime") == nullptr;
}

// The process's own arguments, as it was started.
std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find('\0', begin);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    return args;
}

// Starts the program again with the current environment; returns only when that fails.
void restart_self()
{
    std::vector<std::string> args = own_arguments();
    if (args.empty())
        return;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    execv("/proc/self/exe", argv.data());
    std::cerr << "configure_process_runtime: cannot restart with " << kWaitPolicy
              << "=PASSIVE: " << std::strerror(errno) << std::endl;
}

void set_passive_wait_policy()
{
    if (std::getenv(kWaitPolicy))
        return; // the user's choice, or already done
    setenv(kWaitPolicy, "PASSIVE", 1);
    if (!openmp_read_environment_at_load() || std::getenv(kRestarted))
        return;
    setenv(kRestarted, "1", 1); // the second start never restarts
    restart_self();
}

void keep_freed_memory()
{
#ifdef __GLIBC__
    // 32 MiB is the largest mapping threshold the allocator accepts; setting it also stops the
    // allocator from moving the threshold by itself.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

} // namespace

void configure_process_runtime()
{
    set_passive_wait_policy();
    keep_freed_memory();
}

} // namespace Noxa
