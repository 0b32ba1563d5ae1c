// The main() of every benchmark binary: the process runs with the start-up settings of the
// application (threads that sleep while waiting, freed memory kept) before anything is measured.
#include "base/Utils/ProcessRuntime.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    Noxa::configure_process_runtime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
