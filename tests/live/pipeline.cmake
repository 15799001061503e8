set(ZF_PACING_SUPPORT ../support/PacingPackets.cpp ../support/PacingUdpReceiver.cpp)
zf_test(test_live_pipeline_packets
  SOURCES PipelinePacketTest.cpp ${ZF_PACING_SUPPORT} DEPS zf_live)
zf_test(test_live_pipeline_pacing
  SOURCES PipelinePacingTest.cpp ${ZF_PACING_SUPPORT} DEPS zf_live)
zf_test(test_live_pipeline_release
  SOURCES PipelineReleaseTest.cpp ${ZF_PACING_SUPPORT} DEPS zf_live)
zf_test(test_live_pipeline
  SOURCES PipelineTest.cpp ${ZF_PACING_SUPPORT} DEPS zf_live)
# Binds UDP port 65535 and runs ffprobe on the loopback.
zf_test(test_live_udp_output
  SOURCES UdpOutputTest.cpp ${ZF_PACING_SUPPORT} DEPS zf_live LOCK udp65535)
