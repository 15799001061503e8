# Transport-stream helpers for the live tests (packets by hand, altered real streams, ffprobe).
add_library(zf_test_streams STATIC DecodeStreams.cpp)
target_include_directories(zf_test_streams PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(zf_test_streams PRIVATE ${ZF_WARNINGS})
target_link_libraries(zf_test_streams PUBLIC Qt6::Core)

zf_test(test_live_demux SOURCES DemuxTest.cpp DEPS zf_live_decode zf_test_streams)
zf_test(test_live_decode SOURCES DecodeTest.cpp DEPS zf_live_decode zf_test_streams)
zf_test(test_live_videoview SOURCES VideoViewTest.cpp DEPS zf_live_view)
