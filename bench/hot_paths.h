/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The three modes of rtc_bench. */
#ifndef RTC_BENCH_HOT_PATHS_H
#define RTC_BENCH_HOT_PATHS_H

namespace rtc_bench
{

/* Registers the Google Benchmark cases of every hot path. */
void register_hot_paths();
/* Whether a case failed: a wrong result, an allocation in a measured loop, or a failed start. */
bool hot_paths_failed();

/* Latency of get-time ioctls and of the sleep under them: samples per series. 0 on success. */
int run_latency(int samples);

/* Get-capability ioctl throughput from 1..8 threads: milliseconds per run. 0 on success. */
int run_scaling(int run_ms);

} // namespace rtc_bench

#endif /* RTC_BENCH_HOT_PATHS_H */
