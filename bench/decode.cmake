zf_bench(bench_decode SOURCES DecodeBench.cpp DEPS zf_live_decode)
