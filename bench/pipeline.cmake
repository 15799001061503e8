zf_bench(bench_pacing_throughput SOURCES PacingThroughputBench.cpp DEPS zf_live)
# Sends UDP to 127.0.0.1 only; run it through scripts/ns.
zf_bench(bench_pacing_accuracy SOURCES PacingAccuracyBench.cpp DEPS zf_live)
