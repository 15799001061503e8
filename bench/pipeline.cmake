# The stream builders come from the pipeline tests' support library (tests/live/pipeline.cmake).
zf_bench(bench_pacing_throughput SOURCES PacingThroughputBench.cpp DEPS zf_live zf_pacing_support)
# Sends UDP to 127.0.0.1 only; run it through scripts/ns.
zf_bench(bench_pacing_accuracy SOURCES PacingAccuracyBench.cpp DEPS zf_live zf_pacing_support)
