// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtc_bench: the Google Benchmark cases of every hot path by default;
 * --latency[=SAMPLES] and --scaling[=MS] run the time-read latency and
 * the thread-scaling measurements instead (both may be given).
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alloc_count.h"
#include "hot_paths.h"

namespace
{

/* The allocation counter must see both malloc and operator new, or every "0 allocs" means nothing. */
bool allocation_counter_works()
{
	const unsigned long long before = rtc_bench_allocations();
	void *p = std::malloc(24);
	benchmark::DoNotOptimize(static_cast<const void *>(p));
	std::free(p);
	int *q = new int(1);
	benchmark::DoNotOptimize(static_cast<const void *>(q));
	delete q;
	return rtc_bench_allocations() - before == 2;
}

/* The value of --name or --name=N; def when there is no "=N". */
bool take_option(const char *arg, const char *name, int def, int *out)
{
	const size_t len = std::strlen(name);
	if (std::strncmp(arg, name, len) != 0)
		return false;
	if (arg[len] == '\0') {
		*out = def;
		return true;
	}
	if (arg[len] != '=')
		return false;
	*out = std::atoi(arg + len + 1);
	return *out > 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (!allocation_counter_works()) {
		std::fprintf(stderr, "rtc_bench: the allocation counter does not see the allocator; "
				     "no figure would prove anything\n");
		return 2;
	}
	int latency = 0, scaling = 0;
	std::vector<char *> rest;
	for (int i = 0; i < argc; ++i) {
		if (i > 0 && (take_option(argv[i], "--latency", 2000, &latency) ||
			      take_option(argv[i], "--scaling", 300, &scaling)))
			continue;
		rest.push_back(argv[i]);
	}
	if (latency != 0 || scaling != 0) {
		int r = 0;
		if (latency != 0)
			r |= rtc_bench::run_latency(latency);
		if (scaling != 0) {
			if (latency != 0)
				std::printf("\n");
			r |= rtc_bench::run_scaling(scaling);
		}
		return r;
	}

	rtc_bench::register_hot_paths();
	int n = static_cast<int>(rest.size());
	rest.push_back(nullptr);
	benchmark::Initialize(&n, rest.data());
	if (benchmark::ReportUnrecognizedArguments(n, rest.data()))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return rtc_bench::hot_paths_failed() ? 1 : 0;
}
