# Packet builders and the UDP receiver shared by the pipeline tests and benchmarks
# (bench/pipeline.cmake links them too).
zf_library(zf_pacing_support
  SOURCES ../support/PacingPackets.cpp ../support/PacingUdpReceiver.cpp
  DEPS zf_live Qt6::Core)
target_include_directories(zf_pacing_support PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)

zf_test(test_live_pipeline_packets SOURCES PipelinePacketTest.cpp DEPS zf_pacing_support)
zf_test(test_live_pipeline_pacing SOURCES PipelinePacingTest.cpp DEPS zf_pacing_support)
zf_test(test_live_pipeline_release SOURCES PipelineReleaseTest.cpp DEPS zf_pacing_support)
zf_test(test_live_pipeline SOURCES PipelineTest.cpp DEPS zf_pacing_support)
# Binds UDP port 65535 and runs ffprobe on the loopback.
zf_test(test_live_udp_output SOURCES UdpOutputTest.cpp DEPS zf_pacing_support LOCK udp65535)
